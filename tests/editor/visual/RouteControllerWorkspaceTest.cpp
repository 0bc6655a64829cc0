/*
 * Checks how a tab passes between its source editor and its visual editor, with real workspace
 * tabs, a real source editor widget and a fake visual surface. A switch to the visual editor has
 * two steps: routeTransition takes pending typing into the document and issues a mount identity,
 * then completeVisualMount, called with that identity, changes the effective route and hands over
 * input. Going back takes a single routeTransition. The tests follow document, selection, input
 * gates and status message through both directions, and through refusals, teardown and navigation.
 * Timed work goes through the workspace fixture's runner, so a test has to advance it before
 * expecting delayed effects.
 */
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "editor/common/ReadingAnchor.h"
#include "editor/source/MarkdownTextView.h"
#include "editor/source/MarkdownTextViewCoordinator.h"
#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/MacEditorRouteControllerFixture.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {
namespace {

using test::FakeVisualSurface;
using test::Route;

// Expected messages go through the same localization lookup by key, so the comparisons don't
// depend on the wording of a translation.
QString status(const char* key)
{
    return localizedString(QString::fromUtf8(key));
}

// One tab of a real workspace in a real source editor that is the source surface of the tab's route controller,
// made by the workspace; the visual editor is the fixture's fake surface, mounted as the host would mount it.
struct RouteWithSourceEditor : ::testing::Test {
    // Declared first and so destroyed last: the editor's services and callbacks hold plain
    // pointers into it.
    test::WorkspaceFixture w;
    QUuid id;
    std::shared_ptr<MacEditorRouteController> controller;
    std::unique_ptr<QWidget> window;
    // Not owned here: the layout makes it a child of window, which deletes it.
    MarkdownTextView* editor = nullptr;
    // Kept after open() so that a test can change single fields and pass the whole set to
    // updateView again.
    MarkdownTextView::Fields fields;
    std::shared_ptr<FakeVisualSurface> visual;
    std::optional<TextSelectionRequest> request; // the workspace's newest selection request
    // Counts runs of the callback handed to completeVisualMount; open() sets it back to zero.
    int dismantles = 0;

    ~RouteWithSourceEditor() override { close(); }

    // Runs from the destructor and at the start of each open(), so it has to cope with a fixture
    // that has nothing open. A test may have dismantled the editor already, in which case
    // dismantle is called here a second time.
    void close()
    {
        if (editor)
            editor->dismantle();
        // Cleared before the window goes, since deleting the window deletes the editor and would
        // leave this pointer dangling.
        editor = nullptr;
        window.reset();
        visual.reset();
        controller.reset();
    }

    // Opens `text` as the active tab, shown in a source editor attached to a new route controller.
    void open(const QString& text)
    {
        // Lets one test call open() repeatedly. The earlier editor and controller go, but the
        // earlier tabs stay in the workspace, because the new session is appended to the list.
        close();
        const DocumentSession session(text, std::nullopt, true);
        QList<DocumentSession> sessions = w.tabs().sessions();
        sessions.append(session);
        w.tabs().setSessions(sessions);
        w.tabs().setActiveSessionID(session.id);
        id = session.id;
        // Needs the session in the list and id set, as the controller is made for that tab.
        controller = w.editorRoutes().makeEditorRouteController(id);
        dismantles = 0;

        // Starts from empty fields so that a selection request or callback set by a test doesn't
        // reach the next editor.
        fields = {};
        fields.text = text;
        fields.documentID = id;
        fields.contentBoundary = &w.editorContentBoundary();
        WorkspaceEditorContent* owner = &w.editorContent();
        fields.onContentFlush = [owner](const QUuid& document, bool report) {
            return owner->confirmEditorContent(document, report);
        };
        fields.experimentalRouteController = controller;
        MarkdownTextView::Services services;
        services.clock = &w.clock;
        services.runner = &w.runner;
        services.defaults = &w.defaults;

        window = std::make_unique<QWidget>();
        window->resize(900, 500);
        auto* layout = new QHBoxLayout(window.get());
        editor = new MarkdownTextView(fields, services);
        layout->addWidget(editor);
        window->show();
        view().setFocus();
        // Lets the show, layout and focus events run, so key clicks and scroll positions work on a
        // laid-out editor.
        QApplication::processEvents();
    }

