/*
 * Builds the widget's one child, a text view that fills it without margins, and attaches the
 * shared controller last, once the view is set up and in the layout.
 */
#include "editor/alternate/NativeVisualEditingProbe.h"

#include "editor/alternate/NativeVisualEditingController.h"
#include "editor/alternate/NativeVisualEditingTextView.h"

#include <QVBoxLayout>

namespace lumaroo {

NativeVisualEditingProbe::NativeVisualEditingProbe(std::shared_ptr<NativeVisualEditingController> controller,
                                                   QWidget* parent)
    : QWidget(parent), m_controller(std::move(controller))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_textView = new NativeVisualEditingTextView(this);
    // No font here: the controller styles the text.
    m_textView->setUpHostedLook(QMarginsF(28, 24, 28, 24));
    layout->addWidget(m_textView);
    resize(700, 500);
    // A null controller is allowed: the view is then still built, but stays unattached.
    if (m_controller)
        m_controller->attach(m_textView);
}

} // namespace lumaroo
