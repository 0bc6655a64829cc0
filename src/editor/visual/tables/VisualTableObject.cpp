/*
 * Lets Qt's text layout treat a whole table as one character, and remembers what was measured for
 * it. Qt asks intrinsicSize() for the space while it lays out text and calls drawObject() when it
 * paints; both find the table through entry(), which creates a missing record and marks a found
 * one as just used. layout() fills a record in two stages, the cell texts for a font and then the
 * grid for a width, and redoes only the stage whose input changed. When the store is full, the
 * record unused for longest makes room.
 */
#include "editor/visual/tables/VisualTableObject.h"

#include "editor/visual/VisualDisplayAttributes.h"
#include "platform/localization/Localization.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QWidget>

#include <cmath>
#include <limits>

namespace lumaroo {

namespace {

using Table = MarkdownVisualProjection::Table;

// Enough for every table of a long document; beyond it the tables not drawn for longest are built again when they
// come back, so that the tables of edits long gone do not pile up.
constexpr qsizetype maximumEntries = 256;
// A document that does not wrap offers its lines all the width a table could want.
constexpr qreal unwrappedWidth = 1000000;

// A format without the property yields a default-constructed table, not an error.
Table tableRecord(const QTextFormat& format)
{
    return format.property(VisualDisplayAttributes::tableRecord).value<Table>();
}

QFont fontAt(const QTextFormat& format)
{
    return VisualFormats::styledFont(format.toCharFormat());
}

MacVisualTableColors colorsFor(const QPainter* painter)
{
    // The device type is checked before the cast because a painter may also draw on an image or a
    // printer, which have no palette; those get the application's.
    const QPaintDevice* device = painter->device();
    if (device && device->devType() == QInternal::Widget)
        return MacVisualTableColors::fromPalette(static_cast<const QWidget*>(device)->palette());
    return MacVisualTableColors::fromPalette(QGuiApplication::palette());
}

} // namespace

VisualTableObject::VisualTableObject(QObject* parent) : QObject(parent) {}

// The view is only watched for its selection, while the document is the handler's parent and
// deletes it.
VisualTableObject* VisualTableObject::registerOn(QTextDocument* document, QTextEdit* view)
{
    auto* handler = new VisualTableObject(document);
    handler->setSelectionView(view);
    document->documentLayout()->registerHandler(VisualDisplayAttributes::tableObject, handler);
    return handler;
}

QString VisualTableObject::toolTip()
{
    return localizedString(QStringLiteral("visual.table.tooltip"));
}

QSizeF VisualTableObject::intrinsicSize(QTextDocument* document, int positionInDocument, const QTextFormat& format)
{
    return layout(tableRecord(format), fontAt(format), availableWidth(document, positionInDocument)).size;
}

void VisualTableObject::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document,
                                   int positionInDocument, const QTextFormat& format)
{
    const Table table = tableRecord(format);
    // The grid last laid out is painted as it is, without comparing its width or font, so painting
    // agrees with the last measurement. Only a record that has no grid is laid out here, in the
    // width of `rect`. The layout() call finds the record that entry() has just returned, so it
    // adds and evicts nothing and `found` stays valid.
    Entry& found = entry(table);
    const MacVisualTableCellLayout& grid =
        found.cached ? found.cached->layout
                     : layout(table, VisualFonts::system(VisualDisplayAttributes::baseFontSize), rect.width());
    grid.draw(painter, rect, isSelected(document, positionInDocument), colorsFor(painter));
}

const MacVisualTableCellLayout& VisualTableObject::layout(const Table& table, const QFont& font, qreal available)
{
    // Whole pixels keep the cache useful: 500.2 and 500.7 both ask for 500 and share one grid.
    const qreal width = std::max(std::floor(available), qreal(40));
    Entry& found = entry(table);
    if (found.cached && found.cached->width == width && found.cached->font == font)
        return found.cached->layout;
    // The texts depend on the font alone, so a new width reuses them and runs only compute(),
    // which reads them and must come second.
    if (!found.content || found.content->font != font)
        found.content = MacVisualTableCellContent::make(table, font);
    found.cached = CachedLayout{width, font,
                                MacVisualTableCellLayout::compute(*found.content, VisualFonts::exactSize(font), width)};
    return found.cached->layout;
}

