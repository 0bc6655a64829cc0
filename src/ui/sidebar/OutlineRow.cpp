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

OutlineRow::OutlineRow(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void OutlineRow::setValues(const Values& values)
{
    if (values == m_values)
        return;
    const bool titleChanged = values.item.title != m_values.item.title;
    const bool levelChanged = values.item.level != m_values.item.level;
    m_values = values;
    if (levelChanged)
        updateGeometry();
    if (titleChanged || toolTip().isEmpty()) {
        setToolTip(fillFormat(localizedString(QStringLiteral("help.jumpToHeading")), {values.item.title}, QLocale()));
        setAccessibleName(values.item.title);
    }
    update();
}

void OutlineRow::setSidebarPalette(const SidebarPalette& palette)
{
    if (palette == m_palette)
        return;
    m_palette = palette;
    update();
}

int OutlineRow::leadingIndent() const
{
    return std::max(m_values.item.level - 1, 0) * indentPerLevel;
}

QString OutlineRow::levelMarks() const
{
    return QString(std::max(m_values.item.level, 0), QLatin1Char('#'));
}

OutlineRow::Look OutlineRow::look(const Values& values, const SidebarPalette& palette)
{
    const bool semibold = values.isActive || values.item.level <= 2;
    const QColor marks = withOpacity(palette.accent, levelMarksOpacity);
    if (values.isActive)
        return {withOpacity(palette.highlight, activeFillOpacity), marks, palette.deep, semibold};
    return {Qt::transparent, marks, palette.primary, semibold};
}

QSize OutlineRow::sizeHint() const
{
    const int line = std::max(QFontMetrics(sidebarFonts::title(font(), true)).height(),
                              QFontMetrics(sidebarFonts::caption(font())).height());
    return {200, line + 2 * verticalPadding};
}

QSize OutlineRow::minimumSizeHint() const
{
    // The title is cut to fit, so a long heading never widens the column.
    return {2 * horizontalPadding + leadingIndent() + levelMarksWidth, sizeHint().height()};
}

void OutlineRow::paintEvent(QPaintEvent*)
{
    const Look colors = look(m_values, m_palette);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (colors.fill.alpha() > 0) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        painter.fillPath(fill, colors.fill);
    }

    const QRect content =
        rect().adjusted(horizontalPadding + leadingIndent(), verticalPadding, -horizontalPadding, -verticalPadding);
    const QRect marks(content.left(), content.top(), levelMarksWidth, content.height());
    painter.setFont(sidebarFonts::caption(font()));
    painter.setPen(colors.levelMarks);
    // The marks are clipped to their frame, which six of them fit.
    painter.drawText(marks, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, levelMarks());

    const QFont title = sidebarFonts::title(font(), colors.isTitleSemibold);
    const int titleLeft = marks.right() + 1 + marksSpacing;
    const int titleWidth = std::max(content.right() + 1 - titleLeft, 0);
    painter.setFont(title);
    painter.setPen(colors.title);
    painter.drawText(QRect(titleLeft, content.top(), titleWidth, content.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetrics(title).elidedText(m_values.item.title, Qt::ElideRight, titleWidth));
}

} // namespace lumaroo
