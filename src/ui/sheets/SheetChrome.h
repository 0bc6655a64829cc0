#pragma once

#include <QColor>
#include <QList>
#include <QString>

class QFrame;
class QWidget;

namespace lumaroo {

// What a themed sheet draws around its parts: its background and the one-pixel dividers between its
// header, content and footer, in the colours of the interface theme.
class SheetChrome final {
public:
    // The dividers are named so for the tests that look them up.
    explicit SheetChrome(QString dividerName);

    // A new divider, across (horizontal) or down (vertical), in the colour of the others.
    QFrame* divider(QWidget* parent, Qt::Orientation orientation = Qt::Horizontal);
    void setColors(const QColor& background, const QColor& border);
    // Fills the sheet from its paint event.
    void paintBackground(QWidget& sheet) const;

private:
    QString m_dividerName;
    QColor m_background;
    QColor m_border;
    QList<QFrame*> m_dividers;
};

} // namespace lumaroo
