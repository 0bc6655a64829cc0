/*
 * Converts pipe tables between Markdown text and an editable grid of headers, alignments and rows.
 * Reading goes from parse through splitRow and parseAlignments to a grid padded to its widest row;
 * writing goes from markdown through escapeCell to lines whose columns line up. splitRow and
 * escapeCell rely on the same backslash rule, so changing one means changing the other.
 * tableBlockRange finds the table around a caret and uses parse as its final test.
 */
#include "markdown/convert/MarkdownTableModel.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace lumaroo {

namespace {

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

QStringView trimmedSpacesAndTabs(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTab(text[start])) {
        ++start;
    }
    while (end > start && isSpaceOrTab(text[end - 1])) {
        --end;
    }
    return text.sliced(start, end - start);
}

// The extended grapheme clusters of a text, which is what a writer sees as characters.
QList<QStringView> graphemeClusters(QStringView text)
{
    QList<QStringView> clusters;
    const QString copy = text.toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, copy);
    qsizetype start = 0;
    while (start < text.size()) {
        finder.setPosition(start);
        qsizetype next = finder.toNextBoundary();
        if (next <= start) {
            next = text.size();
        }
        // Slices `text`, not `copy`: the copy is gone once the function returns, and views into it
        // would dangle.
        clusters.append(text.sliced(start, next - start));
        start = next;
    }
    return clusters;
}

qsizetype characterCount(const QString& text)
{
    qsizetype count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0) {
        ++count;
    }
    return count;
}

// Line terminators as a text system sees them: CR LF counts as one.
bool isLineTerminator(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x0085) || c == QChar(0x2028) || c == QChar(0x2029);
}