    MarkdownNSTextView& view() { return editor->textView(); }
    // Looked up on each call, so tests read the tab's state as of now. The id must belong to an
    // open tab, because the index is dereferenced without a check.
    const DocumentSession& tab() { return w.tabs().sessions()[*indexOfSession(w.tabs().sessions(), id)]; }
    QString document() { return tab().editingState.materializedText; }
    quint64 revisionNumber() { return tab().editingState.session.revision(); }
    bool sourceInputOn() { return view().acceptsRouteInput(); }

    // Starts from the top of the document, so for plain text the caret ends at offset `steps`,
    // wherever it was before.
    void moveCaretRight(int steps)
    {
        QTest::keyClick(&view(), Qt::Key_Home, Qt::ControlModifier);
        for (int step = 0; step < steps; ++step)
            QTest::keyClick(&view(), Qt::Key_Right);
    }

    // The host's part: a visual editor showing the document as it is now, reported as appeared.
    bool completeMount()
    {
        if (!controller->visualMountID())
            return false;
        // Built from the document after the switch, so typing that the switch has just committed
        // is in the surface's text.
        visual = std::make_shared<FakeVisualSurface>(id, document());
        return controller->completeVisualMount(visual, id, *controller->visualMountID(), [this] { ++dismantles; });
    }

    // A refused transition ends here with false, and no surface is made or mounted.
    bool showVisual() { return controller->routeTransition(Route::visual) && completeMount(); }

