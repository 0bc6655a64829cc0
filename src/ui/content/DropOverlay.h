#pragma once

#include "workspace/core/InterfaceTheme.h"

#include <QWidget>

namespace lumaroo {

class UserDefaults;

// What the window shows while files are dragged over it: a tint of the theme's accent over the whole
// content and, in the middle, a card saying that Markdown files can be dropped to open them. It only
// draws: every mouse event and the drop itself go to the view underneath.
class DropOverlay final : public QWidget {
    Q_OBJECT
public:
    struct Colors {
        QColor accent;
        QColor cardFill;
        QColor outline;
    };

    DropOverlay(const UserDefaults& defaults, QWidget* parent = nullptr);

    // The colours of the theme, read at every paint so the overlay follows a change of theme.
    static Colors colors(InterfaceTheme theme, const UserDefaults& defaults);
    // The card's place for the overlay's current size.
    QRect cardRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont textFont() const;

    const UserDefaults& m_defaults;
};

} // namespace lumaroo
