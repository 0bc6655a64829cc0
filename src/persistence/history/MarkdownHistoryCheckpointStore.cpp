#include "persistence/history/MarkdownHistoryCheckpointStore.h"

#include "persistence/history/BasicHistoryCheckpointStoreDefinitions.h"

#include "document/history/DocumentJSON.h"
#include "persistence/history/HistoryGroupJson.h"
#include "persistence/json/AsideDecoding.h"
#include "persistence/json/Base64.h"
#include "persistence/json/CanonicalJson.h"
#include "persistence/json/JsonValueQtBridge.h"
#include "persistence/json/LargeBuffer.h"

#include <QJsonObject>

#include <QStandardPaths>

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace lumaroo {

template class BasicHistoryCheckpointStore<MarkdownEditingCheckpoint>;

namespace {

using Buffer = MarkdownDocumentBuffer;

void addPatchTexts(const DocumentTextPatch& patch, historyRecord::Budget& budget)
{
    budget.addUTF8(patch.expectedText);
    budget.addUTF8(patch.replacementText);
}

void addGroups(const QList<DocumentTransactionHistoryCheckpoint::Group>& groups, historyRecord::Budget& budget)
{
    for (const DocumentTransactionHistoryCheckpoint::Group& group : groups) {
        for (const DocumentCommittedEdit& edit : group.edits) {
            addPatchTexts(edit.transaction.patch, budget);
            addPatchTexts(edit.inversePatch, budget);
        }
    }
}

// The checkpoint's JSON form is the document model's own (MarkdownEditingCheckpoint::toJson and
// fromJson). The parts that grow with the document (the file images, the baseline and the
// history's text) are written and read here directly, because a detour through Qt's JSON values
// costs several copies and conversions of every byte; the small parts use the model's own forms.

JsonValue unsignedJson(quint64 value)
{
    // The model refuses a value that has no exact JSON number; so does the record.
    return jsonValueFromQt(documentJSON::unsignedNumber(value));
}

quint64 unsignedFromJson(const JsonValue& object, const char* key)
{
    return documentJSON::unsignedMember(QJsonObject{{QLatin1String(key), qtJsonFromJsonValue(object.member(key))}},
                                        key);
}

// Whether the members that grow with the document are made as JSON values (`inPlace`), or left as
// empty strings for appendEncoded() to write straight into the record (`outlined`).
enum class LargeMembers { inPlace, outlined };

JsonValue dataJson(const QByteArray& data, LargeMembers large)
{
    return large == LargeMembers::inPlace ? JsonValue::fromData(data) : JsonValue::fromUtf8({});
}

// The JSON strings of the large members, made side by side on the thread pool from the start of an
// encoding while the rest of the checkpoint is outlined, so that the record is then written in one
// pass in order; an error of one (a lone surrogate in the text) is met where the member stands, as
// the member's value would meet it.
class LargeMemberStrings final {
public:
    explicit LargeMemberStrings(const MarkdownEditingCheckpoint& checkpoint)
        : m_current([&checkpoint] { return base64String(checkpoint.current.data); }, true),
          m_saved([&checkpoint] { return base64String(checkpoint.saved.data); }, true),
          m_baseline(
              [&checkpoint] {
                  return checkpoint.sourceBaselineData ? base64String(*checkpoint.sourceBaselineData) : QByteArray();
              },
              checkpoint.sourceBaselineData.has_value()),
          m_text([&checkpoint] { return textString(checkpoint.history.text); }, true)
    {
    }

    const QByteArray& current() { return made(m_current, m_currentString); }
    const QByteArray& saved() { return made(m_saved, m_savedString); }
    const QByteArray& baseline() { return made(m_baseline, m_baselineString); }
    const QByteArray& text() { return made(m_text, m_textString); }

private:
    static QByteArray base64String(QByteArrayView bytes)
    {
        QByteArray string = makeLargeBuffer(base64JSONStringSize(bytes));
        const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
        const qsizetype groups = bytes.size() / 3;
        char* out = string.data();
        *out++ = '"';
        out = base64::writeEscapedGroups(in, groups, out);
        if (const qsizetype rest = bytes.size() - 3 * groups; rest > 0)
            out = base64::writeEscapedTail(in + 3 * groups, rest, out);
        *out++ = '"';
        if (out != string.constData() + string.size())
            throw std::logic_error("a Base64 string of the record did not fill the room made for it");
        return string;
    }

    static QByteArray textString(QStringView text)
    {
        // Room for text of up to three UTF-8 bytes a unit; untouched room costs nothing, and text
        // with many escapes only grows the string.
        QByteArray string;
        reserveLargeBuffer(string, 3 * text.size() + jsonStringAppendSlack);
        appendTextJSONString(string, text);
        return string;
    }

    static const QByteArray& made(AsideDecoding<QByteArray>& making, std::optional<QByteArray>& string)
    {
        if (!string)
            string = making.take();
        return *string;
    }

    AsideDecoding<QByteArray> m_current;
    AsideDecoding<QByteArray> m_saved;
    AsideDecoding<QByteArray> m_baseline;
    AsideDecoding<QByteArray> m_text;
    std::optional<QByteArray> m_currentString;
    std::optional<QByteArray> m_savedString;
    std::optional<QByteArray> m_baselineString;
    std::optional<QByteArray> m_textString;
};

JsonValue textJson(const QString& text, LargeMembers large, LargeMemberStrings* strings)
{
    if (large == LargeMembers::inPlace)
        return JsonValue(text);
    strings->text(); // refuses a lone surrogate here, as the value itself would
    return JsonValue::fromUtf8({});
}

JsonValue contentJson(const MarkdownEditingCheckpoint::Content& content, LargeMembers large)
{
    return JsonValue(JsonValue::Object{
        {"data", dataJson(content.data, large)},
        {"fallbackLineEnding", JsonValue(Buffer::lineEndingRawValue(content.fallbackLineEnding))},
        {"hasUTF8BOM", content.hasUTF8BOM},
    });
}

// The member at the path, or null when any step of it is missing or no object.
const JsonValue* memberAt(const JsonValue& value, std::initializer_list<QByteArrayView> path)
{
    const JsonValue* member = &value;
    for (const QByteArrayView key : path) {
        if (member->type() != JsonValue::Type::object)
            return nullptr;
        member = member->optionalMember(key);
        if (!member)
            return nullptr;
    }
    return member;
}

// Whether the member at the path is worth decoding on a thread of its own: a long string (a file
// image or the history's text) or a long list (of undo groups or raw edits).
bool isLargeMember(const JsonValue& value, std::initializer_list<QByteArrayView> path)
{
    constexpr qsizetype largeStringBytes = qsizetype(1) << 18;
    constexpr size_t largeListElements = 64;
    const JsonValue* member = memberAt(value, path);
    if (!member)
        return false;
    if (member->type() == JsonValue::Type::string)
        return member->utf8().size() >= largeStringBytes;
    return member->type() == JsonValue::Type::array && member->array().size() >= largeListElements;
}

MarkdownEditingCheckpoint::Content contentFromJson(const JsonValue& value, AsideDecoding<QByteArray>& data)
{
    MarkdownEditingCheckpoint::Content content;
    content.data = data.take();
    content.hasUTF8BOM = value.member("hasUTF8BOM").toBool();
    const std::optional<Buffer::LineEnding> ending =
        Buffer::lineEndingFromRawValue(value.member("fallbackLineEnding").toString());
    if (!ending)
        throw DocumentJSONError("fallbackLineEnding is not a line ending");
    content.fallbackLineEnding = *ending;
    return content;
}

// The lists of undo groups and raw edits, hundreds of small objects each, written straight to their
// bytes while the outline is made (so that an error is met where the list's value would meet it)
// and copied into the record where the outline holds an empty list in their place.
struct OutlinedLists {
    QByteArray undo;
    QByteArray redo;
    QByteArray rawEdits;

    qsizetype size() const { return undo.size() + redo.size() + rawEdits.size(); }
};

template <typename T, typename AppendOne> QByteArray listBytes(const QList<T>& elements, AppendOne appendOne)
{
    QByteArray bytes;
    bytes.append('[');
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (i > 0)
            bytes.append(',');
        appendOne(bytes, elements[i]);
    }
    bytes.append(']');
    return bytes;
}

// `outlined` takes the list's bytes in place of its value.
JsonValue groupsJson(const QList<DocumentTransactionHistoryCheckpoint::Group>& groups, QByteArray* outlined)
{
    if (outlined) {
        *outlined = listBytes(groups, appendHistoryGroupJSON);
        return JsonValue(JsonValue::Array{});
    }
    JsonValue::Array array;
    array.reserve(static_cast<size_t>(groups.size()));
    for (const DocumentTransactionHistoryCheckpoint::Group& group : groups)
        array.push_back(historyGroupJson(group));
    return JsonValue(std::move(array));
}

// The elements of a long list decoded in a few runs side by side, each run in order; the error is
// that of the first element that fails, as in a decoding in order.
template <typename T, typename DecodeOne>
QList<T> decodeElementsSideBySide(const JsonValue::Array& elements, DecodeOne decodeOne)
{
    constexpr size_t elementsPerRun = 128;
    constexpr size_t maximumRuns = 4;
    const size_t runs = std::clamp<size_t>(elements.size() / elementsPerRun, 1, maximumRuns);
    struct Run {
        QList<T> decoded;
        std::exception_ptr error;
        QFuture<void> done;
    };
    std::vector<Run> results(runs);
    const auto decodeRun = [&](size_t run) {
        const size_t begin = elements.size() * run / runs;
        const size_t end = elements.size() * (run + 1) / runs;
        try {
            results[run].decoded.reserve(qsizetype(end - begin));
            for (size_t i = begin; i < end; ++i)
                results[run].decoded.append(decodeOne(elements[i]));
        } catch (...) {
            results[run].error = std::current_exception();
        }
    };
    for (size_t run = 1; run < runs; ++run)
        results[run].done = QtConcurrent::run([&decodeRun, run] { decodeRun(run); });
    decodeRun(0);
    QList<T> all;
    all.reserve(qsizetype(elements.size()));
    for (Run& run : results) {
        run.done.waitForFinished();
        if (run.error) {
            for (Run& rest : results)
                rest.done.waitForFinished();
            std::rethrow_exception(run.error);
        }
        all.append(std::move(run.decoded));
    }
    return all;
}

QList<DocumentTransactionHistoryCheckpoint::Group> groupsFromJson(const JsonValue& value)
{
    return decodeElementsSideBySide<DocumentTransactionHistoryCheckpoint::Group>(
        value.array(), [](const JsonValue& element) { return historyGroupFromJson(element); });
}

JsonValue historyJson(const DocumentTransactionHistoryCheckpoint& history, LargeMembers large,
                      LargeMemberStrings* strings, OutlinedLists* lists)
{
    return JsonValue(JsonValue::Object{
        {"diagnostics", jsonValueFromQt(history.diagnostics.toJson())},
        {"documentID", JsonValue::fromUuid(history.documentID)},
        {"redo", groupsJson(history.redo, lists ? &lists->redo : nullptr)},
        {"revision", unsignedJson(history.revision)},
        {"text", textJson(history.text, large, strings)},
        {"undo", groupsJson(history.undo, lists ? &lists->undo : nullptr)},
    });
}

using Groups = QList<DocumentTransactionHistoryCheckpoint::Group>;

DocumentTransactionHistoryCheckpoint historyFromJson(const JsonValue& value, AsideDecoding<QString>& text,
                                                     AsideDecoding<Groups>& undo, AsideDecoding<Groups>& redo)
{
    DocumentTransactionHistoryCheckpoint history;
    history.documentID = value.member("documentID").toUuid();
    history.revision = unsignedFromJson(value, "revision");
    history.text = text.take();
    history.undo = undo.take();
    history.redo = redo.take();
    history.diagnostics =
        DocumentHistoryRetentionDiagnostics::fromJson(qtJsonObjectFromJsonValue(value.member("diagnostics")));
    return history;
}

// `sizes` measures the large members when they are outlined, and `lists` takes the bytes of the
// lists then.
JsonValue checkpointJson(const MarkdownEditingCheckpoint& checkpoint, LargeMembers large,
                         LargeMemberStrings* strings = nullptr, OutlinedLists* lists = nullptr)
{
    JsonValue::Array rawEdits;
    if (lists) {
        lists->rawEdits = listBytes(checkpoint.rawEdits, appendRawEditJSON);
    } else {
        rawEdits.reserve(static_cast<size_t>(checkpoint.rawEdits.size()));
        for (const MarkdownEditingCheckpoint::RawEdit& edit : checkpoint.rawEdits)
            rawEdits.push_back(rawEditJson(edit));
    }
    JsonValue::Object members{
        {"current", contentJson(checkpoint.current, large)},
        {"documentID", JsonValue::fromUuid(checkpoint.documentID)},
        {"hadPendingSave", checkpoint.hadPendingSave},
        {"history", historyJson(checkpoint.history, large, strings, lists)},
        {"needsDiskReconciliation", checkpoint.needsDiskReconciliation},
        {"persistenceID", JsonValue::fromUuid(checkpoint.persistenceID)},
        {"rawEdits", JsonValue(std::move(rawEdits))},
        {"revision", unsignedJson(checkpoint.revision)},
        {"saved", contentJson(checkpoint.saved, large)},
        {"selection", JsonValue(JsonValue::Array{checkpoint.selection.location, checkpoint.selection.length})},
    };
    if (checkpoint.savedRevision)
        members.emplace("savedRevision", unsignedJson(*checkpoint.savedRevision));
    if (checkpoint.sourceURL)
        members.emplace("sourceURL", JsonValue::fromUtf8(checkpoint.sourceURL->toEncoded(QUrl::FullyEncoded)));
    if (checkpoint.sourceBaselineData)
        members.emplace("sourceBaselineData", dataJson(*checkpoint.sourceBaselineData, large));
    return JsonValue(std::move(members));
}

void appendKey(QByteArray& out, const QByteArray& key)
{
    appendSortedKeysJSON(out, JsonValue::fromUtf8(key));
    out.append(':');
}

// A record's bytes appended in order into room made once for all of them. How far they are final is
// told after each large member, so that they are hashed and written while the rest is appended; once
// any are told the buffer must never move, and an append without its room is refused.
class RecordAppender final {
public:
    RecordAppender(QByteArray& out, const historyRecord::FinalBytes& finalUpTo) : m_out(out), m_finalUpTo(finalUpTo) {}

    // Appends that may need up to `size` bytes of room come after this.
    void makeRoom(qsizetype size) const
    {
        if (m_told > 0 && m_out.capacity() - m_out.size() < size)
            throw std::logic_error("the record outgrew the room made for it");
    }

    void appendLarge(const QByteArray& bytes)
    {
        makeRoom(bytes.size());
        m_out.append(bytes);
        tellFinal();
    }

    void tellFinal()
    {
        if (m_finalUpTo && m_out.size() > m_told) {
            m_finalUpTo(m_out.size());
            m_told = m_out.size();
        }
    }

private:
    QByteArray& m_out;
    const historyRecord::FinalBytes& m_finalUpTo;
    qsizetype m_told = 0;
};

// Writes an object of the outline member by member, each large member straight from its source.
template <typename WriteLarge>
void appendOutlinedObject(QByteArray& out, const JsonValue& outline, RecordAppender& appender, WriteLarge&& writeLarge)
{
    out.append('{');
    bool first = true;
    for (const auto& [key, member] : outline.object()) {
        // A key is written as a string of its own: at most six bytes for each of its bytes.
        appender.makeRoom(6 * key.size() + 4);
        if (!first)
            out.append(',');
        first = false;
        appendKey(out, key);
        if (!writeLarge(key, member)) {
            appender.makeRoom(sortedKeysJSONSizeBound(member));
            appendSortedKeysJSON(out, member);
        }
    }
    appender.makeRoom(1);
    out.append('}');
}

void appendContent(QByteArray& out, const JsonValue& outline, const QByteArray& dataString, RecordAppender& appender)
{
    appendOutlinedObject(out, outline, appender, [&](const QByteArray& key, const JsonValue&) {
        if (key != "data")
            return false;
        appender.appendLarge(dataString);
        return true;
    });
}

} // namespace

