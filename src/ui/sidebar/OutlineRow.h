#pragma once

#include "markdown/page/OutlineItem.h"
#include "ui/sidebar/SidebarPalette.h"

#include <QFont>
#include <QRect>
#include <QSize>

class QPainter;

namespace lumaroo {

// One heading of the active document's outline as the sidebar draws it: its level marks and its title,
// indented by level, on the active fill while the caret is in its section. The outline list paints every
// row with it; no row has a widget of its own, since a long document has thousands of headings.
class OutlineRow final {
public:
    struct Values {
        OutlineItem item;
        bool isActive = false;
        bool operator==(const Values&) const = default;
    };

    // What the values look like in a palette.
    struct Look {
        QColor fill;
        QColor levelMarks;
        QColor title;
        bool isTitleSemibold = false;
        bool operator==(const Look&) const = default;
    };

    // The leading padding of the label: 12 points a level below the first.
    static int leadingIndent(int level);
    // "#" once per level.
    static QString levelMarks(int level);
    // What the row offers when pointed at: a jump to the heading.
    static QString helpText(const QString& title);

    static Look look(const Values& values, const SidebarPalette& palette);
    static void paint(QPainter& painter, const QRect& rect, const Values& values, const SidebarPalette& palette,
                      const QFont& font);
    static int height(const QFont& font);
    // The narrowest a row of that level may be: the title is cut to fit, so a long heading never widens
    // the column.
    static int minimumWidth(int level);
};

} // namespace lumaroo
