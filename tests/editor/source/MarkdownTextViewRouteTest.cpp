/*
 * Checks how the source editor's coordinator works with a controller that switches between a
 * source and a visual route: attaching, teardown, pending input, owner reads, input on and off,
 * and navigation. RoutedEditor hands a FakeRouteController to the editor through its fields, and
 * the fake counts the calls it gets and collects reported failures. The navigation tests turn
 * input off and set the visual route first, then call update() to hand over a request, and advance
 * the runner by 0 to let the deferred completion run.
 */
#include "editor/source/MarkdownTextView.h"

#include "editor/source/SourceEditorHarness.h"
#include "workspace/visual/MacEditorRouteController.h"

#include <QLineEdit>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::SourceEditorHarness;

// Two flags steer the answers: refusesReview makes a review throw, and completes decides whether a
// completion succeeds and switches the route.
class FakeRouteController final : public MacEditorRouteController {
public:
    int reviews = 0;
    int completions = 0;
    bool completes = true;
    bool refusesReview = false;
    QList<MacEditorRouteError> failures;

    FakeRouteController()
    {
        // The callback captures this, so the fake has to stay at one address; RoutedEditor keeps
        // it behind a shared_ptr.
        reportFailure = [this](const MacEditorRouteError& error) { failures.append(error); };
    }

    SourceNavigationReview routeMakeSourceNavigationReview() override
    {
        // Counted before the throw, so a refused review counts too.
        ++reviews;
        if (refusesReview)
            throw MacEditorRouteError(MacEditorRouteError::Case::unavailable);
        return SourceNavigationReview{QUuid::createUuid(), {}, {}};
    }

    bool routeCompleteSourceNavigation(const SourceNavigationReview&) override
    {
        ++completions;
        // The route changes before the return, so a caller that looks after a successful
        // completion already sees the source route.
        if (completes)
            setEffectiveRoute(MacExperimentalEditorRoute::source);
        return completes;
    }

    std::optional<SourceRegistration> routeSourceRegistration() override { return std::nullopt; }
};

struct RoutedEditor {
    explicit RoutedEditor(const QString& text)
        : controller(std::make_shared<FakeRouteController>()),
          editor(text, QSize(600, 400), [this](MarkdownTextView::Fields& fields) {
              // The controller takes over the document id from the fields before the editor gets
              // it, so both mean the same document.
              controller->documentID = fields.documentID;
              fields.experimentalRouteController = controller;
          })
    {
    }

    void update()
    {
        editor.update([this](MarkdownTextView::Fields& fields) { fields.experimentalRouteController = controller; });
    }

    // Declared before the editor because members are built in this order: the editor's setup
    // lambda already reads the controller.
    std::shared_ptr<FakeRouteController> controller;
    SourceEditorHarness editor;
};

// Sets the document id, source and selection; the remaining members keep their defaults.
MarkdownVisualOwnerRead ownerRead(const QUuid& documentID, const QString& source, DocumentTextRange selection)
{
    MarkdownVisualOwnerRead read;
    read.revision.documentID = documentID;
    read.source = source;
    read.selection = selection;
    return read;
}

TEST(MarkdownTextViewRoute, TheEditorAttachesAsTheSourceSurfaceAndRetiresTheRouteOnTeardown)
{
    RoutedEditor routed(QStringLiteral("text"));
    // The controller holds the coordinator weakly: lock() finds it while attached, and expired()
    // below shows that teardown let go of it.
    EXPECT_EQ(routed.controller->source.lock(), routed.editor.editor->coordinator());
    EXPECT_TRUE(routed.editor.coordinator().routeInputEnabled);
    routed.editor.editor->dismantle();
    EXPECT_TRUE(routed.controller->isInvalidated());
    EXPECT_TRUE(routed.controller->source.expired());
}

TEST(MarkdownTextViewRoute, PendingInputIsReportedOnlyWhileTheOwnerHasNotAcknowledgedIt)
{
    RoutedEditor routed(QStringLiteral("text"));
    MarkdownTextView::Coordinator& coordinator = routed.editor.coordinator();
    EXPECT_FALSE(coordinator.pendingInputSnapshot().has_value());
    routed.editor.view().setSelectedRange(TextRange{4, 0});
    routed.editor.type(QStringLiteral("s"));
    const std::optional<MarkdownEditorContentSnapshot> pending = coordinator.pendingInputSnapshot();
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->text, QStringLiteral("texts"));
    EXPECT_TRUE(pending->hasPendingChanges);
    // 0.55 s is the commit pause for a short text; after it the owner has the typed text and
    // nothing is pending.
    routed.editor.runner.advance(0.55);
    EXPECT_FALSE(coordinator.pendingInputSnapshot().has_value());
}

TEST(MarkdownTextViewRoute, InstallingAnOwnerReadRequiresTheEditorToHoldExactlyTheOwnersText)
{
    RoutedEditor routed(QStringLiteral("text"));
    MarkdownTextView::Coordinator& coordinator = routed.editor.coordinator();
    const QUuid documentID = routed.editor.workspace.documentID;
    try {
        // A differing text has to throw; FAIL() is reached when the call returns normally.
        coordinator.installOwnerRead(ownerRead(documentID, QStringLiteral("other"), {0, 0}));
        FAIL() << "installed a differing owner read";
    } catch (const MacEditorRouteError& error) {
        EXPECT_EQ(error.errorCase(), MacEditorRouteError::Case::unconfirmedInput);
    }
    EXPECT_EQ(routed.editor.view().rawText(), QStringLiteral("text"));
    // The same text is accepted, and the owner's selection, two units from 1, is applied.
    coordinator.installOwnerRead(ownerRead(documentID, QStringLiteral("text"), {1, 2}));
    EXPECT_EQ(routed.editor.view().selectedRange(), (TextRange{1, 2}));
}

