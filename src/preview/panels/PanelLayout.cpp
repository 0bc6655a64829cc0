/*
 * Builds the parts that panels share: header row, divider, scroll area and style sheet. Widgets
 * and style sheet meet only through object names: "divider" and "headline" are set here, "caption"
 * and "panelButton" by the panels, and panelStyleSheet selects on them. A name changed on one side
 * must change on the other, or the widget loses its styling.
 */
#include "preview/panels/PanelLayout.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace lumaroo {

QFrame* panelDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setObjectName(QStringLiteral("divider"));
    return line;
}

// Appends the row and its divider to the end of the column, so it has to be called before the
// panel adds its content. The stretch pushes the trailing widget to the far edge.
void addPanelHeader(QVBoxLayout* column, QWidget* panel, const QString& title, QWidget* trailing)
{
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    auto* headline = new QLabel(title, panel);
    headline->setObjectName(QStringLiteral("headline"));
    header->addWidget(headline);
    header->addStretch();
    header->addWidget(trailing);
    column->addLayout(header);
    column->addWidget(panelDivider(panel));
}

QScrollArea* panelScrollArea(QWidget* panel, QWidget* content)
{
    auto* scroll = new QScrollArea(panel);
    // Fits the content to the viewport's width, which matters because there is no horizontal
    // scroll bar.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the viewport equally wide whether or not the content
    // overflows.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget switches the content's background filling on, so this must come after it for the
    // pane colour to show through.
    content->setAutoFillBackground(false);
    return scroll;
}

// Blends the card fill towards the text colour: 0 keeps the fill, 1 gives the text colour. A white
// fill with black text at 0.12 gives channels of 0.88. Alpha is raised to at least 0.9, so a
// translucent card fill still gives a nearly solid control.
QColor panelControlFill(const PreviewPaneColors& colors, double amount)
{
    const QColor fill = colors.cardFill.toRgb();
    const QColor text = colors.primaryText.toRgb();
    const auto mix = [amount](float from, float to) { return float(from + (to - from) * amount); };
    return QColor::fromRgbF(mix(fill.redF(), text.redF()), mix(fill.greenF(), text.greenF()),
                            mix(fill.blueF(), text.blueF()), std::max(fill.alphaF(), 0.9f));
}

QString panelStyleSheet(const QString& panelName, const PreviewPaneColors& colors)
{
    // Passing all the values in one arg call replaces the markers in a single pass, so text that
    // was just inserted is not searched for markers.
    const QString sheet =
        QStringLiteral("QWidget#%1 { background: %2; } QLabel, QCheckBox, QToolButton { color: %3; } "
                       "QLabel#caption, QLabel#detail { color: %4; } "
                       "QLabel#headline { font-size: 13px; font-weight: 600; } QFrame#divider { color: %5; } ")
            .arg(panelName, styleSheetColor(colors.paneBackground), styleSheetColor(colors.primaryText),
                 styleSheetColor(colors.secondaryText), styleSheetColor(colors.border));
    // Hover mixes in 12 percent of the text colour, pressed and checked 28 percent, so a checked
    // segment stands out from one under the pointer.
    const QString buttons =
        QStringLiteral("QPushButton, QToolButton#panelButton { background: %1; border: 1px solid %2; "
                       "border-radius: 6px; padding: 4px 10px; color: %3; } "
                       "QPushButton:hover, QToolButton#panelButton:hover { background: %4; } "
                       "QPushButton:pressed, QToolButton#panelButton:pressed, QToolButton#panelButton:checked "
                       "{ background: %5; } "
                       "QPushButton:disabled, QToolButton#panelButton:disabled { color: %6; } ")
            .arg(styleSheetColor(colors.cardFill), styleSheetColor(colors.border), styleSheetColor(colors.primaryText),
                 styleSheetColor(panelControlFill(colors, 0.12)), styleSheetColor(panelControlFill(colors, 0.28)),
                 styleSheetColor(colors.secondaryText));
    // Both strings end with a space, so a panel can append its own rules directly, as ExportPanel
    // does for its cards.
    return sheet + buttons;
}

} // namespace lumaroo