// The newline character set used to split a table block into lines.
bool isNewlineCharacter(QChar c)
{
    // Wider than isLineTerminator by vertical tab and form feed: lineAt keeps a line holding one
    // of these whole, while tableBlockRange splits it into two pieces for parse.
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

struct LineBounds {
    qsizetype start = 0;
    qsizetype contentEnd = 0; // before the terminator
    qsizetype end = 0;        // after the terminator
};

// Unless it is 0, `location` must index a character of `text`, because it is read without a bounds
// test. In "a\r\nb", location 2 is the LF: it steps back to the CR at 1, and the line comes out as
// start 0, contentEnd 1, end 3.
LineBounds lineAt(const QString& text, qsizetype location)
{
    // A location on a terminator belongs to the line the terminator ends; the LF of a CR LF too.
    if (location > 0 && text[location] == u'\n' && text[location - 1] == u'\r') {
        --location;
    }
    qsizetype start = location;
    while (start > 0 && !isLineTerminator(text[start - 1])) {
        --start;
    }
    qsizetype contentEnd = start;
    while (contentEnd < text.size() && !isLineTerminator(text[contentEnd])) {
        ++contentEnd;
    }
    qsizetype end = contentEnd;
    if (end < text.size()) {
        end += (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1;
    }
    return {start, contentEnd, end};
}

// `width` must be at least 3, which markdown guarantees: a centred cell spends two characters on
// colons and still needs one dash, or parseAlignments would reject it. Width 5 gives ":---:"
// centred and ":----" left-aligned.
QString delimiterCell(MarkdownTableAlignment alignment, qsizetype width)
{
    switch (alignment) {
    case MarkdownTableAlignment::left:
        return u':' + QString(width - 1, u'-');
    case MarkdownTableAlignment::center:
        return u':' + QString(width - 2, u'-') + u':';
    case MarkdownTableAlignment::right:
        return QString(width - 1, u'-') + u':';
    case MarkdownTableAlignment::automatic:
        break;
    }
    return QString(width, u'-');
}

QString rowLine(const QStringList& cells)
{
    return QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |");
}

} // namespace

QString rawValue(MarkdownTableAlignment alignment)
{
    switch (alignment) {
    case MarkdownTableAlignment::left:
        return QStringLiteral("left");
    case MarkdownTableAlignment::center:
        return QStringLiteral("center");
    case MarkdownTableAlignment::right:
        return QStringLiteral("right");
    case MarkdownTableAlignment::automatic:
        break;
    }
    return QStringLiteral("auto");
}

std::optional<MarkdownTableAlignment> markdownTableAlignmentFromRawValue(const QString& value)
{
    for (MarkdownTableAlignment alignment : allMarkdownTableAlignments()) {
        if (rawValue(alignment) == value) {
            return alignment;
        }
    }
    return std::nullopt;
}

QList<MarkdownTableAlignment> allMarkdownTableAlignments()
{
    return {MarkdownTableAlignment::automatic, MarkdownTableAlignment::left, MarkdownTableAlignment::center,
            MarkdownTableAlignment::right};
}

QString localizationKey(MarkdownTableAlignment alignment)
{
    return QStringLiteral("table.align.") + rawValue(alignment);
}

QString localizedTitle(MarkdownTableAlignment alignment, const LocalizedStringFunction& localizedString)
{
    const QString key = localizationKey(alignment);
    return localizedString ? localizedString(key) : key;
}

// Backslashes are held back until the next character shows what they mean. Before a pipe, each
// pair yields one backslash and an odd one left over makes the pipe literal: three backslashes and
// a pipe give one backslash and a pipe inside the cell. Before anything else, or at the row's end,
// they are copied unchanged.
QStringList MarkdownTableModel::splitRow(QStringView line)
{
    QStringList cells;
    QString cell;
    qsizetype pendingBackslashes = 0;
    for (QStringView character : graphemeClusters(line)) {
        if (character == u"\\") {
            ++pendingBackslashes;
            continue;
        }
        if (character == u"|") {
            cell += QString(pendingBackslashes / 2, u'\\');
            if (pendingBackslashes % 2 == 1) {
                cell += u'|';
            } else {
                cells.append(cell);
                cell.clear();
            }
            pendingBackslashes = 0;
            continue;
        }
        cell += QString(pendingBackslashes, u'\\');
        pendingBackslashes = 0;
        cell += character;
    }
    cell += QString(pendingBackslashes, u'\\');
    cells.append(cell);

    // Outer pipes leave a blank cell on each side: "| a | b |" splits into four cells, and the
    // first and last go. At most one is dropped per side, so "| | b |" keeps its empty first
    // column.
    if (cells.size() >= 2 && trimmedSpacesAndTabs(cells.first()).isEmpty()) {
        cells.removeFirst();
    }
    if (cells.size() >= 2 && trimmedSpacesAndTabs(cells.last()).isEmpty()) {
        cells.removeLast();
    }
    for (QString& c : cells) {
        c = trimmedSpacesAndTabs(c).toString();
    }
    return cells;
}

std::optional<QList<MarkdownTableAlignment>> MarkdownTableModel::parseAlignments(QStringView line,
                                                                                 qsizetype headerCount)
{
    const QStringList cells = splitRow(line);
    if (cells.isEmpty()) {
        return std::nullopt;
    }
    QList<MarkdownTableAlignment> alignments;
    for (const QString& cell : cells) {
        QString compact = cell;
        compact.remove(u' ');
        qsizetype start = 0;
        qsizetype end = compact.size();
        while (start < end && compact[start] == u':') {
            ++start;
        }
        while (end > start && compact[end - 1] == u':') {
            --end;
        }
        const QStringView dashes = QStringView(compact).sliced(start, end - start);
        // One bad cell rejects the whole row. A cell of colons alone has no dashes left and fails
        // here too, so below this point a leading and a trailing colon are two different
        // characters.
        if (dashes.isEmpty() || std::any_of(dashes.begin(), dashes.end(), [](QChar c) { return c != u'-'; })) {
            return std::nullopt;
        }
        const bool leading = compact.startsWith(u':');
        const bool trailing = compact.endsWith(u':');
        if (leading && trailing) {
            alignments.append(MarkdownTableAlignment::center);
        } else if (leading) {
            alignments.append(MarkdownTableAlignment::left);
        } else if (trailing) {
            alignments.append(MarkdownTableAlignment::right);
        } else {
            alignments.append(MarkdownTableAlignment::automatic);
        }
    }
    while (alignments.size() < headerCount) {
        alignments.append(MarkdownTableAlignment::automatic);
    }
    // Fits the list to the headers: for 3 headers, a row of 2 cells has gained one `automatic`
    // above, and a row of 4 loses its last. At least one entry stays even when `headerCount` is 0.
    alignments.resize(std::min(alignments.size(), std::max<qsizetype>(1, headerCount)));
    return alignments;
}

// Fills a short row with empty cells and cuts a long one. parse passes the widest row's size and
// loses nothing; markdown passes the header count, so cells beyond the last header are not
// written.
QStringList MarkdownTableModel::padRow(QStringList row, qsizetype count)
{
    while (row.size() < count) {
        row.append(QString());
    }
    row.resize(count);
    return row;
}

QString MarkdownTableModel::escapeCell(const QString& cell)
{
    // "\r\n", "\n" and "\r" each become one blank, in one pass (replacing a two-character match throughout a long
    // pasted cell in place is quadratic).
    QString oneLine;
    oneLine.reserve(cell.size());
    for (qsizetype i = 0; i < cell.size(); ++i) {
        const QChar c = cell[i];
        if (c == u'\r' && i + 1 < cell.size() && cell[i + 1] == u'\n') {
            ++i;
        }
        oneLine += c == u'\r' || c == u'\n' ? QChar(u' ') : c;
    }
    const QStringView trimmed = trimmedSpacesAndTabs(oneLine);

    QString escaped;
    escaped.reserve(trimmed.size() + 8);
    qsizetype backslashes = 0;
    for (QChar c : trimmed) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'|') {
            // splitRow halves the backslashes before a pipe, so they are doubled here, and one
            // more makes the pipe literal. One backslash and a pipe are written with three
            // backslashes, which read back as 3 / 2 = 1 backslash and a literal pipe.
            escaped += QString(2 * backslashes + 1, u'\\');
        } else {
            escaped += QString(backslashes, u'\\');
        }
        backslashes = 0;
        escaped += c;
    }
    // Trailing backslashes need no doubling: rowLine puts a blank between the cell and the next
    // pipe, and splitRow copies backslashes before a blank unchanged. Without that blank they
    // would act on the pipe.
    escaped += QString(backslashes, u'\\');
    return escaped;
}