JsonValue HistoryCheckpointTraits<MarkdownEditingCheckpoint>::encode(const MarkdownEditingCheckpoint& checkpoint)
{
    return checkpointJson(checkpoint, LargeMembers::inPlace);
}

void HistoryCheckpointTraits<MarkdownEditingCheckpoint>::appendEncoded(QByteArray& out,
                                                                       const MarkdownEditingCheckpoint& checkpoint,
                                                                       qsizetype trailingBytes,
                                                                       const historyRecord::FinalBytes& finalUpTo)
{
    // Everything is made or written in the order encode() makes it, so that a value without a JSON
    // form is refused alike; the lists of undo groups and raw edits are written as bytes at once,
    // and the strings of the file images, the baseline and the text are made beside them, then all
    // is written into a buffer made once at its full size.
    LargeMemberStrings strings(checkpoint);
    OutlinedLists lists;
    const JsonValue outline = checkpointJson(checkpoint, LargeMembers::outlined, &strings, &lists);
    const qsizetype size = sortedKeysJSONSizeBound(outline) + strings.current().size() + strings.saved().size() +
                           strings.baseline().size() + strings.text().size() + lists.size();
    reserveLargeBuffer(out, out.size() + size + trailingBytes);
    RecordAppender appender(out, finalUpTo);
    appendOutlinedObject(out, outline, appender, [&](const QByteArray& key, const JsonValue& member) {
        if (key == "current") {
            appendContent(out, member, strings.current(), appender);
        } else if (key == "saved") {
            appendContent(out, member, strings.saved(), appender);
        } else if (key == "history") {
            appendOutlinedObject(out, member, appender, [&](const QByteArray& historyKey, const JsonValue&) {
                if (historyKey == "undo")
                    appender.appendLarge(lists.undo);
                else if (historyKey == "redo")
                    appender.appendLarge(lists.redo);
                else if (historyKey == "text")
                    appender.appendLarge(strings.text());
                else
                    return false;
                return true;
            });
        } else if (key == "rawEdits") {
            appender.appendLarge(lists.rawEdits);
        } else if (key == "sourceBaselineData") {
            appender.appendLarge(strings.baseline());
        } else {
            return false;
        }
        return true;
    });
    appender.tellFinal();
}

