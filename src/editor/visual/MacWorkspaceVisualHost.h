#pragma once

#include "editor/visual/MacWorkspaceVisualHostCoordinator.h"

#include <QWidget>

#include <memory>

namespace lumaroo {

class MacVisualWorkspaceTextView;

// The widget that puts one document's visual editor into the editor pane, for one mount of the tab's route. It
// is built with the editor's input off and, a turn later, completes the route's switch to it (or reports why it
// could not be built). The route host makes one per mount and calls teardown before the widget goes; the
// coordinator does the work and is what the route controller holds, weakly. Main thread only.
class MacWorkspaceVisualHost final : public QWidget {
    Q_OBJECT

public:
    using Components = MacWorkspaceVisualHostCoordinator::Components;
    using Inputs = MacWorkspaceVisualHostCoordinator::Inputs;

    explicit MacWorkspaceVisualHost(Inputs inputs, QWidget* parent = nullptr);
    ~MacWorkspaceVisualHost() override;
    MacWorkspaceVisualHost(const MacWorkspaceVisualHost&) = delete;
    MacWorkspaceVisualHost& operator=(const MacWorkspaceVisualHost&) = delete;

    MacWorkspaceVisualHostCoordinator& coordinator() const { return *m_coordinator; }
    const std::shared_ptr<MacWorkspaceVisualHostCoordinator>& sharedCoordinator() const { return m_coordinator; }
    // The editor's view; none when it could not be built.
    MacVisualWorkspaceTextView* textView() const { return m_coordinator->textView(); }

    // New inputs for the same document (another document's are ignored).
    void update(Inputs inputs);
    // Gives up the route if this editor is the one it shows, then leaves the registry. Idempotent; the
    // destructor runs it when nobody did.
    void teardown();

private:
    std::shared_ptr<MacWorkspaceVisualHostCoordinator> m_coordinator;
};

} // namespace lumaroo
