/*
 * Keeps a long UTF-16 text as pieces grouped into pages, with start offsets at both levels, so
 * that finding an offset takes two binary searches. A string is cut by appendPieces() and grouped
 * by appendPages(); replaced() runs the same two steps on the pieces around an edit and shares the
 * remaining pages with the older text. Searches and comparisons walk the pieces with
 * forEachPiece(), which rests on locate() and advance(). Pages stay unchanged once they are in an
 * index, while the flat string may be filled in later, behind a once flag that copies of a text
 * share.
 */
#include "markdown/projection/ProjectionText.h"

#include <algorithm>
#include <mutex>

namespace lumaroo {

namespace {

// Pieces this long keep a replacement's copy small while a 10 M unit text still has only a few thousand of them.
constexpr qsizetype pieceLength = 16384;
// Pages of this many pieces keep both the pages list and a rewritten page short, even at tens of millions of units.
constexpr qsizetype pageLength = 32;

} // namespace

// Held through a shared pointer because a once_flag can be neither copied nor moved, while texts
// are copied. It also lets a const text fill in its string.
struct ProjectionText::FlatCache {
    std::once_flag once;
    QString text;
};

ProjectionText::ProjectionText() : m_index(std::make_shared<Index>()), m_flat(std::make_shared<FlatCache>()) {}

ProjectionText::ProjectionText(const QString& text) : m_flat(std::make_shared<FlatCache>()), m_size(text.size())
{
    auto index = std::make_shared<Index>();
    std::vector<Piece> pieces;
    appendPieces(pieces, text, 0, text.size());
    appendPages(*index, std::move(pieces));
    m_index = std::move(index);
    // The given string already is the flat one, so the flag is used up here and flat() has nothing
    // left to build.
    std::call_once(m_flat->once, [&] { m_flat->text = text; });
}

void ProjectionText::appendPieces(std::vector<Piece>& pieces, const QString& storage, qsizetype offset,
                                  qsizetype length)
{
    // Cut evenly, never between the halves of a surrogate pair, so that every piece is valid text on its own.
    while (length > 0) {
        qsizetype take = length;
        // The last piece may be up to twice as long, which avoids a tiny leftover: 40000 units
        // give 16384 and 23616, and a text of up to 32768 units stays one piece.
        if (length > 2 * pieceLength) {
            take = pieceLength;
            // A cut behind a high surrogate takes the low half along, which makes the piece 16385
            // units long.
            if (storage.at(offset + take - 1).isHighSurrogate())
                ++take;
        }
        pieces.push_back({storage, offset, take});
        offset += take;
        length -= take;
    }
}

void ProjectionText::appendPages(Index& index, std::vector<Piece> pieces)
{
    // New pages continue where the last page in the index ends, so pages must be added in text
    // order.
    qsizetype start = index.starts.empty() ? 0 : index.starts.back() + index.pages.back()->length;
    for (qsizetype at = 0, n = qsizetype(pieces.size()); at < n;) {
        // A short last page is avoided in the same way: 100 pieces become pages of 32, 32 and 36.
        // An empty list adds no page.
        const qsizetype take = n - at >= 2 * pageLength ? pageLength : n - at;
        auto page = std::make_shared<Page>();
        page->pieces.assign(std::make_move_iterator(pieces.begin() + at),
                            std::make_move_iterator(pieces.begin() + at + take));
        page->starts.reserve(page->pieces.size());
        for (const Piece& piece : page->pieces) {
            page->starts.push_back(page->length);
            page->length += piece.length;
        }
        index.starts.push_back(start);
        start += page->length;
        index.pages.push_back(std::move(page));
        at += take;
    }
}

// Finds the page by text offset, then the piece by the offset within that page. An offset equal to
// the text size yields the last piece, as an insertion at the end needs. The index must have at
// least one page.
ProjectionText::Location ProjectionText::locate(qsizetype offset) const
{
    const auto lastAtOrBefore = [](const std::vector<qsizetype>& starts, qsizetype x) {
        // The start before the first greater one is the match: with starts 0, 100 and 250, x = 100
        // gives index 1 and x = 99 gives index 0.
        const auto after = std::upper_bound(starts.begin(), starts.end(), x);
        return std::max<qsizetype>(0, (after - starts.begin()) - 1);
    };
    const qsizetype page = lastAtOrBefore(m_index->starts, offset);
    const qsizetype pageStart = m_index->starts[std::size_t(page)];
    const Page& p = *m_index->pages[std::size_t(page)];
    const qsizetype piece = lastAtOrBefore(p.starts, offset - pageStart);
    return {page, piece, pageStart + p.starts[std::size_t(piece)]};
}

bool ProjectionText::advance(Location& at) const
{
    const Page& page = *m_index->pages[std::size_t(at.page)];
    // The start moves on by the length of the piece being left, so this comes before the index
    // changes. After a false result the location is past the last page and must not be passed to
    // pieceOf().
    at.start += page.pieces[std::size_t(at.piece)].length;
    if (++at.piece < qsizetype(page.pieces.size()))
        return true;
    if (++at.page >= qsizetype(m_index->pages.size()))
        return false;
    at.piece = 0;
    return true;
}

QChar ProjectionText::at(qsizetype i) const
{
    Q_ASSERT(i >= 0 && i < m_size);
    const Location at = locate(i);
    return pieceOf(at).view()[i - at.start];
}

QString ProjectionText::sliced(qsizetype position, qsizetype length) const
{
    Q_ASSERT(position >= 0 && length >= 0 && position + length <= m_size);
    if (length == 0)
        return QString();
    const Location at = locate(position);
    const Piece& piece = pieceOf(at);
    const qsizetype within = position - at.start;
    // A request for the complete string behind a piece returns that string itself, shared; a part
    // of a piece is copied.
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
        // Being one unit shorter than the needle, the tail cannot hold a match alone. A hit
        // therefore starts in the current piece, and the first one found is the leftmost. For a
        // needle of 3 units, 2 are borrowed, or fewer at the end of the text.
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
    // Negative positions count from the end, so -1 is the last unit. One that is still negative
    // after this skips the loop and gives -1.
    if (from < 0)
        from += m_size;
    from = std::min(from, m_size - 1);
    while (from >= 0) {
        const Location piece = locate(from);
        const qsizetype at = pieceOf(piece).view().first(from - piece.start + 1).lastIndexOf(c);
        if (at >= 0)
            return piece.start + at;
        from = piece.start - 1;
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
    // Offset 0 is handled apart because lastIndexOf() would take -1 as the end of the text.
    // Searching from one unit before `offset` makes a line feed part of the line it ends: in
    // "ab\ncd", offset 2 gives "ab" at 0 and offset 3 gives "cd" at 3.
    const qsizetype start = offset == 0 ? 0 : lastIndexOf(u'\n', offset - 1) + 1;
    qsizetype end = indexOf(u'\n', offset);
    if (end < 0)
        end = m_size;
    return {sliced(start, end - start), start};
}

ProjectionText ProjectionText::replaced(qsizetype position, qsizetype length, QStringView replacement) const
{
    Q_ASSERT(position >= 0 && length >= 0 && position + length <= m_size);
    ProjectionText result;
    result.m_size = m_size - length + replacement.size();
    auto index = std::make_shared<Index>();
    const std::vector<std::shared_ptr<const Page>>& pages = m_index->pages;
    if (pages.empty()) {
        const QString text = replacement.toString();
        std::vector<Piece> pieces;
        appendPieces(pieces, text, 0, text.size());
        appendPages(*index, std::move(pieces));
    } else {
        // The pieces that hold the replaced units, or the one the insertion point touches, are rewritten as one
        // string; their pages are cut again, and all other pages are shared as they are.
        const Location first = locate(position);
        // The last replaced unit is looked up, not the one after it, so a replacement that ends at
        // a piece boundary leaves the following piece alone.
        const Location last = length == 0 ? first : locate(position + length - 1);
        QString rewritten;
        rewritten.reserve(last.start + pieceOf(last).length - first.start - length + replacement.size());
        for (Location at = first;; advance(at)) {
            rewritten.append(pieceOf(at).view());
            if (at.page == last.page && at.piece == last.piece)
                break;
        }
        rewritten.replace(position - first.start, length, replacement.toString());
        const Page& firstPage = *pages[std::size_t(first.page)];
        const Page& lastPage = *pages[std::size_t(last.page)];
        std::vector<Piece> pieces(firstPage.pieces.begin(), firstPage.pieces.begin() + first.piece);
        // A piece emptied by a deletion would make offset lookups ambiguous.
        if (!rewritten.isEmpty())
            appendPieces(pieces, rewritten, 0, rewritten.size());
        pieces.insert(pieces.end(), lastPage.pieces.begin() + last.piece + 1, lastPage.pieces.end());
        index->pages.reserve(pages.size() + 2);
        index->starts.reserve(pages.size() + 2);
        // The pages before the edit must be in the index before appendPages() runs, since it reads
        // its start offset from the last of them.
        index->pages.assign(pages.begin(), pages.begin() + first.page);
        index->starts.assign(m_index->starts.begin(), m_index->starts.begin() + first.page);
        appendPages(*index, std::move(pieces));
        // Pages behind the edit are shared and just their start offsets move, by 3 when 2 units
        // become 5. Piece offsets count from the start of their page and need no change.
        const qsizetype delta = replacement.size() - length;
        for (qsizetype p = last.page + 1; p < qsizetype(pages.size()); ++p) {
            index->pages.push_back(pages[std::size_t(p)]);
            index->starts.push_back(m_index->starts[std::size_t(p)] + delta);
        }
    }
    result.m_index = std::move(index);
    return result;
}

const QString& ProjectionText::flat() const
{
    // Concurrent first calls wait for one build. The reference points into the shared cache, so it
    // stays valid while this text or a copy of it lives.
    std::call_once(m_flat->once, [&] {
        QString text;
        text.reserve(m_size);
        for (const std::shared_ptr<const Page>& page : m_index->pages) {
            for (const Piece& piece : page->pieces)
                text.append(piece.view());
        }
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
        // The two texts may be cut at different places, so the view is compared with the other
        // text's pieces in turn and shortened by what has matched. `length` is saved first because
        // `view` shrinks.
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
