#pragma once

#include <QToolButton>

namespace lumaroo {

// The × at the end of a sheet's header: flat until the pointer is over it, reached by Tab but never taking
// the keys on its own, called "Close" in its tooltip and for assistive tools.
class SheetCloseButton final : public QToolButton {
public:
    SheetCloseButton(const QString& name, QWidget* parent);

    // The tooltip and accessible name in the interface language.
    void refreshTexts();
    // The cross in the sheet's secondary text colour.
    void setColor(const QColor& color);
};

} // namespace lumaroo
