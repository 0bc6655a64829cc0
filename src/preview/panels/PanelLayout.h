#pragma once

#include "preview/theme/PreviewPaneColors.h"

#include <QString>

class QFrame;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace lumaroo {

// What the checks and the export panel share: a header with the panel's title, a spacer and one
// control at the trailing edge, over a divider; a scrolling list below it; and their colours.

QFrame* panelDivider(QWidget* parent);

// Adds the header (padded 16 on all sides) and its divider to the panel's column.
void addPanelHeader(QVBoxLayout* column, QWidget* panel, const QString& title, QWidget* trailing);

// A vertically scrolling area around `content`, indicators always shown, with the pane's colour
// behind it rather than the window colour of the platform style.
QScrollArea* panelScrollArea(QWidget* panel, QWidget* content);

// The card fill brought towards the text colour by `amount` (0...1): the fill of a pointed-at or
// chosen control, visible on light and dark themes alike.
QColor panelControlFill(const PreviewPaneColors& colors, double amount);

// The style sheet of a panel whose object name is `panelName`: its background, primary text for
// labels and controls, secondary text for captions and details, the headline, the dividers, and the
// panel's buttons drawn in full on the card fill (the platform style would paint a light bevel under
// the theme's text colour, which leaves a label unreadable on a dark theme). Each panel appends the
// rules of its own cards.
QString panelStyleSheet(const QString& panelName, const PreviewPaneColors& colors);

} // namespace lumaroo