// A cheap first test: one pipe anywhere is enough, even an escaped one or one in prose. Whether
// the lines form a table is left to parse.
bool MarkdownTableModel::isTableLine(QStringView line)
{
    const QStringView trimmed = line.trimmed();
    return !trimmed.isEmpty() && trimmed.contains(u'|');
}

std::optional<MarkdownTableModel> MarkdownTableModel::parse(const QStringList& lines)
{
    QStringList tableLines;
    for (const QString& line : lines) {
        if (!trimmedSpacesAndTabs(line).isEmpty()) {
            tableLines.append(line);
        }
    }
    if (tableLines.size() < 2) {
        return std::nullopt;
    }
    MarkdownTableModel model;
    model.headers = splitRow(tableLines[0]);
    if (model.headers.isEmpty()) {
        return std::nullopt;
    }
    std::optional<QList<MarkdownTableAlignment>> alignments = parseAlignments(tableLines[1], model.headers.size());
    if (!alignments) {
        return std::nullopt;
    }
    model.alignments = *alignments;
    // The widest row sets the column count: 2 headers over a row of 3 cells give 3 columns, the
    // third with an empty header and `automatic` alignment.
    qsizetype columnCount = model.headers.size();
    for (qsizetype i = 2; i < tableLines.size(); ++i) {
        model.rows.append(splitRow(tableLines[i]));
        columnCount = std::max(columnCount, model.rows.last().size());
    }
    model.headers = padRow(model.headers, columnCount);
    for (QStringList& row : model.rows) {
        row = padRow(row, columnCount);
    }
    while (model.alignments.size() < columnCount) {
        model.alignments.append(MarkdownTableAlignment::automatic);
    }
    return model;
}

