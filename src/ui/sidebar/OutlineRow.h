#pragma once

#include "markdown/page/OutlineItem.h"
#include "ui/sidebar/SidebarPalette.h"

#include <QAbstractButton>

namespace lumaroo {

// One heading of the active document's outline: its level marks and its title, indented by level.
// Pressing it emits clicked(); the sidebar jumps to the heading.
class OutlineRow final : public QAbstractButton {
    Q_OBJECT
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

    explicit OutlineRow(QWidget* parent = nullptr);

    const Values& values() const { return m_values; }
    // Repaints only when something shown changed, so a keystroke that leaves the heading alone costs nothing.
    void setValues(const Values& values);
    void setSidebarPalette(const SidebarPalette& palette);
    // The leading padding of the label: 12 points a level below the first.
    int leadingIndent() const;
    // "#" once per level.
    QString levelMarks() const;

    static Look look(const Values& values, const SidebarPalette& palette);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Values m_values;
    SidebarPalette m_palette;
};

} // namespace lumaroo
