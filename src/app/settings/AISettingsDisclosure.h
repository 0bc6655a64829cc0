#pragma once

#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace lumaroo {

// A group of the AI settings that the writer opens on demand: a header button (the title, led by an arrow that
// points right while closed and down while open, and by the group's symbol when it has one) over a body that is
// hidden until the header is clicked. Every group starts closed.
class AISettingsDisclosure final : public QWidget {
    Q_OBJECT
public:
    AISettingsDisclosure(const QString& title, const QString& symbol, QWidget* parent = nullptr);

    QToolButton* header() const { return m_header; }
    QWidget* body() const { return m_body; }
    // The body's column, for the group's rows.
    QVBoxLayout* bodyLayout() const { return m_bodyLayout; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    void setHeaderFont(const QFont& font);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshHeaderIcon();

    QToolButton* m_header;
    QWidget* m_body;
    QVBoxLayout* m_bodyLayout;
    QString m_symbol;
    bool m_expanded = false;
};

} // namespace lumaroo