    // What a refused switch must leave alone. Editor text and document are separate entries
    // because uncommitted typing is in the first and not in the second; the revision also reveals
    // a commit that leaves the text equal.
    struct Picture {
        Route route;
        std::optional<QUuid> mountID;
        std::optional<MarkdownWorkspaceEditingState::EditorRevision> prepared;
        QString editorText;
        QString document;
        quint64 revision;
        bool operator==(const Picture&) const = default;
    };
    Picture picture()
    {
        // The values are matched to Picture's fields by position, so both orders must change
        // together.
        return {controller->effectiveRoute(),
                controller->visualMountID(),
                controller->preparedRevision,
                view().rawText(),
                document(),
                revisionNumber()};
    }
};

TEST_F(RouteWithSourceEditor, TypingNotYetCommittedIsTakenByTheSwitchAndTheMountCompletes)
{
    open(QStringLiteral("Say **bold** now\n"));
    ASSERT_TRUE(sourceInputOn());
    QTest::keyClicks(&view(), "Hi ");
    ASSERT_EQ(document(), QStringLiteral("Say **bold** now\n")) << "the pause before the commit has not passed";
    const quint64 before = revisionNumber();

    // The runner has not been advanced since the typing, so it is the switch itself that commits
    // "Hi ", not the delayed commit.
    ASSERT_TRUE(controller->routeTransition(Route::visual));
    EXPECT_EQ(document(), QStringLiteral("Hi Say **bold** now\n"));
    EXPECT_GT(revisionNumber(), before);
    EXPECT_EQ(controller->effectiveRoute(), Route::source) << "until the visual editor has appeared";
    EXPECT_TRUE(controller->visualMountID().has_value());
    // The mount is prepared for the revision that already includes the typing; completing the
    // mount clears this value.
    EXPECT_EQ(controller->preparedRevision, tab().editingState.currentRevision());
    EXPECT_FALSE(sourceInputOn());

    ASSERT_TRUE(completeMount());
    EXPECT_EQ(controller->effectiveRoute(), Route::visual);
    EXPECT_EQ(controller->visual.lock(), visual);
    EXPECT_FALSE(controller->preparedRevision.has_value());
    EXPECT_TRUE(visual->inputOn);
    EXPECT_EQ(visual->focusCount, 1);
    EXPECT_FALSE(sourceInputOn());
    EXPECT_EQ(dismantles, 0);

    // Keys reaching the hidden source editor change nothing.
    QTest::keyClicks(&view(), "zz");
    EXPECT_EQ(view().rawText(), QStringLiteral("Hi Say **bold** now\n"));

    ASSERT_TRUE(controller->routeTransition(Route::source));
    EXPECT_EQ(controller->effectiveRoute(), Route::source);
    EXPECT_FALSE(controller->visualMountID().has_value());
    EXPECT_EQ(visual->detachCount, 1);
    EXPECT_TRUE(sourceInputOn());
    QTest::keyClicks(&view(), "!");
    // Carries the runner past the pause before a commit. The caret was at offset 3, after "Hi ",
    // which is why "!" lands before "Say".
    w.runner.advance(1.2);
    EXPECT_EQ(document(), QStringLiteral("Hi !Say **bold** now\n"))
        << "the caret the document held comes back with the source editor";
}

TEST_F(RouteWithSourceEditor, ACaretInHiddenSyntaxMovesAndTheMoveIsToldOnceTheVisualEditorShows)
{
    open(QStringLiteral("Say **bold** now\n"));
    moveCaretRight(5); // between the opening stars
    w.status().setStatusMessage(QString());

    ASSERT_TRUE(controller->routeTransition(Route::visual));
    // In "Say **bold** now" the opening stars are at 4 and 5, so a caret at 5 moves on to 6, just
    // before the "b". Document and source view must both show the move.
    EXPECT_EQ(tab().editingState.session.selection, (DocumentTextRange{6, 0}));
    EXPECT_EQ(view().selectedRange(), (TextRange{6, 0}));
    EXPECT_TRUE(controller->entryCaretWasMoved);
    EXPECT_EQ(w.status().statusMessage(), QString()) << "not before the visual editor has appeared";

    ASSERT_TRUE(completeMount());
    EXPECT_EQ(visual->selection, (DocumentTextRange{6, 0}));
    EXPECT_EQ(w.status().statusMessage(), status("visual.entry.caretMoved"));
    EXPECT_FALSE(controller->entryCaretWasMoved);
}

TEST_F(RouteWithSourceEditor, ARefusedSwitchLeavesTheTabAndTheSourceEditorAsTheyWere)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<void()> undo;
        const char* message;
    };
    // The workspace is shared by all cases, so those that change its state undo it. A caret,
    // selection or composition goes with the editor when the next open() replaces it.
    const Case cases[] = {
        {"a composition in progress",
         [this] {
             QInputMethodEvent composing(QStringLiteral("ka"), {});
             QApplication::sendEvent(&view(), &composing);
         },
         [] {}, "editor.content.unconfirmed"},
        {"typing while a file moves",
         [this] {
             // This typing still waits for its commit when the file move begins, so a switch would
             // have to commit it during the move.
             QTest::keyClicks(&view(), "typed ");
             w.fileOperations().setIsFileMoveInProgress(true);
         },
         [this] { w.fileOperations().setIsFileMoveInProgress(false); }, "editor.content.unconfirmed"},
        {"visual input kept for the tab",
         [this] {
             MarkdownEditorContentSnapshot kept;
             kept.documentID = id;
             // The key is a fresh identity; what ties the kept input to this tab is the snapshot's
             // documentID.
             w.launchRestore().setRetainedProjectedInputs({{QUuid::createUuid(), kept}});
         },
         [this] { w.launchRestore().setRetainedProjectedInputs({}); }, "editor.content.unconfirmed"},
        {"a caret between the closing stars", [this] { moveCaretRight(11); }, [] {},
         "visual.entry.selectionUnavailable"},
        {"a selection over the opening stars",
         [this] {
             moveCaretRight(4);
             // Selects offsets 4 to 8, "**bo", which takes in the opening stars but not the
             // closing ones.
             for (int step = 0; step < 4; ++step)
                 QTest::keyClick(&view(), Qt::Key_Right, Qt::ShiftModifier);
         },
         [] {}, "visual.entry.selectionUnavailable"},
    };
    for (const Case& c : cases) {
        open(QStringLiteral("Say **bold** now\n"));
        c.arrange();
        // Taken after arrange(), so the case's own typing or selection counts as the state to be
        // preserved.
        const Picture before = picture();
        w.status().setStatusMessage(QString());

        EXPECT_FALSE(controller->routeTransition(Route::visual)) << c.what;
        EXPECT_EQ(picture(), before) << c.what;
        EXPECT_EQ(w.status().statusMessage(), status(c.message)) << c.what;
        EXPECT_TRUE(sourceInputOn()) << c.what << ": the source editor takes input again";
        EXPECT_FALSE(controller->isTransitioning) << c.what;
        c.undo();
    }

    // Leaving the visual editor is refused while it holds input of its own.
    open(QStringLiteral("Say **bold** now\n"));
    ASSERT_TRUE(showVisual());
    visual->type(QStringLiteral(" more"));
    const Picture before = picture();
    EXPECT_FALSE(controller->routeTransition(Route::source));
    EXPECT_EQ(picture(), before);
    EXPECT_TRUE(visual->inputOn);
    EXPECT_FALSE(sourceInputOn());
    EXPECT_EQ(visual->detachCount, 0);
    EXPECT_EQ(w.status().statusMessage(), status("editor.content.unconfirmed"));
}

