#pragma once

#include <QPushButton>
#include <QString>

namespace lumaroo {

// A push button of the sidebar whose title is cut at its end to the column's width, so that a long title
// (in another language, or at a narrow window) never widens the sidebar's content past its edge. While cut,
// the whole title leads its tool tip.
class SidebarTextButton final : public QPushButton {
    Q_OBJECT
public:
    SidebarTextButton(const QString& title, const QString& help, QWidget* parent = nullptr);

    const QString& title() const { return m_title; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The button's size around a text of this width, with its symbol and the style's padding.
    QSize sizeAround(int textWidth) const;
    void fitTitle();

    QString m_title;
    QString m_help;
};

} // namespace lumaroo
