/*
 * Builds a window around a workspace tab with a routed source editor, and switches it to the
 * visual host when a test asks. The switch moves the route first, then uses the mount ID the route
 * hands out to fill the host's inputs and create the host. Callbacks given to the route and the
 * host record failures, errors, undos and other activity in the fixture, so tests can check them
 * afterwards. Teardown runs from the host to the source editor to the window.
 */
#include "VisualHostFixture.h"

#include "VisualEditorMount.h"

#include "document/editing/MarkdownEditorContentBoundary.h"
#include "editor/source/MarkdownTextViewCoordinator.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/MacWorkspaceVisualOwnerEndpoint.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <QUrl>

namespace lumaroo {

namespace {

// An exception not derived from std::exception falls through the empty handler to the fixed text,
// so an error of any type still leaves an entry.
QString messageOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

} // namespace

VisualHostFixture::VisualHostFixture(const QString& text) : VisualHostFixture(text, Options{}) {}

VisualHostFixture::VisualHostFixture(const QString& text, Options options) : m_withImageViewer(options.withImageViewer)
{
    // The tab's history goes to the test's own folder, never to the user's.
    w.history().setDocumentHistoryDirectoryOverride(QUrl::fromLocalFile(folder.filePath(QStringLiteral("History"))));
    if (options.savedAs.isEmpty()) {
        documentID = openTab(text);
    } else {
        // This gives the tab a file location inside the test folder; no file is written here.
        const DocumentSession session(text, QUrl::fromLocalFile(folder.filePath(options.savedAs)));
        QList<DocumentSession> sessions = w.tabs().sessions();
        sessions.append(session);
        w.tabs().setSessions(sessions);
        w.tabs().setActiveSessionID(session.id);
        documentID = session.id;
    }
    window = std::make_unique<QWidget>();
    window->resize(900, 700);
    layout = new QVBoxLayout(window.get());
    // Needs documentID and the layout, so it follows both.
    openSourceEditor();
    window->show();
    QApplication::processEvents();
}

VisualHostFixture::~VisualHostFixture()
{
    // Both close calls do nothing when a test has already closed that part. The host goes first
    // because its callbacks and route still refer to the fixture.
    closeHost();
    closeSourceEditor();
    window.reset();
}

// Makes the new tab active but leaves documentID alone, so a test can open a second tab while the
// editors stay on the first.
QUuid VisualHostFixture::openTab(const QString& text)
{
    const DocumentSession session(text, std::nullopt, true);
    QList<DocumentSession> sessions = w.tabs().sessions();
    sessions.append(session);
    w.tabs().setSessions(sessions);
    w.tabs().setActiveSessionID(session.id);
    return session.id;
}

void VisualHostFixture::openSourceEditor()
{
    route = w.editorRoutes().makeEditorRouteController(documentID);
    // The handler already on the route is copied before it is replaced, so the new one can record
    // the failure and still pass it on.
    const auto report = route->reportFailure;
    route->reportFailure = [this, report](const MacEditorRouteError& error) {
        failures.append(error);
        if (report)
            report(error);
    };
    source = makeRegisteredSourceEditor(VisualEditorComponents::of(w), w.clock, w.runner, w.defaults, documentID,
                                        documentText(), route);
    // Position 0 keeps the source editor ahead of a host that is already in the layout, also when
    // the editor is reopened.
    layout->insertWidget(0, source);
    source->show();
    // The editor opens at the tab's selection, as the pane's selection request brings it there.
    const DocumentTextRange selected = tab().selectedTextRange;
    source->textView().setSelectedRange(TextRange{selected.location, selected.length});
}

void VisualHostFixture::closeSourceEditor()
{
    if (!source)
        return;
    // Dismantled before deletion, and the pointer is then cleared so that a second call returns
    // early.
    source->dismantle();
    delete source;
    source = nullptr;
}

MacWorkspaceVisualHost::Components VisualHostFixture::hostComponents() const
{
    return {w.tabs(), w.status(), w.publishing(), w.assets(), w.formatting(), w.editorContent(),
            w.projectedRecovery(), w.editorRoutes(), w.fileOperations(), w.announcements(), w.clock, w.runner};
}

MacWorkspaceVisualOwnerEndpoint::Components VisualHostFixture::ownerComponents() const
{
    return {w.editorRoutes(), w.fileOperations(), w.tabs(), w.announcements()};
}

MacWorkspaceVisualHost::Inputs VisualHostFixture::inputs(const QUuid& mountID)
{
    MacWorkspaceVisualHost::Inputs inputs;
    inputs.workspace = hostComponents();
    inputs.documentID = documentID;
    // An owner set by the test takes precedence; otherwise each call makes a new endpoint for the
    // current document.
    inputs.owner = owner ? owner : std::make_shared<MacWorkspaceVisualOwnerEndpoint>(ownerComponents(), documentID);
    inputs.boundary = &w.editorContentBoundary();
    inputs.route = route;
    inputs.mountID = mountID;
    WorkspaceEditing* editing = &w.editing();
    // Copied so that the undo and redo callbacks stay with this document even if documentID
    // changes later.
    const QUuid id = documentID;
    inputs.onUndo = [this, editing, id] {
        // Counted before the call is forwarded, so the count covers requests that turn out to have
        // nothing to undo.
        ++undos;
        editing->undoFromEditor(id);
    };
    inputs.onRedo = [this, editing, id] {
        ++redos;
        editing->redoFromEditor(id);
    };
    inputs.canUndo = [editing, id] { return editing->canUndo(id); };
    inputs.canRedo = [editing, id] { return editing->canRedo(id); };
    inputs.onEditingActivity = [this] { ++activity; };
    inputs.onRecovery = [this](const MarkdownVisualRecoveryEvidence& evidence) { recoveries.append(evidence); };
    inputs.onError = [this](std::exception_ptr error) { hostErrors.append(messageOf(error)); };
    if (m_withImageViewer)
        inputs.imageQuickLook = &quickLook;
    return inputs;
}

MacWorkspaceVisualHost& VisualHostFixture::makeHost(MacWorkspaceVisualHost::Inputs hostInputs)
{
    host = new MacWorkspaceVisualHost(std::move(hostInputs), window.get());
    layout->addWidget(host);
    host->show();
    return *host;
}

// Returns before any events are processed, so a test can look at the host in its initial state;
// switchToVisual is the variant that lets them run.
MacWorkspaceVisualHost& VisualHostFixture::buildHost()
{
    // The transition has to come first, as the mount ID is read from the route after it.
    EXPECT_TRUE(route->routeTransition(MacExperimentalEditorRoute::visual));
    EXPECT_TRUE(route->visualMountID().has_value());
    // The null ID lets the function go on after a failed expectation, since it must return a host
    // and cannot use a fatal assertion.
    return makeHost(inputs(route->visualMountID().value_or(QUuid())));
}

MacWorkspaceVisualHost& VisualHostFixture::switchToVisual()
{
    MacWorkspaceVisualHost& made = buildHost();
    QApplication::processEvents();
    return made;
}

void VisualHostFixture::closeHost()
{
    if (!host)
        return;
    // Teardown runs while the window, route and source editor still exist.
    host->teardown();
    delete host.data();
}

const DocumentSession& VisualHostFixture::tab() const
{
    const QList<DocumentSession>& sessions = w.tabs().sessions();
    return sessions[*indexOfSession(sessions, documentID)];
}

QString VisualHostFixture::documentText() const
{
    // This is the workspace's text, not what an editor shows, so a reopened source editor starts
    // from the tab's current state.
    return tab().editingState.materializedText;
}

bool VisualHostFixture::sourceTakesInput() const
{
    // Valid only while a source editor is open, because closeSourceEditor leaves the pointer null.
    return source->coordinator()->routeInputEnabled;
}

} // namespace lumaroo
