/*
 * Tests how a source editor surface joins and leaves a route controller through
 * attachSourceSurface() and detachSourceSurface(). Attaching decides two things separately:
 * whether the surface becomes the controller's source, and whether it may take input. Detaching
 * the current source first hands over unconfirmed input and then invalidates the controller, while
 * detaching another surface changes nothing. FakeSurface records the calls it gets, and
 * FakeRouteController returns whatever pending registration a test sets.
 */
#include "editor/source/SourceSurfaceAttachment.h"

#include "editor/source/MarkdownNSTextView.h"
#include "platform/time/Clock.h"
#include "workspace/visual/MacEditorRouteController.h"

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {
namespace {

// An editor surface that records what the route asks of it; with a view, it switches that view's input as the
// source editor's coordinator does.
class FakeSurface final : public MacEditorRouteSurface {
public:
    // Without a view the surface only records; the view is not owned and must outlive the surface.
    explicit FakeSurface(MarkdownNSTextView* view = nullptr) : m_view(view) {}

    // Empty until the route first switches input, so a test can tell "switched off" from "never
    // told".
    std::optional<bool> inputEnabled;
    int detaches = 0;

    std::optional<MarkdownEditorContentBoundary::Registration> contentRegistration() const override { return {}; }
    std::optional<MarkdownEditorContentSnapshot> pendingInputSnapshot() override { return {}; }
    MarkdownEditorContentSnapshot confirmedSnapshot() override { return {}; }
    void installOwnerRead(const MarkdownVisualOwnerRead&) override {}
    void setRouteInputEnabled(bool enabled) override
    {
        inputEnabled = enabled;
        if (m_view)
            m_view->setAcceptsRouteInput(enabled);
    }
    void focusEditor() override {}
    void detachFromContentBoundary() override { ++detaches; }
    std::optional<qint64> readingAnchor() const override { return {}; }
    void holdReadingPosition(qint64) override {}

private:
    MarkdownNSTextView* m_view;
};

class FakeRouteController final : public MacEditorRouteController {
public:
    std::optional<SourceRegistration> pending;
    std::function<void()> onSourceRegistration;

    SourceNavigationReview routeMakeSourceNavigationReview() override
    {
        // These tests never review a navigation, so a call that reaches this point should show up
        // as an exception.
        throw MacEditorRouteError(MacEditorRouteError::Case::unavailable);
    }
    bool routeCompleteSourceNavigation(const SourceNavigationReview&) override { return false; }
    std::optional<SourceRegistration> routeSourceRegistration() override { return pending; }
};

class SourceSurfaceAttachmentTest : public ::testing::Test {
protected:
    // Attaching compares this id with the one passed in; without the match the fixture's surface
    // would get no input.
    void SetUp() override { controller.documentID = documentID; }

    QUuid documentID = QUuid::createUuid();
    FakeRouteController controller;
    std::shared_ptr<FakeSurface> surface = std::make_shared<FakeSurface>();
};

TEST_F(SourceSurfaceAttachmentTest, InputIsOnOnlyForALiveSourceRouteWithoutAVisualEditor)
{
    struct Case {
        const char* name;
        std::function<void(FakeRouteController&)> arrange;
        // Kept apart from input, because a surface can be the source and still have its input off
        // while the visual editor is in charge.
        bool becomesSource;
        bool input;
    };
    // Held by the test because the controller keeps its source only weakly; if this surface died,
    // the last case would no longer have a live source.
    const auto otherSource = std::make_shared<FakeSurface>();
    const QList<Case> cases = {
        {"source route", [](FakeRouteController&) {}, true, true},
        {"visual route", [](FakeRouteController& c) { c.setEffectiveRoute(MacExperimentalEditorRoute::visual); }, true,
         false},
        {"visual editor mounted", [](FakeRouteController& c) { c.setVisualMountID(QUuid::createUuid()); }, true, false},
        {"invalidated", [](FakeRouteController& c) { c.setInvalidated(true); }, false, false},
        {"another document", [](FakeRouteController& c) { c.documentID = QUuid::createUuid(); }, false, false},
        {"a live source already", [&](FakeRouteController& c) { c.source = otherSource; }, false, false},
    };
    for (const Case& c : cases) {
        // A new controller for each case, since a route that was invalidated stays so and would
        // spoil the cases after it.
        FakeRouteController route;
        route.documentID = documentID;
        c.arrange(route);
        const auto fresh = std::make_shared<FakeSurface>();
        attachSourceSurface(fresh, documentID, route);
        // Comparing the optional with a bool also fails when input was never switched, so a false
        // here means the surface was told so.
        EXPECT_EQ(fresh->inputEnabled, c.input) << c.name;
        EXPECT_EQ(route.source.lock() == fresh, c.becomesSource) << c.name;
    }
}

TEST_F(SourceSurfaceAttachmentTest, TheTextViewOfAnEditorMadeOnTheVisualRouteTakesNoInput)
{
    ManualClock clock;
    MarkdownNSTextView view(clock);
    controller.setEffectiveRoute(MacExperimentalEditorRoute::visual);
    // The test keeps no reference to this surface; what it checks is the lasting effect on the
    // view.
    attachSourceSurface(std::make_shared<FakeSurface>(&view), documentID, controller);
    EXPECT_TRUE(view.isReadOnly());
    // A read-only view could still allow selecting by mouse or keyboard, so the interaction flags
    // have to be empty as well.
    EXPECT_EQ(view.textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_FALSE(view.acceptsRouteInput());
}

TEST_F(SourceSurfaceAttachmentTest, DetachingTheSourceHandsOverItsInputThenRetiresTheRoute)
{
    const auto visual = std::make_shared<FakeSurface>();
    attachSourceSurface(surface, documentID, controller);
    // Set by hand after attaching, so that detaching has a visual surface to switch off and
    // release.
    controller.visual = visual;
    controller.preparedRevision = MarkdownWorkspaceEditingState::EditorRevision{documentID, 3, {}, {}};
    controller.pendingReadingAnchor = 40;
    MarkdownEditorContentSnapshot typed;
    typed.documentID = documentID;
    typed.text = "typed, not confirmed";
    const MarkdownEditorContentBoundary::Registration registration{QUuid::createUuid(), documentID};
    // Stands for text typed in the source editor that the owner has not confirmed yet; the detach
    // has to pass it on, or it would be lost.
    controller.pending = MacEditorRouteController::SourceRegistration{registration, typed};
    QList<std::pair<QString, bool>> retained;
    // Records whether the controller was already invalidated at the time of the call, which is how
    // the test proves the order of the steps.
    controller.retainSourceRecovery = [&](const MarkdownEditorContentBoundary::Registration& r,
                                          const MarkdownEditorContentSnapshot& s) {
        EXPECT_EQ(r, registration);
        retained.append({s.text, controller.isInvalidated()});
    };

    detachSourceSurface(*surface, controller);

    // Exactly one hand-over with the typed text, and the false shows that it happened while the
    // route was still valid.
    EXPECT_EQ(retained, (QList<std::pair<QString, bool>>{{"typed, not confirmed", false}}));
    EXPECT_TRUE(controller.isInvalidated());
    EXPECT_EQ(surface->inputEnabled, false);
    EXPECT_EQ(visual->inputEnabled, false);
    EXPECT_EQ(visual->detaches, 1);
    // The test still holds both surfaces, so an expired pointer means the controller let go of
    // them, not that they died.
    EXPECT_TRUE(controller.source.expired());
    EXPECT_TRUE(controller.visual.expired());
    EXPECT_FALSE(controller.preparedRevision.has_value());
    EXPECT_FALSE(controller.pendingReadingAnchor.has_value());

    // Retired for good: a later editor for the same controller gets no input.
    const auto later = std::make_shared<FakeSurface>();
    attachSourceSurface(later, documentID, controller);
    EXPECT_EQ(later->inputEnabled, false);
    EXPECT_TRUE(controller.source.expired());
}

TEST_F(SourceSurfaceAttachmentTest, DetachingAnEditorThatIsNotTheSourceChangesNothing)
{
    attachSourceSurface(surface, documentID, controller);
    // The first surface is still alive and attached, so this one does not become the source.
    const auto second = std::make_shared<FakeSurface>();
    attachSourceSurface(second, documentID, controller);
    int retained = 0;
    controller.retainSourceRecovery = [&](const auto&, const auto&) { ++retained; };
    // With input pending and a callback set, a detach that took the second surface for the source
    // would raise the count.
    controller.pending = MacEditorRouteController::SourceRegistration{};
    controller.pendingReadingAnchor = 7;

    detachSourceSurface(*second, controller);

    EXPECT_EQ(retained, 0);
    EXPECT_FALSE(controller.isInvalidated());
    // The first surface keeps its place, its input and the reading anchor, so closing a surplus
    // editor does not disturb the one in use.
    EXPECT_EQ(controller.source.lock(), surface);
    EXPECT_EQ(surface->inputEnabled, true);
    EXPECT_EQ(controller.pendingReadingAnchor, 7);
}

} // namespace
} // namespace lumaroo
