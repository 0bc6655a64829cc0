#pragma once

#include "ui/sidebar/SidebarPalette.h"

#include <QWidget>

class QLabel;

namespace lumaroo {

// The heading of a sidebar section: its symbol and its title in capitals; the help shows the title as
// given.
class SidebarSectionTitle final : public QWidget {
    Q_OBJECT
public:
    SidebarSectionTitle(const QString& title, const QString& symbol, QWidget* parent = nullptr);

    void setSidebarPalette(const SidebarPalette& palette);
    QString title() const { return m_title; }
    QString symbolName() const { return m_symbol; }
    QLabel* textLabel() const { return m_text; }

private:
    QString m_title;
    QString m_symbol;
    QLabel* m_icon;
    QLabel* m_text;
};

} // namespace lumaroo
