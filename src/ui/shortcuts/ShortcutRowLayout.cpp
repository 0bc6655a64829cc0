/*
 * Flows a list of layout items over lines that fit a given width. Measuring and placing share one
 * routine, arrange: the size queries call it without a position, setGeometry with one, so both see
 * the same line breaks. It asks breakLines which entries share a line, then walks those lines
 * adding up widths and heights. The row and divider flags are kept with each entry, and adding,
 * taking or invalidating drops the remembered height.
 */
#include "ui/shortcuts/ShortcutRowLayout.h"

#include <QWidget>

#include <algorithm>

namespace lumaroo {

ShortcutRowLayout::ShortcutRowLayout(QWidget* parent, int spacing, int lineSpacing)
    : QLayout(parent), m_lineSpacing(lineSpacing)
{
    setSpacing(spacing);
}

ShortcutRowLayout::~ShortcutRowLayout()
{
    // QLayout's destructor leaves the items to the subclass. takeAt gives up ownership of the item
    // it returns, so each one is deleted here.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void ShortcutRowLayout::startRow()
{
    m_nextStartsRow = true;
}

void ShortcutRowLayout::addDivider(QWidget* divider)
{
    // addWidget wraps the widget in an item and passes it to addItem, which appends it, so the
    // last entry is the divider just added.
    addWidget(divider);
    m_entries.last().isDivider = true;
}

void ShortcutRowLayout::addItem(QLayoutItem* item)
{
    // The flag is used up by one item, so calling startRow twice in a row still gives a single
    // break.
    m_entries.append({item, m_nextStartsRow, false});
    m_nextStartsRow = false;
    invalidate();
}

int ShortcutRowLayout::count() const
{
    return int(m_entries.size());
}

QLayoutItem* ShortcutRowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries.at(index).item : nullptr;
}

QLayoutItem* ShortcutRowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_entries.size())
        return nullptr;
    const Entry taken = m_entries.takeAt(index);
    // The row the taken item began goes on from the item after it.
    if (taken.startsRow && index < m_entries.size())
        m_entries[index].startsRow = true;
    invalidate();
    return taken.item;
}

void ShortcutRowLayout::invalidate()
{
    // No real width equals -1, so the next heightForWidth measures again.
    m_cachedWidth = -1;
    QLayout::invalidate();
}

int ShortcutRowLayout::heightForWidth(int width) const
{
    if (width != m_cachedWidth) {
        m_cachedHeight = arrange(width, nullptr).height();
        m_cachedWidth = width;
    }
    return m_cachedHeight;
}

QSize ShortcutRowLayout::sizeHint() const
{
    // At this width no line fills up, so only the entries that start a row break lines.
    return arrange(QWIDGETSIZE_MAX, nullptr);
}

QSize ShortcutRowLayout::minimumSize() const
{
    int widest = 0;
    for (const Entry& entry : m_entries) {
        if (!entry.item->isEmpty())
            widest = std::max(widest, entryWidth(entry));
    }
    const QMargins margins = contentsMargins();
    const int width = widest + margins.left() + margins.right();
    // The height belongs to the narrowest width, where the items wrap the most.
    return QSize(width, arrange(width, nullptr).height());
}

void ShortcutRowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QPoint topLeft = rect.topLeft();
    arrange(rect.width(), &topLeft);
}

int ShortcutRowLayout::entryWidth(const Entry& entry) const
{
    const int width = entry.item->sizeHint().width();
    // A divider 1 pixel wide counts as 5: its own width and 2 pixels on each side.
    return entry.isDivider ? width + 2 * dividerPadding : width;
}

QList<QList<int>> ShortcutRowLayout::breakLines(int width) const
{
    QList<QList<int>> lines;
    int used = 0;
    for (int index = 0; index < m_entries.size(); ++index) {
        const Entry& entry = m_entries.at(index);
        if (entry.item->isEmpty())
            continue;
        // The last line can exist and still be empty when a divider was skipped at its start. The
        // next item then joins it instead of opening another.
        const bool lineOpen = !lines.isEmpty() && !lines.last().isEmpty();
        // With 100 used and a spacing of 7, a 46 pixel button needs 153, so it wraps at a width of
        // 152. The check needs an open line, so a button wider than the limit still gets a line to
        // itself.
        const bool full = lineOpen && used + spacing() + entryWidth(entry) > width;
        if (lines.isEmpty() || (lineOpen && (entry.startsRow || full))) {
            lines.append(QList<int>());
            used = 0;
        }
        // A divider at the start of a line separates nothing.
        if (entry.isDivider && lines.last().isEmpty())
            continue;
        used += (lines.last().isEmpty() ? 0 : spacing()) + entryWidth(entry);
        lines.last().append(index);
    }
    // Nor does one at its end.
    for (QList<int>& line : lines) {
        // Several dividers can end a line one after another, and a line may be left empty by this
        // or by the skip above; arrange passes over such lines.
        while (!line.isEmpty() && m_entries.at(line.last()).isDivider)
            line.removeLast();
    }
    return lines;
}

QSize ShortcutRowLayout::arrange(int width, const QPoint* place) const
{
    const QMargins margins = contentsMargins();
    // Wide enough for the margins at least; a limit near the largest int would overflow once they are added.
    const int inner = std::max(0, std::min(width, QWIDGETSIZE_MAX) - margins.left() - margins.right());
    const QList<QList<int>> lines = breakLines(inner);
    // Measuring must not move anything, so dividers are collapsed only when a position is given.
    if (place)
        collapseLeftOutDividers(lines, *place);

    int widest = 0;
    int y = margins.top();
    bool firstLine = true;
    for (const QList<int>& line : lines) {
        if (line.isEmpty())
            continue;
        int lineHeight = 0;
        for (int index : line)
            lineHeight = std::max(lineHeight, m_entries.at(index).item->sizeHint().height());
        if (!firstLine)
            y += m_lineSpacing;
        firstLine = false;
        int x = 0;
        for (int index : line) {
            const Entry& entry = m_entries.at(index);
            if (index != line.first())
                x += spacing();
            const QSize hint = entry.item->sizeHint();
            // The padding shifts the divider itself, while entryWidth below moves x past the
            // padding on both sides.
            const int left = margins.left() + x + (entry.isDivider ? dividerPadding : 0);
            if (place)
                entry.item->setGeometry(QRect(*place + QPoint(left, y + (lineHeight - hint.height()) / 2), hint));
            x += entryWidth(entry);
        }
        widest = std::max(widest, x);
        y += lineHeight;
    }
    // The width is that of the widest line, not the width offered; with no lines only the margins
    // remain.
    return QSize(widest + margins.left() + margins.right(), y + margins.bottom());
}

void ShortcutRowLayout::collapseLeftOutDividers(const QList<QList<int>>& lines, QPoint place) const
{
    for (int index = 0; index < m_entries.size(); ++index) {
        const Entry& entry = m_entries.at(index);
        if (!entry.isDivider || entry.item->isEmpty())
            continue;
        const bool shown =
            std::any_of(lines.cbegin(), lines.cend(), [index](const QList<int>& line) { return line.contains(index); });
        // Without this the divider would keep the rectangle of an earlier pass, where a button may
        // now stand.
        if (!shown)
            entry.item->setGeometry(QRect(place, QSize(0, 0)));
    }
}

} // namespace lumaroo