QSizeF VisualTableObject::cachedSize(const Table& table) const
{
    // The lookup does not touch `lastUse`, so asking for a size does not keep a record from being
    // evicted.
    const Entry* found = findEntry(table);
    return found && found->cached ? found->cached->layout.size : unmeasuredSize;
}

qreal VisualTableObject::availableWidth(const QTextDocument* document, int position)
{
    // Qt reports a negative text width when no width is set.
    qreal width = document->textWidth();
    if (width < 0)
        return unwrappedWidth;
    const QTextFrameFormat root = document->rootFrame()->frameFormat();
    width -= root.leftMargin() + root.rightMargin() + 2 * (root.border() + root.padding());
    const QTextBlock block = document->findBlock(position);
    if (block.isValid()) {
        const QTextBlockFormat format = block.blockFormat();
        width -= format.leftMargin() + format.rightMargin() + format.indent() * document->indentWidth();
        // The text indent moves only the block's first line, so it counts only for a table that is
        // the block's first character.
        if (position == block.position())
            width -= format.textIndent();
    }
    return width;
}

VisualTableObject::Entry& VisualTableObject::entry(const Table& table)
{
    QList<Entry>& candidates = m_entries[table.rawMarkdown];
    for (Entry& candidate : candidates) {
        if (candidate.table == table) {
            candidate.lastUse = ++m_useCounter;
            return candidate;
        }
    }
    if (m_entryCount >= maximumEntries) {
        evictLeastRecentlyUsed();
        // Eviction may have removed the very bucket `candidates` refers to, so the lookup starts
        // over. It repeats once at most, because the count is now below the limit.
        return entry(table);
    }
    ++m_entryCount;
    QList<Entry>& bucket = m_entries[table.rawMarkdown];
    bucket.append(Entry{table, std::nullopt, std::nullopt, ++m_useCounter});
    return bucket.last();
}

const VisualTableObject::Entry* VisualTableObject::findEntry(const Table& table) const
{
    const auto bucket = m_entries.constFind(table.rawMarkdown);
    if (bucket == m_entries.cend())
        return nullptr;
    for (const Entry& candidate : *bucket) {
        if (candidate.table == table)
            return &candidate;
    }
    return nullptr;
}

void VisualTableObject::evictLeastRecentlyUsed()
{
    // Each use takes a new counter value, so no two records tie and the smallest is the one unused
    // for longest. The key is kept rather than an iterator, since the removal below goes through
    // non-const access to the hash.
    QString oldestKey;
    qsizetype oldestIndex = -1;
    quint64 oldestUse = std::numeric_limits<quint64>::max();
    for (auto bucket = m_entries.cbegin(); bucket != m_entries.cend(); ++bucket) {
        for (qsizetype i = 0; i < bucket->size(); ++i) {
            if ((*bucket)[i].lastUse < oldestUse) {
                oldestUse = (*bucket)[i].lastUse;
                oldestKey = bucket.key();
                oldestIndex = i;
            }
        }
    }
    if (oldestIndex < 0)
        return;
    QList<Entry>& bucket = m_entries[oldestKey];
    bucket.removeAt(oldestIndex);
    if (bucket.isEmpty())
        m_entries.remove(oldestKey);
    --m_entryCount;
}

bool VisualTableObject::isSelected(const QTextDocument* document, int position) const
{
    // Positions mean something only within their own document, so the selection of a view that
    // shows another one is ignored.
    if (!m_view || m_view->document() != document)
        return false;
    const QTextCursor cursor = m_view->textCursor();
    // The end is exclusive: a selection from 5 to 6 covers the table at 5 but not one at 6.
    return cursor.hasSelection() && cursor.selectionStart() <= position && position < cursor.selectionEnd();
}

} // namespace lumaroo
