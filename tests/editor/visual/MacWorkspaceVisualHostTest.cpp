/*
 * Exercises the life of a visual editor host against a real workspace: prepared route, built host,
 * mount, typing, and detach or failure. Asking the route for the visual editor only yields a mount
 * ID; a host built with that ID stays read-only until the next event turn, when the route either
 * switches to it or keeps the source editor. Calls to processEvents() therefore mark the point
 * where a mount takes effect, and checks before and after it are deliberately different. Other
 * tests cover how selections map between the source and a display that hides Markdown markers, and
 * which edits, errors and settings pass through a mounted host.
 */
#include "editor/visual/MacWorkspaceVisualHost.h"

#include "editor/source/MarkdownTextView.h"
#include "editor/source/MarkdownTextViewCoordinator.h"
#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/VisualHostFixture.h"
#include "editor/visual/images/MacVisualImageQuickLook.h"
#include "images/ImageTestFiles.h"
#include "platform/localization/Localization.h"
#include "support/TemporaryDirectory.h"
#include "workspace/commands/WorkspaceFormatting.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/editing/WorkspaceFormattedEdits.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/MacEditorRouteController.h"
#include "workspace/visual/MacWorkspaceVisualOwnerEndpoint.h"
#include "workspace/visual/MarkdownVisualEditorContentParticipant.h"

#include <QApplication>
#include <QFile>
#include <QInputMethodEvent>
#include <QPointer>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <limits>