QString MarkdownTableModel::markdown() const
{
    const qsizetype columnCount = std::max<qsizetype>(1, headers.size());
    QStringList header;
    for (const QString& cell : padRow(headers, columnCount)) {
        header.append(escapeCell(cell));
    }
    QList<QStringList> body;
    for (const QStringList& row : rows) {
        QStringList cells;
        for (const QString& cell : padRow(row, columnCount)) {
            cells.append(escapeCell(cell));
        }
        body.append(cells);
    }

    // Three is the least width delimiterCell can work with. Widths are taken from the escaped
    // cells, since escapes take up room in the line: "a|b" is written as four characters and needs
    // width 4.
    QList<qsizetype> widths(columnCount, 3);
    auto widen = [&widths](const QStringList& cells) {
        for (qsizetype column = 0; column < cells.size(); ++column) {
            widths[column] = std::max(widths[column], characterCount(cells[column]));
        }
    };
    widen(header);
    for (const QStringList& row : body) {
        widen(row);
    }
    auto padded = [&widths](QStringList cells) {
        for (qsizetype column = 0; column < cells.size(); ++column) {
            cells[column] += QString(std::max<qsizetype>(0, widths[column] - characterCount(cells[column])), u' ');
        }
        return cells;
    };

    QStringList delimiter;
    for (qsizetype column = 0; column < columnCount; ++column) {
        const MarkdownTableAlignment alignment =
            column < alignments.size() ? alignments[column] : MarkdownTableAlignment::automatic;
        delimiter.append(delimiterCell(alignment, widths[column]));
    }

    QStringList lines{rowLine(padded(header)), rowLine(delimiter)};
    for (const QStringList& row : body) {
        lines.append(rowLine(padded(row)));
    }
    return lines.join(u'\n');
}

std::optional<MarkdownTableModel::BlockRange> MarkdownTableModel::tableBlockRange(const QString& text,
                                                                                  qsizetype location)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // A caret behind the last character counts as being on it. After a final line break it
    // therefore belongs to the line that break ends.
    location = std::clamp<qsizetype>(location, 0, text.size() - 1);
    const LineBounds caretLine = lineAt(text, location);
    auto isTable = [&text](const LineBounds& line) {
        return isTableLine(QStringView(text).sliced(line.start, line.contentEnd - line.start));
    };
    if (!isTable(caretLine)) {
        return std::nullopt;
    }
    LineBounds first = caretLine;
    while (first.start > 0) {
        // The character before a line's start is the terminator of the line above, which lineAt
        // assigns to that line.
        const LineBounds above = lineAt(text, first.start - 1);
        if (!isTable(above)) {
            break;
        }
        first = above;
    }
    LineBounds last = caretLine;
    while (last.end < text.size()) {
        const LineBounds below = lineAt(text, last.end);
        if (!isTable(below)) {
            break;
        }
        last = below;
    }

    QStringView block = QStringView(text).sliced(first.start, last.end - first.start);
    // Final CR and LF characters stay outside the range, so replacing the range keeps the break
    // before the following line.
    while (!block.isEmpty() && (block.back() == u'\n' || block.back() == u'\r')) {
        block.chop(1);
    }
    QStringList pieces;
    qsizetype pieceStart = 0;
    for (qsizetype i = 0; i < block.size(); ++i) {
        // CR LF is split twice here and leaves an empty piece between two rows, which parse skips
        // as a blank line.
        if (isNewlineCharacter(block[i])) {
            pieces.append(block.sliced(pieceStart, i - pieceStart).toString());
            pieceStart = i + 1;
        }
    }
    pieces.append(block.sliced(pieceStart).toString());
    // Only the success of parse counts here; the model itself is thrown away.
    if (pieces.size() < 2 || !parse(pieces)) {
        return std::nullopt;
    }
    return BlockRange{first.start, block.size()};
}

void MarkdownTableModel::addColumn()
{
    headers.append(QString());
    alignments.append(MarkdownTableAlignment::automatic);
    for (QStringList& row : rows) {
        row.append(QString());
    }
}

void MarkdownTableModel::removeLastColumn()
{
    // The last remaining column stays. The emptiness tests below cover models whose lists are
    // shorter than their headers, as removeLast needs an entry to remove.
    if (headers.size() <= 1) {
        return;
    }
    headers.removeLast();
    if (!alignments.isEmpty()) {
        alignments.removeLast();
    }
    for (QStringList& row : rows) {
        if (!row.isEmpty()) {
            row.removeLast();
        }
    }
}

} // namespace lumaroo
