#pragma once

#include <QLineEdit>

namespace lumaroo {

// The link dialog's address field. Qt cannot be asked whether an input method is composing in a line edit, so the
// field follows the pre-edit text of the input method events it receives: Return pressed to confirm a composition
// must not apply a half-typed address.
class MacLinkAddressField final : public QLineEdit {
    Q_OBJECT

public:
    explicit MacLinkAddressField(QWidget* parent = nullptr);

    bool hasMarkedText() const { return m_hasMarkedText; }

protected:
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool m_hasMarkedText = false;
};

} // namespace lumaroo
