#pragma once

#include "ui/sidebar/SidebarPalette.h"

#include <QAbstractButton>

namespace lumaroo {

// One document in the sidebar (a recent file, a file of the project tree): its icon, title, unsaved
// mark and subtitle, on the active fill while it is the active tab. The caller computes every value.
class DocumentRow final : public QAbstractButton {
    Q_OBJECT
public:
    struct Values {
        QString title;
        QString subtitle;
        bool isActive = false;
        bool isDirty = false;
        bool operator==(const Values&) const = default;
    };

    // What the values look like in a palette: an active row reads dark on its light fill in every theme.
    struct Look {
        QColor fill;
        QString iconSymbol;
        QColor icon;
        QColor title;
        bool isTitleSemibold = false;
        QColor subtitle;
        bool operator==(const Look&) const = default;
    };

    explicit DocumentRow(QWidget* parent = nullptr);

    const Values& values() const { return m_values; }
    // Repaints only when something shown changed.
    void setValues(const Values& values);
    void setSidebarPalette(const SidebarPalette& palette);

    static Look look(const Values& values, const SidebarPalette& palette);
    // The drawing, shared with the project tree, which paints its file rows without a widget each.
    static void paint(QPainter& painter, const QRect& rect, const Values& values, const SidebarPalette& palette,
                      const QFont& font);
    static QSize sizeHint(const QFont& font);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Values m_values;
    SidebarPalette m_palette;
};

} // namespace lumaroo
