/*
 * Measures and paints one outline row from plain values, a palette and a font, keeping no state
 * between calls. paint() takes the colours from look() and the indent from leadingIndent();
 * height() and minimumWidth() use the same paddings, so a change to one of these constants moves
 * both the drawing and the measure.
 */
#include "ui/sidebar/OutlineRow.h"

#include "platform/localization/Localization.h"
#include "ui/sidebar/SidebarFonts.h"
#include "workspace/core/AppLocalization.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace lumaroo {

namespace {

constexpr int verticalPadding = 5;
constexpr int horizontalPadding = 6;
constexpr int indentPerLevel = 12;
constexpr int levelMarksWidth = 30;
constexpr int marksSpacing = 8;
constexpr double cornerRadius = 6;
constexpr double activeFillOpacity = 0.72;
constexpr double levelMarksOpacity = 0.78;

} // namespace

int OutlineRow::leadingIndent(int level)
{
    // Level 1 gives 0 and level 3 gives 24; a level of 0 or less is held at 0 instead of moving
    // the row to the left.
    return std::max(level - 1, 0) * indentPerLevel;
}

QString OutlineRow::levelMarks(int level)
{
    return QString(std::max(level, 0), QLatin1Char('#'));
}

QString OutlineRow::helpText(const QString& title)
{
    return fillFormat(localizedString(QStringLiteral("help.jumpToHeading")), {title}, QLocale());
}

OutlineRow::Look OutlineRow::look(const Values& values, const SidebarPalette& palette)
{
    // The two top levels are semibold even when inactive; deeper ones become so while active.
    const bool semibold = values.isActive || values.item.level <= 2;
    const QColor marks = withOpacity(palette.accent, levelMarksOpacity);
    if (values.isActive)
        return {withOpacity(palette.highlight, activeFillOpacity), marks, palette.deep, semibold};
    return {Qt::transparent, marks, palette.primary, semibold};
}

int OutlineRow::height(const QFont& font)
{
    // The title is measured in its semibold form whatever the row's state, so a row keeps its
    // height when it becomes active. The taller of title and marks decides.
    const int line = std::max(QFontMetrics(sidebarFonts::title(font, true)).height(),
                              QFontMetrics(sidebarFonts::caption(font)).height());
    return line + 2 * verticalPadding;
}

int OutlineRow::minimumWidth(int level)
{
    // Level 3 needs 12 + 24 + 30 = 66 pixels. The title and the gap before it are not counted.
    return 2 * horizontalPadding + leadingIndent(level) + levelMarksWidth;
}

void OutlineRow::paint(QPainter& painter, const QRect& rect, const Values& values, const SidebarPalette& palette,
                       const QFont& font)
{
    const Look colors = look(values, palette);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // An inactive row has a transparent fill, so there is nothing to draw under its text.
    if (colors.fill.alpha() > 0) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(rect), cornerRadius, cornerRadius);
        painter.fillPath(fill, colors.fill);
    }

    const QRect content = rect.adjusted(horizontalPadding + leadingIndent(values.item.level), verticalPadding,
                                        -horizontalPadding, -verticalPadding);
    const QRect marks(content.left(), content.top(), levelMarksWidth, content.height());
    painter.setFont(sidebarFonts::caption(font));
    painter.setPen(colors.levelMarks);
    // The marks are clipped to their frame, which six of them fit.
    painter.drawText(marks, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, levelMarks(values.item.level));

    const QFont title = sidebarFonts::title(font, colors.isTitleSemibold);
    // QRect::right() is the last pixel inside, hence the + 1: marks from 6 with width 30 end at
    // 35, and the title starts at 35 + 1 + 8 = 44.
    const int titleLeft = marks.right() + 1 + marksSpacing;
    // At the minimum width the content is 30 wide while the title would start 38 in, giving -8,
    // which is held at 0.
    const int titleWidth = std::max(content.right() + 1 - titleLeft, 0);
    painter.setFont(title);
    painter.setPen(colors.title);
    painter.drawText(QRect(titleLeft, content.top(), titleWidth, content.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetrics(title).elidedText(values.item.title, Qt::ElideRight, titleWidth));
    painter.restore();
}

} // namespace lumaroo
