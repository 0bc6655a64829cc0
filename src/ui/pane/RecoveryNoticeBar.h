#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace lumaroo {

// The look the recovery banners share: a note in the callout style, a flexible space and the button that opens
// their sheet, over a faint orange. What the note says, when the bar shows and what the button does are the
// banner's own.
class RecoveryNoticeBar : public QWidget {
public:
    QLabel* message() const { return m_message; }
    QPushButton* openButton() const { return m_open; }

protected:
    // `name` names the bar; its note and button are named "<part>.message" and "<part>.open".
    RecoveryNoticeBar(const QString& name, const QString& part, QWidget* parent);

    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_message;
    QPushButton* m_open;
};

} // namespace lumaroo
