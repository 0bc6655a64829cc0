#pragma once

#include "editor/source/MarkdownTextView.h"
#include "editor/visual/MacWorkspaceVisualHost.h"
#include "editor/visual/images/MacVisualImageQuickLook.h"
#include "support/TemporaryDirectory.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/visual/MacEditorRouteController.h"
#include "workspace/visual/MacWorkspaceVisualOwnerEndpoint.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace lumaroo {

// One tab of a real workspace in a shown window: its source editor attached to the tab's route controller as the
// editor pane attaches it, and the visual host the route host would mount beside it, with every callback the host
// makes recorded. Main thread only.
struct VisualHostFixture {
    struct Options {
        // The tab is a saved document of this name in the fixture's folder; an untitled one when empty.
        QString savedAs;
        // Hosts are handed the window's image viewer.
        bool withImageViewer = false;
    };

    test::TemporaryDirectory folder;
    // The fixture's readers are const, the components they read through are not.
    mutable test::WorkspaceFixture w;
    QUuid documentID;
    std::shared_ptr<MacEditorRouteController> route;
    // Every failure the route reported, in order.
    QList<MacEditorRouteError> failures;
    std::unique_ptr<QWidget> window;
    QVBoxLayout* layout = nullptr;
    MarkdownTextView* source = nullptr;
    MacVisualImageQuickLook quickLook;
    // When set, every host reads and writes the document through this endpoint instead of one of its own.
    std::shared_ptr<MarkdownVisualEditorOwnerEndpoint> owner;
    QPointer<MacWorkspaceVisualHost> host;
    QStringList hostErrors;
    QList<MarkdownVisualRecoveryEvidence> recoveries;
    int undos = 0;
    int redos = 0;
    int activity = 0;

    explicit VisualHostFixture(const QString& text);
    VisualHostFixture(const QString& text, Options options);
    virtual ~VisualHostFixture();
    VisualHostFixture(const VisualHostFixture&) = delete;
    VisualHostFixture& operator=(const VisualHostFixture&) = delete;

    // Opens an untitled tab after the others and makes it the active one.
    QUuid openTab(const QString& text);
    // A new route controller for the tab and a source editor on it, at the tab's text and selection, as the pane
    // builds them after the tab's routes were given up.
    void openSourceEditor();
    void closeSourceEditor();

    // The components a host works with, and those the tab's own owner endpoint reaches the tab through.
    MacWorkspaceVisualHost::Components hostComponents() const;
    MacWorkspaceVisualOwnerEndpoint::Components ownerComponents() const;
    // What the route host hands a host for `mountID`.
    MacWorkspaceVisualHost::Inputs inputs(const QUuid& mountID);
    // Builds and shows a host; it mounts on the event loop's next turn.
    MacWorkspaceVisualHost& makeHost(MacWorkspaceVisualHost::Inputs hostInputs);
    // Asks the route for the visual editor and builds the host it asked for, not mounted yet.
    MacWorkspaceVisualHost& buildHost();
    // As buildHost, and lets the mount complete.
    MacWorkspaceVisualHost& switchToVisual();
    // Takes the host down as the route host does: teardown, then the widget goes.
    void closeHost();

    const DocumentSession& tab() const;
    QString documentText() const;
    bool sourceTakesInput() const;
    MarkdownVisualOwnerRead ownerRead() const { return w.editorRoutes().visualOwnerRead(documentID); }

private:
    bool m_withImageViewer = false;
};

} // namespace lumaroo