bool HistoryCheckpointTraits<MarkdownEditingCheckpoint>::encodesAlike(const MarkdownEditingCheckpoint& a,
                                                                      const MarkdownEditingCheckpoint& b)
{
    // Every member is written as a function of its value alone (UUIDs, integers, flags, exact byte
    // and UTF-16 strings, and the history's values, whose equality is that of all their fields), so
    // equal members write alike; and each is written by an injective form, so different members
    // differently. The URL is compared as it is written. Naming every member here keeps a member
    // added to the checkpoint from being left out of the comparison: the binding stops compiling.
    const auto& [persistenceID, documentID, revision, current, saved, savedRevision, selection, sourceURL,
                 sourceBaselineData, hadPendingSave, needsDiskReconciliation, history, rawEdits] = a;
    const auto encodedURL = [](const std::optional<QUrl>& url) {
        return url ? std::optional<QByteArray>(url->toEncoded(QUrl::FullyEncoded)) : std::nullopt;
    };
    return persistenceID == b.persistenceID && documentID == b.documentID && revision == b.revision &&
           current == b.current && saved == b.saved && savedRevision == b.savedRevision && selection == b.selection &&
           encodedURL(sourceURL) == encodedURL(b.sourceURL) && sourceBaselineData == b.sourceBaselineData &&
           hadPendingSave == b.hadPendingSave && needsDiskReconciliation == b.needsDiskReconciliation &&
           history == b.history && rawEdits == b.rawEdits;
}