namespace lumaroo {
namespace {

using Route = MacExperimentalEditorRoute;
using RouteCase = MacEditorRouteError::Case;

// Sends one key event per UTF-16 unit straight to the given widget, so it reaches an editor that
// has no focus yet. The character travels as the event's text, which leaves the key code
// unimportant. A character made of two units would arrive in halves, so keep to simple text.
void typeText(QWidget& view, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

TEST(MacWorkspaceVisualHost, TheHostTakesInputOnlyOnceTheRouteHasSwitchedAndThenCommitsTyping)
{
    VisualHostFixture f(QStringLiteral("Hello world\n"));
    // The transition only prepares the switch and hands out the mount ID that the host needs; the
    // source editor stays the effective route until the host has mounted.
    ASSERT_TRUE(f.route->routeTransition(Route::visual));
    MacWorkspaceVisualHost& host = f.makeHost(f.inputs(*f.route->visualMountID()));
    MacWorkspaceVisualHostCoordinator& coordinator = host.coordinator();
    ASSERT_NE(host.textView(), nullptr);
    EXPECT_EQ(host.textView()->rawText(), QStringLiteral("Hello world\n"));
    EXPECT_EQ(host.textView()->parentWidget(), &host);
    EXPECT_TRUE(coordinator.contentRegistration().has_value());

    // Built but not mounted: nothing reaches the document, undo included.
    EXPECT_EQ(f.route->effectiveRoute(), Route::source);
    EXPECT_FALSE(coordinator.surface()->routeInputEnabled);
    EXPECT_TRUE(host.textView()->isReadOnly());
    EXPECT_FALSE(coordinator.surface()->canUndo());
    // The handler is called directly, although canUndo() is false, to show that the handler itself
    // refuses and does not rely on a disabled command.
    coordinator.surface()->onUndo();
    EXPECT_EQ(f.undos, 0);
    host.textView()->setSelectedRange(TextRange{5, 0});
    typeText(*host.textView(), QStringLiteral("X"));
    EXPECT_EQ(f.documentText(), QStringLiteral("Hello world\n"));
    EXPECT_EQ(host.textView()->rawText(), QStringLiteral("Hello world\n"));

    QApplication::processEvents();
    EXPECT_EQ(f.route->effectiveRoute(), Route::visual);
    // The route holds the coordinator weakly, so it must be locked to compare it with the one the
    // host owns.
    EXPECT_EQ(f.route->visual.lock(), host.sharedCoordinator());
    EXPECT_TRUE(coordinator.surface()->routeInputEnabled);
    EXPECT_FALSE(host.textView()->isReadOnly());
    EXPECT_TRUE(coordinator.acceptsVisualCommands());
    EXPECT_EQ(QApplication::focusWidget(), host.textView());
    EXPECT_FALSE(f.sourceTakesInput());
    EXPECT_TRUE(f.failures.isEmpty());

    host.textView()->setSelectedRange(TextRange{5, 0});
    // Five characters at offset 5 turn "Hello world" into "Hello, big world". The view, the
    // document and the source editor behind it must all agree afterwards.
    typeText(*host.textView(), QStringLiteral(", big"));
    EXPECT_EQ(f.hostErrors, QStringList());
    EXPECT_EQ(host.textView()->rawText(), QStringLiteral("Hello, big world\n"));
    EXPECT_EQ(f.documentText(), QStringLiteral("Hello, big world\n"));
    EXPECT_EQ(f.source->textView().rawText(), QStringLiteral("Hello, big world\n"));
    EXPECT_GT(f.activity, 0);
    EXPECT_TRUE(f.hostErrors.isEmpty());

    // Undo goes to the document's history once the editor takes input.
    EXPECT_TRUE(coordinator.surface()->canUndo());
    // How many undo steps the typing makes is left open, so the loop runs until nothing is left to
    // undo. The limit of ten ends the test if canUndo() stays true.
    for (int step = 0; step < 10 && coordinator.surface()->canUndo(); ++step)
        coordinator.surface()->onUndo();
    EXPECT_GE(f.undos, 1);
    EXPECT_EQ(f.documentText(), QStringLiteral("Hello world\n"));
    EXPECT_EQ(host.textView()->rawText(), QStringLiteral("Hello world\n"));
}

TEST(MacWorkspaceVisualHost, AReadOfAnotherDocumentFailsTheMountOneTurnLater)
{
    VisualHostFixture f(QStringLiteral("First\n"));
    const QUuid other = f.openTab(QStringLiteral("Other\n"));
    // The first document is made active again, so that the endpoint below is the only part that
    // points at another one.
    f.w.tabs().setActiveSessionID(f.documentID);
    ASSERT_TRUE(f.route->routeTransition(Route::visual));
    MacWorkspaceVisualHost::Inputs inputs = f.inputs(*f.route->visualMountID());
    // The inputs still name the first document while their endpoint reads the second. This
    // mismatch makes creation fail.
    inputs.owner = std::make_shared<MacWorkspaceVisualOwnerEndpoint>(f.ownerComponents(), other);
    MacWorkspaceVisualHost& host = f.makeHost(inputs);

    // A failed creation leaves a host without a text view, but its coordinator still exists and
    // keeps the error. Code that handles a new host must allow for the null view.
    EXPECT_EQ(host.textView(), nullptr);
    EXPECT_TRUE(host.coordinator().creationError());
    EXPECT_FALSE(host.coordinator().contentRegistration().has_value());
    EXPECT_TRUE(f.route->visualMountID().has_value()) << "the route hears of it only a turn later";
    EXPECT_TRUE(f.failures.isEmpty());

    QApplication::processEvents();
    ASSERT_EQ(f.failures.size(), 1);
    EXPECT_EQ(f.failures.first().errorCase(), RouteCase::ownerChanged);
    EXPECT_FALSE(f.route->visualMountID().has_value());
    EXPECT_EQ(f.route->effectiveRoute(), Route::source);
    EXPECT_TRUE(f.sourceTakesInput());
    EXPECT_EQ(f.w.status().statusMessage(), localizedString(QStringLiteral("editor.content.unconfirmed")));
}

TEST(MacWorkspaceVisualHost, AStaleMountDetachesItselfAndLeavesTheRouteAsItWas)
{
    VisualHostFixture f(QStringLiteral("Text\n"));
    ASSERT_TRUE(f.route->routeTransition(Route::visual));
    const QUuid mountID = *f.route->visualMountID();
    // A random ID stands for a host built for a mount the route no longer expects. Creation itself
    // succeeds; the mismatch only shows when the mount step runs.
    MacWorkspaceVisualHost& stale = f.makeHost(f.inputs(QUuid::createUuid()));
    QApplication::processEvents();

    EXPECT_TRUE(stale.coordinator().didDetach());
    EXPECT_FALSE(stale.coordinator().contentRegistration().has_value());
    EXPECT_TRUE(stale.textView()->isReadOnly());
    // A stale host must not use up the pending mount or report a failure, or the rightful host
    // could no longer complete it.
    EXPECT_EQ(f.route->visualMountID(), mountID);
    EXPECT_EQ(f.route->effectiveRoute(), Route::source);
    EXPECT_FALSE(f.route->isInvalidated());
    EXPECT_TRUE(f.failures.isEmpty());

    // The mount the route is waiting for still completes.
    stale.teardown();
    delete &stale;
    MacWorkspaceVisualHost& current = f.makeHost(f.inputs(mountID));
    QApplication::processEvents();
    EXPECT_EQ(f.route->effectiveRoute(), Route::visual);
    EXPECT_EQ(f.route->visual.lock(), current.sharedCoordinator());
}

TEST(MacWorkspaceVisualHost, AnOwnerEditBeforeTheMountFailsItAndTheSourceEditorKeepsInput)
{
    VisualHostFixture f(QStringLiteral("Hello world\n"));
    ASSERT_TRUE(f.route->routeTransition(Route::visual));
    const QUuid mountID = *f.route->visualMountID();
    // The range {0, 5} covers "Hello", so the document becomes "*Hello* world" after the route has
    // prepared for the earlier text.
    f.w.formatting().toggleInlineMarkers(QStringLiteral("*"), QStringLiteral("*"), f.documentText(), {0, 5});
    ASSERT_EQ(f.documentText(), QStringLiteral("*Hello* world\n"));

    MacWorkspaceVisualHost& host = f.makeHost(f.inputs(mountID));
    QApplication::processEvents();
    ASSERT_FALSE(f.failures.isEmpty());
    // The route remembers the revision it prepared for. The document has moved past it, so the
    // mount is refused although the host's own inputs were made after the edit.
    EXPECT_EQ(f.failures.last().errorCase(), RouteCase::ownerChanged);
    EXPECT_TRUE(host.coordinator().didDetach());
    EXPECT_FALSE(f.route->visualMountID().has_value());
    EXPECT_EQ(f.route->effectiveRoute(), Route::source);
    EXPECT_TRUE(f.sourceTakesInput());
    EXPECT_EQ(f.source->textView().rawText(), QStringLiteral("*Hello* world\n"));
    EXPECT_TRUE(f.recoveries.isEmpty());
}

TEST(MacWorkspaceVisualHost, ASelectionEndingInHiddenSyntaxIsNotShown)
{
    VisualHostFixture f(QStringLiteral("Hello **bold** world\n"));
    MacWorkspaceVisualHost& host = f.switchToVisual();
    ASSERT_EQ(f.route->effectiveRoute(), Route::visual);
    MacWorkspaceVisualHostCoordinator& coordinator = host.coordinator();
    host.textView()->setSelectedRange(TextRange{2, 0});

    // Ending between the two asterisks, or inside the closing ones: the display has no such place.
    for (const DocumentTextRange selection : {DocumentTextRange{0, 7}, DocumentTextRange{8, 5}}) {
        // In the source the opening asterisks are at 6 and 7 and the closing ones at 12 and 13.
        // {0, 7} ends at 7 and {8, 5} ends at 13, each between the two characters of a pair.
        MarkdownVisualOwnerRead read = f.ownerRead();
        read.selection = selection;
        // Either exception type is accepted, since the refusal may come from the route's rules or
        // from the projection. What matters is that the call throws instead of rounding the
        // selection to a nearby place.
        try {
            coordinator.installOwnerRead(read);
            ADD_FAILURE() << "showed " << selection.location << "+" << selection.length;
        } catch (const MacEditorRouteError& error) {
            EXPECT_EQ(error.errorCase(), RouteCase::unsupportedSelection);
        } catch (const MarkdownVisualProjection::ProjectionError& error) {
            EXPECT_EQ(error.errorCase(), MarkdownVisualProjection::ProjectionError::Case::crossesSyntaxBoundary);
        }
        // The caret set before the loop is still there, so a refused read leaves the view's
        // selection untouched.
        EXPECT_EQ(host.textView()->selectedRange(), (TextRange{2, 0}));
    }

    // The bold word inside its markers maps exactly.
    MarkdownVisualOwnerRead read = f.ownerRead();
    // Source offset 8 is the "b" of "bold". The two asterisks before it are hidden, so the display
    // offset is 8 - 2 = 6 and the length stays 4.
    read.selection = {8, 4};
    coordinator.installOwnerRead(read);
    EXPECT_EQ(host.textView()->selectedRange(), (TextRange{6, 4}));

    // A read the editor does not show is another owner.
    read.source = QStringLiteral("Hello world\n");
    try {
        coordinator.installOwnerRead(read);
        ADD_FAILURE() << "installed another text's read";
    } catch (const MacEditorRouteError& error) {
        EXPECT_EQ(error.errorCase(), RouteCase::ownerChanged);
    }
}

// An edit made elsewhere keeps the caret's offsets, which can leave it between markers the display hides; the
// visual editor shows it just past them and still reports the caret it was given, so the edit is not refused.
TEST(MacWorkspaceVisualHost, AnEditElsewhereThatLeavesTheCaretInHiddenSyntaxIsTakenAndTypingGoesOn)
{
    VisualHostFixture f(QStringLiteral("Say **bold** here\n"));
    MacWorkspaceVisualHost& host = f.switchToVisual();
    ASSERT_EQ(f.route->effectiveRoute(), Route::visual);
    // After "Oh " is inserted, the opening asterisks are at 7 and 8, so the caret at 8 falls
    // between them. The display has no such offset.
    ASSERT_TRUE(f.w.formattedEdits().applyFormattingReplacement(
        {0, 0}, QStringLiteral("Oh "), DocumentTextRange{8, 0}, false, DocumentEditOrigin::formatting))
        << f.w.status().statusMessage().toStdString();
    EXPECT_EQ(f.documentText(), QStringLiteral("Oh Say **bold** here\n"));
    EXPECT_EQ(host.textView()->rawText(), QStringLiteral("Oh Say bold here\n"));
    EXPECT_EQ(f.route->effectiveRoute(), Route::visual);
    EXPECT_EQ(f.tab().selectedTextRange, (DocumentTextRange{8, 0}));
    EXPECT_TRUE(f.hostErrors.isEmpty()) << f.hostErrors.join(u'|').toStdString();

    // A later flush keeps the document's caret while the view's stays where it was shown.
    EXPECT_TRUE(f.w.editorContent().confirmEditorContent(f.documentID, true));
    // A flush that read the caret back from the view would store 9, the place just past the
    // markers, and move the document's caret without the writer doing anything.
    EXPECT_EQ(f.tab().selectedTextRange, (DocumentTextRange{8, 0}));

    typeText(*host.textView(), QStringLiteral("X"));
    // Typing uses the place that is shown: display offset 7 is source offset 9, so the "X" lands
    // inside the bold text and the markers stay whole.
    EXPECT_EQ(f.documentText(), QStringLiteral("Oh Say **Xbold** here\n"));
    EXPECT_EQ(host.textView()->rawText(), QStringLiteral("Oh Say Xbold here\n"));
    EXPECT_TRUE(f.hostErrors.isEmpty()) << f.hostErrors.join(u'|').toStdString();

    // Once the writer moves the caret, the view's own place is the caret again.
    host.textView()->setSelectedRange(TextRange{0, 0});
    EXPECT_TRUE(f.w.editorContent().confirmEditorContent(f.documentID, true));
    EXPECT_EQ(f.tab().selectedTextRange, (DocumentTextRange{0, 0}));
}

TEST(MacWorkspaceVisualHost, AMountWhoseSelectionEndsInHiddenSyntaxGivesTheTabBackToTheSourceEditor)
{
    VisualHostFixture f(QStringLiteral("Hello **bold** world\n"));
    ASSERT_TRUE(f.route->routeTransition(Route::visual));
    const QUuid mountID = *f.route->visualMountID();
    // The document's selection moved into the syntax after the route prepared for it.
    MacWorkspaceVisualOwnerEndpoint endpoint(f.ownerComponents(), f.documentID);
    // A second endpoint on the same document moves the selection to end at offset 7, between the
    // opening asterisks at 6 and 7.
    const MarkdownVisualOwnerRead moved = endpoint.selectVisualSource({0, 7}, f.ownerRead().revision);
    // The prepared revision is brought up to date so that the mount is not refused as
    // ownerChanged. That leaves the selection as the reason for the failure.
    f.route->preparedRevision = moved.revision;

    MacWorkspaceVisualHost& host = f.makeHost(f.inputs(mountID));
    QApplication::processEvents();
    ASSERT_EQ(f.failures.size(), 1);
    EXPECT_EQ(f.failures.first().errorCase(), RouteCase::unsupportedSelection);
    EXPECT_EQ(f.w.status().statusMessage(), localizedString(QStringLiteral("visual.entry.selectionUnavailable")));
    EXPECT_TRUE(host.coordinator().didDetach());
    EXPECT_EQ(f.route->effectiveRoute(), Route::source);
    EXPECT_FALSE(f.route->visualMountID().has_value());
    EXPECT_TRUE(f.sourceTakesInput());
}

TEST(MacWorkspaceVisualHost, AHostThatNeverMountedDetachesWithoutSpendingTheRoute)
{
    VisualHostFixture f(QStringLiteral("Text\n"));
    ASSERT_TRUE(f.route->routeTransition(Route::visual));
    const QUuid mountID = *f.route->visualMountID();
    MacWorkspaceVisualHost& host = f.makeHost(f.inputs(mountID));
    ASSERT_TRUE(host.coordinator().contentRegistration().has_value());
    // Teardown comes before any event turn, so the mount step is still waiting. The content
    // registration goes at once, but the route keeps its mount ID and another host can use it.
    host.teardown();
    EXPECT_TRUE(host.coordinator().didDetach());
    EXPECT_FALSE(host.coordinator().contentRegistration().has_value());
    EXPECT_FALSE(host.coordinator().providerID().has_value());
    EXPECT_FALSE(f.route->isInvalidated());
    EXPECT_EQ(f.route->visualMountID(), mountID);

    // Its mounted step finds it detached; a host gone before its turn leaves nothing to run either.
    QApplication::processEvents();
    EXPECT_EQ(f.route->effectiveRoute(), Route::source);
    EXPECT_FALSE(f.route->visual.lock());
    delete &host;
    f.makeHost(f.inputs(mountID));
    // This host is destroyed without a teardown and before its turn. The waiting mount step must
    // not touch it when the events run.
    delete f.host.data();
    QApplication::processEvents();
    EXPECT_EQ(f.route->effectiveRoute(), Route::source);
    EXPECT_FALSE(f.route->isInvalidated());
    EXPECT_TRUE(f.failures.isEmpty());
    EXPECT_TRUE(f.recoveries.isEmpty());
}

// Unlike a host that never mounted, a mounted one takes its route with it: the route becomes
// invalid and cannot be used for another mount.
TEST(MacWorkspaceVisualHost, TearingDownTheMountedHostSpendsTheRoute)
{
    VisualHostFixture f(QStringLiteral("Text\n"));
    MacWorkspaceVisualHost& host = f.switchToVisual();
    ASSERT_EQ(f.route->effectiveRoute(), Route::visual);
    host.teardown();
    EXPECT_TRUE(f.route->isInvalidated());
    EXPECT_FALSE(f.route->visual.lock());
    EXPECT_FALSE(f.route->pendingReadingAnchor.has_value());
    // This is an end, not a return to the source editor, so input is not handed back as it is
    // after a failed mount.
    EXPECT_FALSE(f.sourceTakesInput());
    EXPECT_TRUE(host.coordinator().didDetach());
    EXPECT_FALSE(host.coordinator().surface()->routeInputEnabled);
    EXPECT_TRUE(host.textView()->isReadOnly());
    EXPECT_FALSE(host.coordinator().contentRegistration().has_value());
    EXPECT_TRUE(f.recoveries.isEmpty()) << "everything typed was confirmed";
    try {
        host.coordinator().confirmedSnapshot();
        ADD_FAILURE() << "a detached editor answered a snapshot";
    } catch (const MacEditorRouteError& error) {
        EXPECT_EQ(error.errorCase(), RouteCase::unavailable);
    }
    // Input never comes back after detach.
    host.coordinator().setRouteInputEnabled(true);
    // The request to enable input is ignored, so a late call from elsewhere cannot make a detached
    // editor write to the document.
    EXPECT_FALSE(host.coordinator().surface()->routeInputEnabled);
}

TEST(MacWorkspaceVisualHost, DetachClosesTheImageWindowOfItsOwnViewOnly)
{
    test::TemporaryDirectory folder;
    QFile image(folder.filePath(QStringLiteral("picture.png")));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write(ImageTestFiles::pngBytes(30, 20));
    image.close();
    // The trailing slash makes the URL name a folder. Without it, resolving "picture.png" would
    // replace the folder's own name instead of looking inside it.
    const MacVisualImageResourceContext context{QUrl::fromLocalFile(folder.path() + u'/'), {}, 0};
    const MarkdownVisualProjection::Image picture{QString(), QStringLiteral("picture.png"), {}};
    // Declared before the fixture, and so destroyed after it, because the host is given a plain
    // pointer to this object.
    MacVisualImageQuickLook quickLook;

    VisualHostFixture f(QStringLiteral("Text\n"));
    ASSERT_TRUE(f.route->routeTransition(Route::visual));
    MacWorkspaceVisualHost::Inputs inputs = f.inputs(*f.route->visualMountID());
    inputs.imageQuickLook = &quickLook;
    MacWorkspaceVisualHost& host = f.makeHost(inputs);
    QApplication::processEvents();
    auto* otherEditor = new QTextEdit(f.window.get());
    f.layout->addWidget(otherEditor);
    QApplication::processEvents();

    ASSERT_EQ(quickLook.presentImageQuickLook(picture, context, otherEditor),
              MacVisualImageQuickLook::PresentationOutcome(MacVisualImageQuickLook::Presented{}));
    // The open image belongs to the other editor, so this teardown has to compare source views and
    // leave the session alone.
    host.teardown();
    ASSERT_NE(quickLook.activeSession(), nullptr);
    EXPECT_EQ(quickLook.activeSession()->sourceView(), otherEditor);

    // A second detach only ends an image session of its own view.
    ASSERT_EQ(quickLook.presentImageQuickLook(picture, context, host.textView()),
              MacVisualImageQuickLook::PresentationOutcome(MacVisualImageQuickLook::Presented{}));
    // The window may be hidden or deleted when its session ends. The guarded pointer lets the last
    // check accept both.
    QPointer<MacVisualImageWindow> shown = quickLook.activeSession()->window();
    // The coordinator has already detached once. Closing its own image must therefore not be
    // skipped merely because the rest of the detach is done.
    host.coordinator().detachFromBoundary();
    QApplication::processEvents();
    EXPECT_EQ(quickLook.activeSession(), nullptr);
    EXPECT_FALSE(shown && shown->isVisible());
}

TEST(MacWorkspaceVisualHost, AnUpdateHoldsTheFontSizeToWhatTheEditorShowsAndIgnoresAnotherDocument)
{
    VisualHostFixture f(QStringLiteral("Text\n"));
    MacWorkspaceVisualHost& host = f.switchToVisual();
    const QUuid mountID = *f.route->visualMountID();
    struct Case {
        double preferred;
        qreal shown;
    };
    // Sizes are held to 12 through 26: 8 becomes 12, 30 becomes 26 and 20 passes through. Infinity
    // gives 16, not the upper limit, so a value that is not finite is handled apart from the
    // limits.
    for (const Case c : {Case{8, 12}, Case{30, 26}, Case{std::numeric_limits<double>::infinity(), 16}, Case{20, 20}}) {
        f.w.publishing().setEditorFontSize(c.preferred);
        host.update(f.inputs(mountID));
        EXPECT_EQ(host.coordinator().surface()->requestedFontSize(), c.shown) << c.preferred;
    }
    const std::shared_ptr<MarkdownVisualEditorOwnerEndpoint> keptOwner = host.coordinator().ownerEndpoint();

    MacWorkspaceVisualHost::Inputs other = f.inputs(mountID);
    other.documentID = QUuid::createUuid();
    host.update(other);
    // The update for a random document ID is dropped, and the coordinator's parent still names the
    // document it was made for.
    EXPECT_EQ(host.coordinator().parent().documentID, f.documentID);
    // A size chosen while the editor shows reaches it on its own, as a rebuild would bring it.
    f.w.publishing().setEditorFontSize(14);
    EXPECT_EQ(host.coordinator().surface()->requestedFontSize(), 14);
    // Later inputs bring their own endpoint; the editor keeps the one it was made with.
    host.update(f.inputs(mountID));
    // Comparing the pointers shows that the endpoint itself was kept and not replaced by an equal
    // one.
    EXPECT_EQ(host.coordinator().ownerEndpoint(), keptOwner);
}

TEST(MacWorkspaceVisualHost, AnEditTheDisplayCannotMakeSendsTheTabToTheSourceEditor)
{
    VisualHostFixture f(QStringLiteral("Hello **bold** world\n"));
    MacWorkspaceVisualHost& host = f.switchToVisual();
    ASSERT_EQ(f.route->effectiveRoute(), Route::visual);
    // "o b" of the display spans the hidden opening asterisks.
    host.textView()->setSelectedRange(TextRange{4, 3});
    // Display offsets 4 to 6 correspond to "o **b" in the source. Replacing that would remove the
    // opening asterisks and leave the closing pair without a partner.
    typeText(*host.textView(), QStringLiteral("x"));
    // No event turn is run before this check, so the switch back to the source editor has to
    // happen within the key press itself.
    EXPECT_EQ(f.route->effectiveRoute(), Route::source);
    EXPECT_EQ(f.w.status().statusMessage(), localizedString(QStringLiteral("visual.edit.useSource")));
    EXPECT_EQ(f.documentText(), QStringLiteral("Hello **bold** world\n"));
    EXPECT_TRUE(host.coordinator().didDetach());
    EXPECT_TRUE(f.sourceTakesInput());
    EXPECT_TRUE(f.hostErrors.isEmpty());
}

TEST(MacWorkspaceVisualHost, ASurfaceErrorDuringACompositionIsAMessageAndAnyOtherGoesToTheParent)
{
    VisualHostFixture f(QStringLiteral("Text\n"));
    MacWorkspaceVisualHost& host = f.switchToVisual();
    const std::function<void(std::exception_ptr)>& onError = host.coordinator().surface()->onError;
    const auto inputInProgress = std::make_exception_ptr(
        MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::inputInProgress));

    // The same error is sent twice in this test. Without a composition it goes to the parent as an
    // error; with one it becomes a status message and the parent's list does not grow.
    onError(inputInProgress);
    EXPECT_EQ(f.hostErrors.size(), 1) << "no composition: the error is the parent's";
    onError(std::make_exception_ptr(MacEditorRouteError(RouteCase::ownerChanged)));
    EXPECT_EQ(f.hostErrors.size(), 2);

    host.textView()->setSelectedRange(TextRange{4, 0});
    // An input method event with preedit text and no commit string starts a composition. The
    // letters are shown as provisional and are not part of the document.
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QApplication::sendEvent(host.textView(), &preedit);
    ASSERT_TRUE(host.coordinator().participant()->hasComposition());
    onError(inputInProgress);
    EXPECT_EQ(f.hostErrors.size(), 2);
    EXPECT_EQ(f.w.status().statusMessage(), localizedString(QStringLiteral("editor.content.inputInProgress")));

    // Empty preedit text together with a commit string ends the composition. Only the committed
    // "s" is inserted at offset 4, giving "Texts", and the provisional "ni" disappears.
    QInputMethodEvent commit(QString(), {});
    commit.setCommitString(QStringLiteral("s"));
    QApplication::sendEvent(host.textView(), &commit);
    EXPECT_EQ(f.documentText(), QStringLiteral("Texts\n"));
}

TEST(MacWorkspaceVisualHost, TheReadingPositionTravelsAsASourceOffset)
{
    QString text;
    for (int line = 0; line < 200; ++line)
        text += QStringLiteral("Line **%1** of the text\n\n").arg(line);
    // The text has to be long enough to scroll, with enough lines after number 120 for that line
    // to reach the top of the view.
    VisualHostFixture f(text);
    MacWorkspaceVisualHost& host = f.switchToVisual();
    ASSERT_EQ(f.route->effectiveRoute(), Route::visual);
    const qint64 line120 = text.indexOf(QStringLiteral("Line **120**"));
    host.coordinator().holdReadingPosition(line120);
    EXPECT_EQ(host.coordinator().readingAnchor(), line120);
    host.coordinator().holdReadingPosition(0);
    EXPECT_EQ(host.coordinator().readingAnchor(), 0);

    host.teardown();
    // After teardown the answer is empty rather than 0, because 0 is a valid position at the start
    // of the document.
    EXPECT_FALSE(host.coordinator().readingAnchor().has_value());
}

} // namespace
} // namespace lumaroo
