#include "editor/visual/MacWorkspaceVisualHost.h"

#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "workspace/core/WorkspaceAnnouncements.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace lumaroo {

MacWorkspaceVisualHost::MacWorkspaceVisualHost(Inputs inputs, QWidget* parent)
    : QWidget(parent), m_coordinator(std::make_shared<MacWorkspaceVisualHostCoordinator>(std::move(inputs)))
{
    resize(600, 500);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (MacVisualWorkspaceTextView* view = m_coordinator->makeEditor(*this)) {
        layout->addWidget(view);
        // Whoever focuses the editor as a whole means its text.
        setFocusProxy(view);
    }

    // A font size or image folder chosen while the editor shows reaches it as new inputs, as a rebuild would.
    if (const auto workspace = m_coordinator->parent().workspace) {
        for (auto signal : {&WorkspaceAnnouncements::typographyChanged, &WorkspaceAnnouncements::imagesChanged})
            connect(&workspace->announcements, signal, this, [this] { update(m_coordinator->parent()); });
    }

    // The route learns of the editor only once the construction that built it has returned to the event loop,
    // and not at all when the host went away meanwhile.
    QTimer::singleShot(0, this, [host = QPointer<MacWorkspaceVisualHost>(this)] {
        if (host)
            host->m_coordinator->mounted();
    });
}

MacWorkspaceVisualHost::~MacWorkspaceVisualHost()
{
    teardown();
}

void MacWorkspaceVisualHost::update(Inputs inputs)
{
    m_coordinator->update(std::move(inputs));
}

void MacWorkspaceVisualHost::teardown()
{
    m_coordinator->withdrawFromRoute();
    m_coordinator->detachFromBoundary();
}

} // namespace lumaroo
