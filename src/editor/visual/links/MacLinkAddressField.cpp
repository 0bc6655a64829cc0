#include "editor/visual/links/MacLinkAddressField.h"

#include <QInputMethodEvent>

namespace lumaroo {

MacLinkAddressField::MacLinkAddressField(QWidget* parent) : QLineEdit(parent) {}

void MacLinkAddressField::inputMethodEvent(QInputMethodEvent* event)
{
    // A commit comes with an empty pre-edit; a composition in progress always carries some.
    m_hasMarkedText = !event->preeditString().isEmpty();
    QLineEdit::inputMethodEvent(event);
}

void MacLinkAddressField::focusOutEvent(QFocusEvent* event)
{
    // Leaving the field commits or drops the composition, and no further event says which.
    m_hasMarkedText = false;
    QLineEdit::focusOutEvent(event);
}

} // namespace lumaroo
