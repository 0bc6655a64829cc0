#include "persistence/history/SideBySideJsonDecoding.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lumaroo {

namespace {

// The bytes are not in the form the split expects; the decoding in one pass decides.
struct NotSplittable {};

// Objects this deep or deeper are decoded whole: a record's long strings sit at most four objects
// down, and hostile nesting must not deepen the split's own recursion.
constexpr int maximumSplitDepth = 4;

// One past the closing quote of the string whose opening quote is at `start`. Only unescaped
// quotes end a string: one preceded by an odd run of backslashes is part of it.
qsizetype stringEnd(QByteArrayView bytes, qsizetype start)
{
    const char* data = bytes.data();
    qsizetype from = start + 1;
    for (;;) {
        const void* found = std::memchr(data + from, '"', size_t(bytes.size() - from));
        if (!found)
            throw NotSplittable{};
        const qsizetype quote = static_cast<const char*>(found) - data;
        qsizetype backslashes = 0;
        while (quote - 1 - backslashes > start && data[quote - 1 - backslashes] == '\\')
            ++backslashes;
        if (backslashes % 2 == 0)
            return quote + 1;
        from = quote + 1;
    }
}

// One past the end of the value starting at `start`, found without judging it: the value's own
// decoding judges it, and a valid value ends exactly there.
qsizetype valueEnd(QByteArrayView bytes, qsizetype start)
{
    const char* data = bytes.data();
    if (start >= bytes.size())
        throw NotSplittable{};
    if (data[start] == '"')
        return stringEnd(bytes, start);
    if (data[start] == '{' || data[start] == '[') {
        qsizetype depth = 0;
        for (qsizetype at = start; at < bytes.size();) {
            const char c = data[at];
            if (c == '"') {
                at = stringEnd(bytes, at);
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return at + 1;
            ++at;
        }
        throw NotSplittable{};
    }
    qsizetype at = start;
    while (at < bytes.size() && data[at] != ',' && data[at] != '}' && data[at] != ']')
        ++at;
    return at;
}

// A value of the document: an object taken apart into its members, or the bytes of any other value
// with their decoding, done here or on the thread pool.
struct Node {
    QByteArrayView bytes;
    int enclosingContainers = 0;
    std::vector<std::pair<QByteArray, std::unique_ptr<Node>>> members;
    bool isObject = false;
    std::optional<JsonValue> value;
    std::exception_ptr error;
    QFuture<void> done;

    ~Node() { done.waitForFinished(); }
};

class Splitter {
public:
    Splitter(QByteArrayView bytes, const JsonDecodingLimits& limits, const SideBySideDecodingSizes& sizes)
        : m_bytes(bytes), m_limits(limits), m_sizes(sizes)
    {
    }

    // The object at `start`, which lies inside `enclosing` containers; `end` is set past its brace.
    std::unique_ptr<Node> splitObject(qsizetype start, int enclosing, qsizetype& end)
    {
        auto node = std::make_unique<Node>();
        node->isObject = true;
        if (enclosing + 1 > m_limits.maximumDepth)
            throw NotSplittable{};
        qsizetype at = start + 1;
        if (at < m_bytes.size() && m_bytes[at] == '}') {
            end = at + 1;
            return node;
        }
        for (;;) {
            if (at >= m_bytes.size() || m_bytes[at] != '"')
                throw NotSplittable{};
            const qsizetype keyEnd = stringEnd(m_bytes, at);
            QByteArray key = decodeJSON(m_bytes.sliced(at, keyEnd - at), m_limits).utf8();
            at = keyEnd;
            if (at >= m_bytes.size() || m_bytes[at] != ':')
                throw NotSplittable{};
            ++at;
            node->members.emplace_back(std::move(key), splitValue(at, enclosing + 1, at));
            if (at < m_bytes.size() && m_bytes[at] == ',') {
                ++at;
                continue;
            }
            if (at < m_bytes.size() && m_bytes[at] == '}') {
                end = at + 1;
                return node;
            }
            throw NotSplittable{};
        }
    }

private:
    std::unique_ptr<Node> splitValue(qsizetype start, int enclosing, qsizetype& end)
    {
        if (start < m_bytes.size() && m_bytes[start] == '{' && enclosing < maximumSplitDepth)
            return splitObject(start, enclosing, end);
        end = valueEnd(m_bytes, start);
        auto node = std::make_unique<Node>();
        node->bytes = m_bytes.sliced(start, end - start);
        node->enclosingContainers = enclosing;
        Node* leaf = node.get();
        const auto decode = [leaf, limits = m_limits] {
            // Alone, the value starts at depth 0; inside the document it stood under its containers.
            JsonDecodingLimits own = limits;
            own.maximumDepth -= leaf->enclosingContainers;
            try {
                leaf->value = decodeJSON(leaf->bytes, own);
            } catch (...) {
                leaf->error = std::current_exception();
            }
        };
        if (node->bytes.size() >= m_sizes.asideValueBytes)
            node->done = QtConcurrent::run(decode);
        else
            decode();
        return node;
    }

    QByteArrayView m_bytes;
    JsonDecodingLimits m_limits;
    SideBySideDecodingSizes m_sizes;
};

// The value of a node once every decoding has ended; nothing when one failed or an object holds a
// key twice, which the decoding in one pass reports.
std::optional<JsonValue> assemble(Node& node)
{
    if (!node.isObject) {
        node.done.waitForFinished();
        if (node.error)
            return std::nullopt;
        return std::move(node.value);
    }
    JsonValue::Object members;
    for (auto& [key, member] : node.members) {
        std::optional<JsonValue> value = assemble(*member);
        if (!value || !members.try_emplace(key, std::move(*value)).second)
            return std::nullopt;
    }
    return JsonValue(std::move(members));
}

} // namespace

JsonValue decodeJSONSideBySide(QByteArrayView bytes, const JsonDecodingLimits& limits,
                               const SideBySideDecodingSizes& sizes)
{
    if (bytes.size() < sizes.minimumSplitBytes || bytes.isEmpty() || bytes.front() != '{' || bytes.back() != '}')
        return decodeJSON(bytes, limits);
    std::optional<JsonValue> value;
    try {
        Splitter splitter(bytes, limits, sizes);
        qsizetype end = 0;
        std::unique_ptr<Node> root = splitter.splitObject(0, 0, end);
        if (end == bytes.size())
            value = assemble(*root);
    } catch (const NotSplittable&) {
    } catch (const JsonError&) {
        // A key that does not decode; the pass below says where.
    }
    if (value)
        return std::move(*value);
    return decodeJSON(bytes, limits);
}

} // namespace lumaroo
