/*
 * Builds a widget without margins around one text view, gives the view its look, and only then
 * attaches the controller, which fills it with the session's text.
 */
#include "editor/alternate/NativeEditingProbe.h"

#include "editor/alternate/NativeEditingProbeController.h"
#include "editor/alternate/NativeEditingProbeTextView.h"

#include <QFontDatabase>
#include <QVBoxLayout>

namespace lumaroo {

NativeEditingProbe::NativeEditingProbe(std::shared_ptr<NativeEditingProbeController> controller, QWidget* parent)
    : QWidget(parent), m_controller(std::move(controller))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_textView = new NativeEditingProbeTextView(this);
    // Read, altered and set back, so fields other than the font keep the view's values.
    MarkdownPlatformTextView::Typography typography = m_textView->typography();
    typography.font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    typography.font.setPixelSize(15);
    m_textView->setTypography(typography);
    m_textView->setUpHostedLook(QMarginsF(24, 24, 24, 24));
    layout->addWidget(m_textView);
    resize(700, 500);
    // Without a controller the view stays unattached.
    if (m_controller)
        m_controller->attach(m_textView);
}

} // namespace lumaroo