TEST(MarkdownTextViewRoute, InputOffMakesTheViewReadOnlyAndFocusEditorDoesNothing)
{
    RoutedEditor routed(QStringLiteral("text"));
    // Another widget takes the focus first; otherwise the view could hold it already and the check
    // after focusEditor() would prove nothing.
    QLineEdit other(&routed.editor.window);
    other.show();
    other.setFocus();
    routed.editor.coordinator().setRouteInputEnabled(false);
    EXPECT_TRUE(routed.editor.view().isReadOnly());
    routed.editor.coordinator().focusEditor();
    EXPECT_NE(routed.editor.window.focusWidget(), &routed.editor.view());
    routed.editor.coordinator().setRouteInputEnabled(true);
    routed.editor.coordinator().focusEditor();
    EXPECT_EQ(routed.editor.window.focusWidget(), &routed.editor.view());
}

TEST(MarkdownTextViewRoute, ANavigationWhileTheVisualRouteIsShownAsksForOneReviewAndCompletesNextTurn)
{
    RoutedEditor routed(QStringLiteral("one two three"));
    routed.editor.coordinator().setRouteInputEnabled(false);
    routed.controller->setEffectiveRoute(MacExperimentalEditorRoute::visual);
    routed.editor.workspace.selectionRequest = TextSelectionRequest::make(DocumentTextRange{4, 3}, false);
    routed.update();
    // The second update hands over the same request id, which must not lead to a second review.
    routed.update();
    EXPECT_EQ(routed.controller->reviews, 1);
    EXPECT_EQ(routed.controller->completions, 0);
    routed.editor.runner.advance(0);
    EXPECT_EQ(routed.controller->completions, 1);
    // The route is the source route now: the selection request is adopted, not applied again.
    EXPECT_EQ(routed.editor.coordinator().lastSelectionRequestID, routed.editor.workspace.selectionRequest->id);
    EXPECT_TRUE(routed.controller->failures.isEmpty());
}

TEST(MarkdownTextViewRoute, AnOwnerChangeBeforeTheCompletionRejectsTheRequestForGood)
{
    RoutedEditor routed(QStringLiteral("one two three"));
    routed.editor.coordinator().setRouteInputEnabled(false);
    routed.controller->setEffectiveRoute(MacExperimentalEditorRoute::visual);
    routed.editor.workspace.revealRequest = TextRevealRequest{QUuid::createUuid(), DocumentTextRange{4, 0}};
    routed.update();
    // The text changes between the review and its completion, so the completion finds another
    // owner state and reports ownerChanged without completing.
    routed.editor.workspace.text = QStringLiteral("one two three four");
    routed.editor.runner.advance(0);
    ASSERT_EQ(routed.controller->failures.size(), 1);
    EXPECT_EQ(routed.controller->failures.constFirst().errorCase(), MacEditorRouteError::Case::ownerChanged);
    EXPECT_TRUE(routed.editor.coordinator().rejectedNavigationIDs.contains(routed.editor.workspace.revealRequest->id));
    EXPECT_EQ(routed.controller->completions, 0);
    // The rejected id is remembered: the same reveal handed over again makes neither a second
    // review nor a second failure.
    routed.update();
    routed.editor.runner.advance(0);
    EXPECT_EQ(routed.controller->reviews, 1);
    EXPECT_EQ(routed.controller->failures.size(), 1);
}

TEST(MarkdownTextViewRoute, ARefusedReviewStillCompletesAndRejectsTheIDs)
{
    RoutedEditor routed(QStringLiteral("text"));
    routed.editor.coordinator().setRouteInputEnabled(false);
    routed.controller->setEffectiveRoute(MacExperimentalEditorRoute::visual);
    // The review throws inside update(); the coordinator has to catch that and reject the
    // request's id.
    routed.controller->refusesReview = true;
    routed.editor.workspace.selectionRequest = TextSelectionRequest::make(DocumentTextRange{1, 0}, false);
    routed.update();
    routed.editor.runner.advance(0);
    EXPECT_TRUE(
        routed.editor.coordinator().rejectedNavigationIDs.contains(routed.editor.workspace.selectionRequest->id));
    // Once the workspace drops the request, its id is forgotten.
    routed.editor.workspace.selectionRequest.reset();
    routed.update();
    EXPECT_TRUE(routed.editor.coordinator().rejectedNavigationIDs.isEmpty());
}

TEST(MarkdownTextViewRoute, TheReadingAnchorIsTheFirstVisibleLine)
{
    RoutedEditor routed(test::numberedLines(300));
    MarkdownTextView::Coordinator& coordinator = routed.editor.coordinator();
    EXPECT_EQ(coordinator.readingAnchor(), 0);
    coordinator.holdReadingPosition(test::lineStart(routed.editor.workspace.text, 120));
    EXPECT_EQ(coordinator.readingAnchor(), test::lineStart(routed.editor.workspace.text, 120));
}

} // namespace
} // namespace lumaroo