TEST_F(RouteWithSourceEditor, AMountCompletedAfterItsSourceEditorWasTornDownIsTakenDown)
{
    open(QStringLiteral("Say **bold** now\n"));
    ASSERT_TRUE(controller->routeTransition(Route::visual));
    // Noted while the mount is pending and handed in after the teardown, like a host whose editor
    // appears too late.
    const QUuid mountID = *controller->visualMountID();
    editor->dismantle();
    EXPECT_TRUE(controller->source.expired());
    EXPECT_TRUE(controller->isInvalidated());

    visual = std::make_shared<FakeVisualSurface>(id, document());
    EXPECT_FALSE(controller->completeVisualMount(visual, id, mountID, [this] { ++dismantles; }));
    EXPECT_EQ(dismantles, 1) << "the host takes its editor down";
    EXPECT_FALSE(controller->preparedRevision.has_value());
    EXPECT_EQ(controller->effectiveRoute(), Route::source);
    // The test still owns the surface, so an expired pointer means that the controller refers to
    // none, not that the surface was destroyed.
    EXPECT_TRUE(controller->visual.expired());
    // The surface was turned away before it was attached, so it is neither focused nor detached.
    EXPECT_EQ(visual->detachCount, 0);
    EXPECT_EQ(visual->focusCount, 0);
    EXPECT_FALSE(controller->isTransitioning);
    EXPECT_EQ(document(), QStringLiteral("Say **bold** now\n"));
}

// A host mounts a visual editor while the mount identity is set; a route whose source editor was torn down must
// not keep asking for one, whether the mount was pending or done.
// Fails today: the source editor's teardown invalidates the route but leaves the mount identity set.
TEST_F(RouteWithSourceEditor, ATornDownSourceEditorLeavesNoMountBehind)
{
    open(QStringLiteral("Say **bold** now\n"));
    ASSERT_TRUE(controller->routeTransition(Route::visual));
    const QUuid mountID = *controller->visualMountID();
    editor->dismantle();
    visual = std::make_shared<FakeVisualSurface>(id, document());
    EXPECT_FALSE(controller->completeVisualMount(visual, id, mountID, [this] { ++dismantles; }));
    EXPECT_FALSE(controller->visualMountID().has_value()) << "mount pending";

    open(QStringLiteral("Say **bold** now\n"));
    ASSERT_TRUE(showVisual());
    editor->dismantle();
    EXPECT_FALSE(controller->visualMountID().has_value()) << "visual editor shown";
}

TEST_F(RouteWithSourceEditor, ASourceEditorTornDownUnderTheVisualEditorInvalidatesTheRouteAndKeepsItsInput)
{
    open(QStringLiteral("Say **bold** now\n"));
    ASSERT_TRUE(showVisual());
    // Keys that reached the source editor past the route's gate, not yet committed.
    editor->coordinator()->setRouteInputEnabled(true);
    // The caret is at the start, so the text goes in front of "Say". With no runner advance before
    // the dismantle, the delayed commit can't be what saves it.
    QTest::keyClicks(&view(), "kept ");

    editor->dismantle();
    EXPECT_TRUE(controller->isInvalidated());
    EXPECT_TRUE(controller->source.expired());
    EXPECT_TRUE(controller->visual.expired());
    EXPECT_EQ(visual->detachCount, 1);
    EXPECT_FALSE(visual->inputOn);
    // The typing is kept: the editor's last commit on its way out gave it to the document, so no copy of it is
    // left to offer for recovery as if it were lost.
    EXPECT_EQ(w.editorContent().documentText(id), QStringLiteral("kept Say **bold** now\n"));
    EXPECT_TRUE(w.editorContent().retainedSourceInputs().isEmpty());

    // Nothing drives the route again.
    EXPECT_FALSE(controller->routeTransition(Route::source));
    // Still one: the refused transition must not detach the surface a second time.
    EXPECT_EQ(visual->detachCount, 1);
    // Delivers events still queued while the fixture is alive, so that work left over from the
    // teardown runs inside this test.
    QCoreApplication::sendPostedEvents();
}

