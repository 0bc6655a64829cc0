#include "markdown/projection/ProjectionText.h"

#include <algorithm>
#include <mutex>

namespace lumaroo {

namespace {

// Pieces this long keep a replacement's copy small while a 10 M unit text still has only a few thousand of them.
constexpr qsizetype pieceLength = 16384;

} // namespace

struct ProjectionText::FlatCache {
    std::once_flag once;
    QString text;
};

ProjectionText::ProjectionText() : m_index(std::make_shared<Index>()), m_flat(std::make_shared<FlatCache>()) {}

ProjectionText::ProjectionText(const QString& text) : m_flat(std::make_shared<FlatCache>()), m_size(text.size())
{
    auto index = std::make_shared<Index>();
    appendPieces(index->pieces, text, 0, text.size());
    qsizetype start = 0;
    index->starts.reserve(index->pieces.size());
    for (const Piece& piece : index->pieces) {
        index->starts.push_back(start);
        start += piece.length;
    }
    m_index = std::move(index);
    std::call_once(m_flat->once, [&] { m_flat->text = text; });
}

void ProjectionText::appendPieces(std::vector<Piece>& pieces, const QString& storage, qsizetype offset,
                                  qsizetype length)
{
    // Cut evenly, never between the halves of a surrogate pair, so that every piece is valid text on its own.
    while (length > 0) {
        qsizetype take = length;
        if (length > 2 * pieceLength) {
            take = pieceLength;
            if (storage.at(offset + take - 1).isHighSurrogate())
                ++take;
        }
        pieces.push_back({storage, offset, take});
        offset += take;
        length -= take;
    }
}

qsizetype ProjectionText::pieceAt(qsizetype offset) const
{
    const std::vector<qsizetype>& starts = m_index->starts;
    const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
    return std::max<qsizetype>(0, (after - starts.begin()) - 1);
}

QChar ProjectionText::at(qsizetype i) const
{
    Q_ASSERT(i >= 0 && i < m_size);
    const qsizetype k = pieceAt(i);
    return m_index->pieces[std::size_t(k)].view()[i - m_index->starts[std::size_t(k)]];
}

QString ProjectionText::sliced(qsizetype position, qsizetype length) const
{
    Q_ASSERT(position >= 0 && length >= 0 && position + length <= m_size);
    if (length == 0)
        return QString();
    const qsizetype k = pieceAt(position);
    const Piece& piece = m_index->pieces[std::size_t(k)];
    const qsizetype within = position - m_index->starts[std::size_t(k)];
    if (within == 0 && length == piece.length && piece.offset == 0 && piece.length == piece.storage.size())
        return piece.storage;
    if (within + length <= piece.length)
        return piece.view().sliced(within, length).toString();
    QString result;
    result.reserve(length);
    forEachPiece(position, length, [&](QStringView view) {
        result.append(view);
        return true;
    });
    return result;
}

qsizetype ProjectionText::indexOf(QChar c, qsizetype from) const
{
    from = std::max<qsizetype>(0, from);
    qsizetype found = -1;
    qsizetype base = from;
    forEachPiece(from, m_size - from, [&](QStringView view) {
        const qsizetype at = view.indexOf(c);
        if (at >= 0) {
            found = base + at;
            return false;
        }
        base += view.size();
        return true;
    });
    return found;
}

qsizetype ProjectionText::indexOf(QStringView needle, qsizetype from) const
{
    from = std::max<qsizetype>(0, from);
    if (needle.isEmpty())
        return from <= m_size ? from : -1;
    // A match may straddle two pieces: each piece is searched together with the needle's length minus one units of
    // the next.
    const qsizetype overlap = needle.size() - 1;
    qsizetype found = -1;
    qsizetype base = from;
    QString window;
    forEachPiece(from, m_size - from, [&](QStringView view) {
        const qsizetype tail = std::min(overlap, m_size - (base + view.size()));
        window = view.toString();
        if (tail > 0)
            window += sliced(base + view.size(), tail);
        const qsizetype at = window.indexOf(needle);
        if (at >= 0) {
            found = base + at;
            return false;
        }
        base += view.size();
        return true;
    });
    return found;
}

qsizetype ProjectionText::lastIndexOf(QChar c, qsizetype from) const
{
    if (m_size == 0)
        return -1;
    if (from < 0)
        from += m_size;
    from = std::min(from, m_size - 1);
    for (qsizetype k = pieceAt(from); k >= 0 && from >= 0; --k) {
        const qsizetype start = m_index->starts[std::size_t(k)];
        const QStringView view = m_index->pieces[std::size_t(k)].view();
        const qsizetype at = view.first(from - start + 1).lastIndexOf(c);
        if (at >= 0)
            return start + at;
        from = start - 1;
    }
    return -1;
}

bool ProjectionText::startsWith(QStringView prefix) const
{
    return prefix.size() <= m_size && sliced(0, prefix.size()) == prefix;
}

bool ProjectionText::endsWith(QStringView suffix) const
{
    return suffix.size() <= m_size && sliced(m_size - suffix.size(), suffix.size()) == suffix;
}

ProjectionText::Line ProjectionText::lineAt(qsizetype offset) const
{
    offset = std::clamp<qsizetype>(offset, 0, m_size);
    const qsizetype start = offset == 0 ? 0 : lastIndexOf(u'\n', offset - 1) + 1;
    qsizetype end = indexOf(u'\n', offset);
    if (end < 0)
        end = m_size;
    return {sliced(start, end - start), start};
}

ProjectionText ProjectionText::replaced(qsizetype position, qsizetype length, QStringView replacement) const
{
    Q_ASSERT(position >= 0 && length >= 0 && position + length <= m_size);
    const std::vector<Piece>& pieces = m_index->pieces;
    const std::vector<qsizetype>& starts = m_index->starts;
    ProjectionText result;
    result.m_size = m_size - length + replacement.size();
    auto index = std::make_shared<Index>();
    if (pieces.empty()) {
        const QString text = replacement.toString();
        appendPieces(index->pieces, text, 0, text.size());
    } else {
        // The pieces that hold the replaced units, or the one the insertion point touches, are rewritten as one
        // string; all others are shared as they are.
        const qsizetype first = pieceAt(position);
        const qsizetype last = length == 0 ? first : pieceAt(position + length - 1);
        const qsizetype from = starts[std::size_t(first)];
        const qsizetype to = starts[std::size_t(last)] + pieces[std::size_t(last)].length;
        QString rewritten;
        rewritten.reserve(to - from - length + replacement.size());
        for (qsizetype k = first; k <= last; ++k)
            rewritten.append(pieces[std::size_t(k)].view());
        rewritten.replace(position - from, length, replacement.toString());
        index->pieces.reserve(pieces.size() + 2);
        index->pieces.insert(index->pieces.end(), pieces.begin(), pieces.begin() + first);
        appendPieces(index->pieces, rewritten, 0, rewritten.size());
        index->pieces.insert(index->pieces.end(), pieces.begin() + last + 1, pieces.end());
    }
    index->starts.reserve(index->pieces.size());
    qsizetype start = 0;
    for (const Piece& piece : index->pieces) {
        index->starts.push_back(start);
        start += piece.length;
    }
    // A piece emptied by a deletion would make offset lookups ambiguous.
    if (std::any_of(index->pieces.begin(), index->pieces.end(), [](const Piece& p) { return p.length == 0; })) {
        std::erase_if(index->pieces, [](const Piece& p) { return p.length == 0; });
        index->starts.clear();
        start = 0;
        for (const Piece& piece : index->pieces) {
            index->starts.push_back(start);
            start += piece.length;
        }
    }
    result.m_index = std::move(index);
    return result;
}

const QString& ProjectionText::flat() const
{
    std::call_once(m_flat->once, [&] {
        QString text;
        text.reserve(m_size);
        for (const Piece& piece : m_index->pieces)
            text.append(piece.view());
        m_flat->text = std::move(text);
    });
    return m_flat->text;
}

bool ProjectionText::operator==(const ProjectionText& other) const
{
    if (m_size != other.m_size)
        return false;
    if (m_index == other.m_index)
        return true;
    qsizetype offset = 0;
    bool equal = true;
    forEachPiece(0, m_size, [&](QStringView view) {
        const qsizetype length = view.size();
        other.forEachPiece(offset, length, [&](QStringView part) {
            equal = view.first(part.size()) == part;
            view = view.sliced(part.size());
            return equal;
        });
        offset += length;
        return equal;
    });
    return equal;
}

bool ProjectionText::operator==(QStringView other) const
{
    if (m_size != other.size())
        return false;
    qsizetype offset = 0;
    bool equal = true;
    forEachPiece(0, m_size, [&](QStringView view) {
        equal = view == other.sliced(offset, view.size());
        offset += view.size();
        return equal;
    });
    return equal;
}

} // namespace lumaroo