MarkdownEditingCheckpoint HistoryCheckpointTraits<MarkdownEditingCheckpoint>::decode(const JsonValue& value)
{
    // The members that grow with the document or its history are decoded side by side; everything
    // else in order on this thread.
    const auto aside = [&value](std::initializer_list<QByteArrayView> path) { return isLargeMember(value, path); };
    AsideDecoding<QByteArray> currentData([&] { return value.member("current").member("data").toData(); },
                                          aside({"current", "data"}));
    AsideDecoding<QByteArray> savedData([&] { return value.member("saved").member("data").toData(); },
                                        aside({"saved", "data"}));
    AsideDecoding<std::optional<QByteArray>> baseline(
        [&]() -> std::optional<QByteArray> {
            if (const JsonValue* data = value.optionalMember("sourceBaselineData"))
                return data->toData();
            return std::nullopt;
        },
        aside({"sourceBaselineData"}));
    AsideDecoding<QString> text([&] { return value.member("history").member("text").toString(); },
                                aside({"history", "text"}));
    AsideDecoding<Groups> undo([&] { return groupsFromJson(value.member("history").member("undo")); },
                               aside({"history", "undo"}));
    AsideDecoding<Groups> redo([&] { return groupsFromJson(value.member("history").member("redo")); },
                               aside({"history", "redo"}));
    AsideDecoding<QList<MarkdownEditingCheckpoint::RawEdit>> rawEdits(
        [&] {
            return decodeElementsSideBySide<MarkdownEditingCheckpoint::RawEdit>(
                value.member("rawEdits").array(), [](const JsonValue& edit) { return rawEditFromJson(edit); });
        },
        aside({"rawEdits"}));

    MarkdownEditingCheckpoint checkpoint;
    checkpoint.persistenceID = value.member("persistenceID").toUuid();
    checkpoint.documentID = value.member("documentID").toUuid();
    checkpoint.revision = unsignedFromJson(value, "revision");
    checkpoint.current = contentFromJson(value.member("current"), currentData);
    checkpoint.saved = contentFromJson(value.member("saved"), savedData);
    if (value.optionalMember("savedRevision"))
        checkpoint.savedRevision = unsignedFromJson(value, "savedRevision");
    checkpoint.selection = documentJSON::rangeMember(
        QJsonObject{{QStringLiteral("selection"), qtJsonFromJsonValue(value.member("selection"))}}, "selection");
    if (const JsonValue* url = value.optionalMember("sourceURL")) {
        QUrl parsed = QUrl::fromEncoded(url->utf8(), QUrl::StrictMode);
        if (!parsed.isValid())
            throw DocumentJSONError("sourceURL is not a URL");
        checkpoint.sourceURL = std::move(parsed);
    }
    checkpoint.sourceBaselineData = baseline.take();
    checkpoint.hadPendingSave = value.member("hadPendingSave").toBool();
    checkpoint.needsDiskReconciliation = value.member("needsDiskReconciliation").toBool();
    checkpoint.history = historyFromJson(value.member("history"), text, undo, redo);
    checkpoint.rawEdits = rawEdits.take();
    return checkpoint;
}