TEST_F(RouteWithSourceEditor, LeavingTheVisualEditorKeepsItsReadingPositionInTheSourceEditor)
{
    QString text;
    for (int line = 0; line < 400; ++line)
        text += QStringLiteral("Line %1 of the text\n").arg(line);
    open(text);
    view().verticalScrollBar()->setValue(view().verticalScrollBar()->maximum() / 4);
    QApplication::processEvents();
    const std::optional<qint64> sourceAnchor = readingAnchorCharacterIndex(view());
    ASSERT_TRUE(sourceAnchor.has_value());
    // An anchor of zero would also fit an editor that was not scrolled, and would prove nothing
    // about the position handed over.
    ASSERT_GT(*sourceAnchor, 0);

    ASSERT_TRUE(showVisual());
    EXPECT_EQ(visual->heldPositions, QList<qint64>{*sourceAnchor}) << "the visual editor opens where the reader was";

    const qint64 readingAt = text.indexOf(QStringLiteral("Line 250 "));
    visual->anchor = readingAt;
    ASSERT_TRUE(controller->routeTransition(Route::source));
    // The position is restored through delayed work and layout, so both the runner and the event
    // queue must run before the anchor is read.
    w.runner.advance(1.5);
    QApplication::processEvents();
    EXPECT_EQ(readingAnchorCharacterIndex(view()), readingAt);
    EXPECT_FALSE(controller->pendingReadingAnchor.has_value());
}

TEST_F(RouteWithSourceEditor, ANavigationUnderTheVisualEditorFallsBackToTheSourceEditor)
{
    const QString text = QStringLiteral("one two three\n");
    const auto navigate = [&](DocumentTextRange range) {
        request = TextSelectionRequest::make(range, false);
        fields.selectionRequest = request;
        // This callback outlives the call to navigate inside fields, so it captures just the
        // fixture and reads document, selection and request at the time it is asked.
        fields.readCommittedContent = [this]() -> std::optional<CommittedContent> {
            return CommittedContent{document(), tab().editingState.session.selection,
                                    request ? std::optional(request->id) : std::nullopt, std::nullopt, std::nullopt};
        };
        editor->updateView(fields);
    };

    // The document moves on between the review and its completion: the tab stays in the visual editor.
    open(text);
    ASSERT_TRUE(showVisual());
    w.status().setStatusMessage(QString());
    // Offset 4 with length 3 is "two".
    navigate({4, 3});
    const MarkdownVisualOwnerRead read = w.editorRoutes().visualOwnerRead(id);
    // A selection made from the visual side at the revision just read, after the navigation was
    // accepted but before the runner completes it. That is the change which makes the waiting
    // fallback give up.
    w.editorRoutes().selectVisualSource({1, 0}, id, read.revision);
    // Runs the work queued for the next turn without letting any time pass.
    w.runner.advance(0);
    EXPECT_EQ(controller->effectiveRoute(), Route::visual);
    EXPECT_TRUE(visual->inputOn);
    EXPECT_EQ(visual->detachCount, 0);
    EXPECT_EQ(w.status().statusMessage(), status("editor.content.unconfirmed"));

    // The same navigation on a new tab with nothing in between, so the waiting fallback goes
    // through and shows the source editor.
    open(text);
    ASSERT_TRUE(showVisual());
    w.status().setStatusMessage(QString());
    navigate({4, 3});
    EXPECT_EQ(controller->effectiveRoute(), Route::visual) << "the fallback waits for the next turn";
    w.runner.advance(0);
    EXPECT_EQ(controller->effectiveRoute(), Route::source);
    EXPECT_EQ(w.status().statusMessage(), status("editor.navigation.sourceFallback"));
    EXPECT_EQ(visual->detachCount, 1);
    EXPECT_TRUE(sourceInputOn());
}

} // namespace
} // namespace lumaroo
