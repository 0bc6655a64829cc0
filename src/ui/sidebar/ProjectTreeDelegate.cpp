/*
 * Measures and paints the rows of the project tree. Both paint and sizeHint take the indent from
 * the view and ask the model whether the row is a folder; folders are handled here, files by
 * DocumentRow. sizeHint adds rowSpacing to the height and paint takes it off again, so the two
 * have to change together.
 */
#include "ui/sidebar/ProjectTreeDelegate.h"

#include "platform/symbols/SymbolTable.h"
#include "ui/sidebar/DocumentRow.h"
#include "ui/sidebar/ProjectTreeModel.h"
#include "ui/sidebar/ProjectTreeView.h"

#include <QPainter>

#include <algorithm>

namespace lumaroo {

namespace {

constexpr int folderSymbolWidth = 17;
constexpr int folderSymbolSpacing = 7;
constexpr int folderVerticalPadding = 4;

} // namespace

ProjectTreeDelegate::ProjectTreeDelegate(ProjectTreeView& view) : QStyledItemDelegate(&view), m_view(view) {}

QFont ProjectTreeDelegate::folderFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

void ProjectTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect rect = option.rect.adjusted(m_view.labelIndent(index), 0, 0, -rowSpacing).intersected(option.rect);
    if (!rect.isValid())
        return;
    // The view uses one painter for many rows, so the font and pen set here must not carry over to
    // the next.
    painter->save();
    if (index.data(ProjectTreeModel::IsDirectoryRole).toBool())
        paintFolder(*painter, rect, index);
    else
        DocumentRow::paint(*painter, rect, m_view.documentValues(index), m_palette, option.font);
    painter->restore();
}

void ProjectTreeDelegate::paintFolder(QPainter& painter, const QRect& rect, const QModelIndex& index) const
{
    const QRect content = rect.adjusted(0, folderVerticalPadding, 0, -folderVerticalPadding);
    // The symbol stays square and shrinks in a low row, centred in its 17 pixel slot: a content
    // height of 13 gives a side of 13 and a left offset of 2. Names start at the same place either
    // way.
    const int side = std::min(folderSymbolWidth, content.height());
    const QRect symbol(content.left() + (folderSymbolWidth - side) / 2, content.center().y() - side / 2 + 1, side,
                       side);
    symbolIcon(m_view.folderSymbol(index), m_palette.secondary).paint(&painter, symbol);

    const QFont font = folderFont(m_view.font());
    const QRect text = content.adjusted(folderSymbolWidth + folderSymbolSpacing, 0, 0, 0);
    painter.setFont(font);
    painter.setPen(m_palette.primary);
    const QString name = QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, text.width());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
}

QSize ProjectTreeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int indent = m_view.labelIndent(index);
    if (!index.data(ProjectTreeModel::IsDirectoryRole).toBool()) {
        const QSize row = DocumentRow::sizeHint(option.font);
        return {indent + row.width(), row.height() + rowSpacing};
    }
    const QFontMetrics metrics(folderFont(option.font));
    // With a font 16 pixels high the symbol decides: 17 + 2 * 4 = 25, and 27 with the spacing.
    const int height = std::max(folderSymbolWidth, metrics.height()) + 2 * folderVerticalPadding;
    const int width =
        indent + folderSymbolWidth + folderSymbolSpacing + metrics.horizontalAdvance(index.data().toString());
    return {width, height + rowSpacing};
}

} // namespace lumaroo