void HistoryCheckpointTraits<MarkdownEditingCheckpoint>::verifyRestores(const MarkdownEditingCheckpoint& checkpoint,
                                                                        const std::function<void()>& proven)
{
    const MarkdownEditingSession restored = restoreSession(checkpoint, std::nullopt, QUuid::createUuid(), std::nullopt);
    if (proven)
        proven();
}

void HistoryCheckpointTraits<MarkdownEditingCheckpoint>::addToBudget(const MarkdownEditingCheckpoint& checkpoint,
                                                                     historyRecord::Budget& budget)
{
    budget.add(checkpoint.current.data.size());
    budget.add(checkpoint.saved.data.size());
    budget.add(checkpoint.sourceBaselineData ? checkpoint.sourceBaselineData->size() : 0);
    budget.addUTF8(checkpoint.history.text);
    for (const MarkdownEditingCheckpoint::RawEdit& edit : checkpoint.rawEdits) {
        budget.add(edit.patch.expectedBytes.size());
        budget.add(edit.patch.replacementBytes.size());
    }
    addGroups(checkpoint.history.undo, budget);
    addGroups(checkpoint.history.redo, budget);
}

bool HistoryCheckpointTraits<MarkdownEditingCheckpoint>::isClean(const MarkdownEditingCheckpoint& checkpoint)
{
    return !checkpoint.hadPendingSave && !checkpoint.needsDiskReconciliation && checkpoint.current == checkpoint.saved;
}

QUrl historyRecord::defaultDocumentHistoryDirectory()
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        return {};
    return QUrl::fromLocalFile(dataHome + QStringLiteral("/LumarooMarkdown/DocumentHistory"));
}

} // namespace lumaroo
