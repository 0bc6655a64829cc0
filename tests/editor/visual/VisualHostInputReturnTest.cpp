/*
 * Checks that text the document refused to take from the visual editor ends up in a stored
 * recovery record, while the tab returns to the source editor with the document's own text. The
 * fixture provokes the refusal by blocking commits around a single keystroke and then turns the
 * event loop until the resulting persistence run is over. One test restores the input while its
 * host is still mounted, through the live provider; the other closes the host first and goes
 * through the detached reviews.
 */
#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "editor/source/MarkdownTextView.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/MacWorkspaceVisualHost.h"
#include "editor/visual/RefusingOwnerEndpoint.h"
#include "editor/visual/VisualHostFixture.h"
#include "platform/localization/Localization.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/recovery/MacLiveProjectedInputReview.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/visual/MacWorkspaceVisualOwnerEndpoint.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using BoundaryError = MarkdownEditorContentBoundaryError;

// A tab in the visual editor holding "X" typed after "Hello" that the document refused, and the persistence run
// that this refusal starts, finished.
struct UnconfirmedVisualInput : VisualHostFixture {
    std::shared_ptr<test::RefusingOwnerEndpoint> refusing;

    UnconfirmedVisualInput() : VisualHostFixture(QStringLiteral("Hello world\n"))
    {
        // The endpoint is put in place before switchToVisual, because the host built there has to
        // read and write the document through it.
        refusing = std::make_shared<test::RefusingOwnerEndpoint>(ownerComponents(), documentID);
        owner = refusing;
        switchToVisual();
        EXPECT_EQ(route->effectiveRoute(), MacExperimentalEditorRoute::visual);
        // Commits are blocked for this one key. The caret at 5 stands right after "Hello", so the
        // view shows "HelloX world" while the document keeps "Hello world"; commits pass again
        // before settle, so later steps meet no refusal.
        refusing->refusesCommits = true;
        host->textView()->setSelectedRange(TextRange{5, 0});
        QTest::sendKeyEvent(QTest::Click, host->textView(), Qt::Key_unknown, QStringLiteral("X"), Qt::NoModifier);
        refusing->refusesCommits = false;
        settle();
    }

    // Lets the persistence run the refusal asked for start and end.
    void settle()
    {
        // Work hops between this thread and the pool: the first processEvents lets queued work
        // start, waitForDone finishes the pool's part, the second delivers the result. These
        // rounds come first because a run that is still queued may have no task yet, and the loop
        // below would then end at once.
        for (int round = 0; round < 4; ++round) {
            QApplication::processEvents();
            QThreadPool::globalInstance()->waitForDone();
            QApplication::processEvents();
        }
        while (w.projectedRecovery().projectedPersistenceTask()) {
            QThreadPool::globalInstance()->waitForDone();
            QApplication::processEvents();
        }
    }
    std::optional<QString> message() const { return w.launchRestore().projectedRecoveryMessage(); }
    QStringList storedDisplays() const
    {
        QStringList displays;
        for (const auto& record : w.launchRestore().projectedRecoveryStore()->inventory().records)
            displays.append(record.payload.displayText);
        return displays;
    }
};

TEST(VisualHostInputReturn, ALiveEditorGoesBackToTheSourceWithItsInputInARecord)
{
    UnconfirmedVisualInput f;
    ASSERT_EQ(f.host->textView()->rawText(), QStringLiteral("HelloX world\n"));
    ASSERT_EQ(f.w.launchRestore().retainedProjectedInputs().size(), 1);
    ASSERT_TRUE(f.host->coordinator().providerID());

    // The provider ID names the mounted editor whose input is reviewed; the assertion above guards
    // the dereference.
    const std::optional<MacLiveProjectedInputReview> review =
        f.w.projectedRecovery().makeLiveProjectedInputReview(*f.host->coordinator().providerID());
    ASSERT_TRUE(review);
    EXPECT_EQ(review->retainedIDs.size(), 1);
    EXPECT_TRUE(QCoro::waitFor(f.w.projectedRecovery().restoreLiveProjectedInput(*review)));
    EXPECT_EQ(f.message(), localizedString(QStringLiteral("visual.recovery.message11")));

    EXPECT_EQ(f.route->effectiveRoute(), MacExperimentalEditorRoute::source);
    EXPECT_EQ(f.source->textView().rawText(), QStringLiteral("Hello world\n"));
    EXPECT_EQ(f.documentText(), QStringLiteral("Hello world\n"));
    EXPECT_TRUE(f.w.editorContent().liveProjectedInputSnapshots().isEmpty());
    EXPECT_TRUE(f.w.launchRestore().retainedProjectedInputs().isEmpty());
    // The refusal's persistence run has already stored this display, so the whole list is
    // compared: a second record made by the restore would fail here.
    EXPECT_EQ(f.storedDisplays(), QStringList{QStringLiteral("HelloX world\n")}) << "one record, found again";
    EXPECT_TRUE(f.w.editorContent().confirmEditorContent(f.documentID, false));
}

TEST(VisualHostInputReturn, InputALeavingEditorLeftBehindIsSavedAndTheSourceEditorTakesTheTab)
{
    UnconfirmedVisualInput f;
    // Once the host is gone, the input is looked up among the detached reviews. Settling again
    // lets work queued by the teardown finish before they are read.
    f.closeHost();
    f.settle();
    const QList<MarkdownEditorContentBoundary::DetachedInputReview> reviews =
        f.w.projectedRecovery().detachedProjectedInputReviews();
    ASSERT_EQ(reviews.size(), 1);

    EXPECT_TRUE(QCoro::waitFor(f.w.projectedRecovery().restoreDetachedProjectedInput(reviews.front())));
    EXPECT_EQ(f.message(), localizedString(QStringLiteral("visual.recovery.message14")));
    EXPECT_TRUE(f.w.projectedRecovery().detachedProjectedInputReviews().isEmpty());
    EXPECT_EQ(f.route->effectiveRoute(), MacExperimentalEditorRoute::source);
    EXPECT_EQ(f.source->textView().rawText(), QStringLiteral("Hello world\n"));
    // Asks just that the input is among the records, leaving open how many the closing and the
    // restore wrote.
    EXPECT_TRUE(f.storedDisplays().contains(QStringLiteral("HelloX world\n")));
    EXPECT_TRUE(f.w.editorContent().confirmEditorContent(f.documentID, false));
}

} // namespace
} // namespace lumaroo
