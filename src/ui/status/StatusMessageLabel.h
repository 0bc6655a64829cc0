#pragma once

#include <QLabel>

namespace lumaroo {

// The status line's message: it asks for the width of its whole text and takes what the bar can give; only
// when that is less does it draw the text cut in the middle, and then its tool tip carries the whole text.
// `text()` is always the whole message.
class StatusMessageLabel final : public QLabel {
    Q_OBJECT
public:
    explicit StatusMessageLabel(QWidget* parent = nullptr);

    // Whether the message is drawn cut, at the label's present width.
    bool isElided() const;
    // The help shown over the message; the whole text is added to it whenever the message is drawn cut.
    void setHelp(const QString& help);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshToolTip();

    QString m_help;
};

} // namespace lumaroo
