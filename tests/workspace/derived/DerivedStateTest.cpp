/*
 * Checks, over a whole workspace fixture, when the preview page, outline, counts and preflight
 * issues of the active text are computed anew and which results reach the caches. Pauses run on
 * the fixture's runner, which tests advance by hand, while the computations end in real time and
 * report through derivedStateComputationFinished, whose first argument tells whether the result
 * was applied. A spy on that signal therefore has to exist before the refresh it is meant to
 * count, and waitForComputations then runs the event loop up to the expected total. Where a test
 * needs a known starting point without waiting, it calls refreshDerivedStateNow instead.
 */
#include "markdown/publish/MarkdownClipboardPayload.h"
#include "platform/localization/Localization.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace lumaroo {

using MarkdownRenderer::weChatArticleStyle;

namespace {

// Drops whatever tabs were open, so a second call within a test starts over with the new text
// alone. The list is set before the active id, so that the id names a tab already in it.
QUuid openOnly(test::WorkspaceFixture& w, const QString& text)
{
    const DocumentSession tab(text);
    w.tabs().setSessions({tab});
    w.tabs().setActiveSessionID(tab.id);
    return tab.id;
}

// Runs the event loop until `count` computations have ended in all.
void waitForComputations(QSignalSpy& finished, int count)
{
    // The spy counts from its own creation, so the count is a running total: a test that has seen
    // two and starts two more waits for 4. A wait that times out returns false and fails the test
    // rather than hanging it.
    while (finished.count() < count)
        ASSERT_TRUE(finished.wait());
}

// Dropped computations send the signal too, with false, so the number of signals alone does not
// tell how many results landed.
int appliedCount(const QSignalSpy& finished)
{
    int applied = 0;
    for (const QList<QVariant>& arguments : finished)
        applied += arguments.first().toBool() ? 1 : 0;
    return applied;
}

TEST(DerivedState, PauseGrowsWithTheText)
{
    // Each step is tried on both sides of its threshold: 11'999 characters still wait 0.35 s,
    // 12'000 wait 1.0 s. The comparison of the doubles is exact.
    const std::pair<qsizetype, double> cases[] = {{0, 0.35},     {11'999, 0.35}, {12'000, 1.0}, {44'999, 1.0},
                                                  {45'000, 1.8}, {99'999, 1.8},  {100'000, 2.8}};
    for (const auto& [length, pause] : cases)
        EXPECT_EQ(WorkspaceDerivedState::derivedStatePause(length), pause) << length;
}

TEST(DerivedState, TypingComputesOnceAfterTheLastPause)
{
    test::WorkspaceFixture w;
    const QUuid id = openOnly(w, QString(5'000, u'a'));
    QSignalSpy finished(&w.announcements(), &WorkspaceAnnouncements::derivedStateComputationFinished);
    // Each round sets a text one b longer and lets 0.2 s pass, less than the 0.35 s pause for this
    // length. Every edit thus restarts the wait before it can end, and 0.2 s of the last pause are
    // used up when the loop is left.
    for (int edit = 1; edit <= 3; ++edit) {
        ASSERT_TRUE(w.editing().updateSessionCursor(QString(5'000, u'a') + QString(edit, u'b'), {5'000, 0}, id));
        w.runner.advance(0.2);
    }
    w.runner.advance(0.149); // 0.349 s after the last edit
    // Delivers what is already queued, so that a count of 0 does not merely mean an undelivered
    // signal.
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 0);
    // 0.2 + 0.149 + 0.001 s make up the full 0.35 s, and the computation starts.
    w.runner.advance(0.001);
    waitForComputations(finished, 1);
    // One more run of the loop, so that a second result already queued would be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.first().first().toBool());
    // 5'000 a and the three b of the last edit, so the result belongs to the final text and not to
    // an earlier one.
    EXPECT_EQ(w.derivedState().cachedCharacterCount(), 5'003);
}

TEST(DerivedState, LongTextsWaitLonger)
{
    test::WorkspaceFixture w;
    openOnly(w, QString(12'000, u'a'));
    QSignalSpy finished(&w.announcements(), &WorkspaceAnnouncements::derivedStateComputationFinished);
    // The first argument asks for the pause, the second for a new preview revision. At 12'000
    // characters the pause is 1.0 s, so 0.999 s must not be enough.
    w.derivedState().scheduleDerivedStateRefresh(true, false);
    w.runner.advance(0.999);
    EXPECT_TRUE(w.derivedState().refreshTask().isPending());
    w.runner.advance(0.001);
    // Pending covers the pause alone: it is over as soon as the computation starts, whether or not
    // that has ended.
    EXPECT_FALSE(w.derivedState().refreshTask().isPending());
    // Lets the computation end before the fixture is destroyed.
    waitForComputations(finished, 1);
}

TEST(DerivedState, OvertakenResultsAreDropped)
{
    test::WorkspaceFixture w;
    const QUuid first = openOnly(w, "# One\n");
    const DocumentSession second(QStringLiteral("# Two\n"));
    // The list is replaced as a whole, so the open tab is passed back in to keep it beside the
    // second.
    w.tabs().setSessions({w.tabs().sessions().first(), second});
    QSignalSpy finished(&w.announcements(), &WorkspaceAnnouncements::derivedStateComputationFinished);

    // A template change schedules anew; the earlier result never applies.
    w.derivedState().scheduleDerivedStateRefresh(false, false);
    w.publishing().setSelectedExportTemplate(ExportTemplate::print);
    // The overtaken computation reports its end as well, so two signals come for one applied
    // result.
    waitForComputations(finished, 2);
    EXPECT_EQ(appliedCount(finished), 1); // the two may end in either order

    // A tab switch likewise.
    w.derivedState().scheduleDerivedStateRefresh(false, false);
    w.documentOperations().switchToSession(second.id);
    // The total runs on: two from the template change, then the refresh scheduled here and the one
    // the tab switch starts.
    waitForComputations(finished, 4);
    EXPECT_EQ(appliedCount(finished), 2);
    EXPECT_EQ(w.derivedState().cachedOutlineItems().first().title, "Two");

    // The staleness test on its own: inputs that no longer hold, also on WeChat, whose page ignores the template.
    w.documentOperations().switchToSession(first);
    for (PreviewPlatform platform : {PreviewPlatform::standard, PreviewPlatform::wechat}) {
        // The workspace now stands at the standard platform and the print template, so the clean
        // template makes both states stale, and the second differs in its platform as well.
        const MarkdownDerivedState state =
            computeDerivedState("# One\n", platform, PublishingTheme::qingyu, ExportTemplate::clean, std::nullopt);
        EXPECT_FALSE(w.derivedState().isDerivedStateCurrent(state));
    }
    // With the print template chosen earlier, the same text and theme do count as current, so the
    // refusals in the loop come from the other inputs.
    EXPECT_TRUE(w.derivedState().isDerivedStateCurrent(computeDerivedState(
        "# One\n", PreviewPlatform::standard, PublishingTheme::qingyu, ExportTemplate::print, std::nullopt)));
}

TEST(DerivedState, BumpWithUnchangedPageCountsTwice)
{
    test::WorkspaceFixture w;
    openOnly(w, "text");
    // Fills the caches first, so that the computation scheduled later yields the very page already
    // held.
    w.derivedState().refreshDerivedStateNow(false);
    const qint64 revision = w.derivedState().cachedPreviewRevision();
    const QString html = w.derivedState().cachedPreviewHTML();
    QSignalSpy finished(&w.announcements(), &WorkspaceAnnouncements::derivedStateComputationFinished);
    w.derivedState().scheduleDerivedStateRefresh(false, true);
    // The bump shows at once, before the computation has ended.
    EXPECT_EQ(w.derivedState().cachedPreviewRevision(), revision + 1);
    waitForComputations(finished, 1);
    // The landing result bumps again although its page is the same: a revision of 5 becomes 6 on
    // scheduling and 7 on landing.
    EXPECT_EQ(w.derivedState().cachedPreviewRevision(), revision + 2);
    EXPECT_EQ(w.derivedState().cachedPreviewHTML(), html);

    // Without a bump an unchanged page changes nothing.
    QSignalSpy changes(&w.announcements(), &WorkspaceAnnouncements::derivedStateChanged);
    // The spy was made after the bumped result had landed, so it would count just what this
    // refresh announces.
    w.derivedState().refreshDerivedStateNow(false);
    EXPECT_EQ(changes.count(), 0);
}

TEST(DerivedState, OutlineCountsAndPreflightOfTheActiveText)
{
    test::WorkspaceFixture w;
    // Five lines look like headings and two are: the front matter between the dashes, the fenced
    // block and the line indented by four spaces give no outline items.
    openOnly(w, "---\ntitle: x\n# Front\n---\n# Kept\n```\n# Fenced\n```\n    # Indented\n## Also kept\n");
    w.derivedState().refreshDerivedStateNow(false);
    ASSERT_EQ(w.derivedState().cachedOutlineItems().size(), 2);
    EXPECT_EQ(w.derivedState().cachedOutlineItems()[0].title, "Kept");
    EXPECT_EQ(w.derivedState().cachedOutlineItems()[1].title, "Also kept");

    openOnly(w, "a b\nc");
    w.derivedState().refreshDerivedStateNow(false);
    // A line break separates lines, so one break makes two. The character count leaves out the
    // space and the break: five units of text count as 3.
    EXPECT_EQ(w.derivedState().cachedLineCount(), 2);
    EXPECT_EQ(w.derivedState().cachedCharacterCount(), 3);

    // Switching off every rule that fired leaves an empty list, not the all-clear entry.
    openOnly(w, "");
    // No refresh is asked for here: changing the disabled rules brings the cached issues up to
    // date on the spot.
    w.publishing().setDisabledPreflightRuleIDs({"empty", "missing-title"});
    EXPECT_TRUE(w.derivedState().cachedPreflightIssues().isEmpty());
    w.publishing().setDisabledPreflightRuleIDs({"empty"});
    // Enabling the rule again brings its issue back, so a disabled rule hides an issue without
    // changing what the text is found to lack.
    ASSERT_EQ(w.derivedState().cachedPreflightIssues().size(), 1);
    EXPECT_EQ(w.derivedState().cachedPreflightIssues().first().id, "missing-title");

    // Closing every tab shows the state of the empty text.
    w.tabs().setSessions({});
    w.derivedState().refreshDerivedStateNow(false);
    EXPECT_TRUE(w.derivedState().cachedOutlineItems().isEmpty());
    // An empty text still has one line, though no characters.
    EXPECT_EQ(w.derivedState().cachedLineCount(), 1);
    EXPECT_EQ(w.derivedState().cachedCharacterCount(), 0);
}

// A language change and a publishing-theme change leave the caches as they are on the spot and start one
// computation without a pause; its result, in the new language or theme, arrives through the event loop.
TEST(DerivedState, LanguageAndThemeChangesScheduleTheRefreshInsteadOfComputingIt)
{
    // expectedTheme is what the comparison at the end computes with. The language case stays at
    // qingyu, so whatever differs there comes from the language.
    struct Case {
        const char* name;
        std::function<void(test::WorkspaceFixture&)> change;
        PublishingTheme expectedTheme;
    };
    const QList<Case> cases = {
        {"language", [](test::WorkspaceFixture& m) { m.commands().selectAppLanguage(AppLanguage::japanese); },
         PublishingTheme::qingyu},
        {"publishing theme",
         [](test::WorkspaceFixture& m) { m.publishing().setSelectedTheme(PublishingTheme::midnight); },
         PublishingTheme::midnight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WorkspaceFixture w;
        // The expected state is computed for WeChat, so WeChat has to be the effective platform
        // and not just the selected one; the assertion after these settings stops the test
        // otherwise.
        w.writingPreferences().setPublishingEnabled(true);
        w.writingPreferences().setShowsChinesePlatforms(true);
        w.publishing().setSelectedPlatform(PreviewPlatform::wechat);
        w.publishing().setSelectedTheme(PublishingTheme::qingyu);
        ASSERT_EQ(w.publishing().effectivePublishingPlatform(), PreviewPlatform::wechat);
        const QString text = QStringLiteral("# Title\n\nA paragraph with [a link](https://a.example).\n");
        openOnly(w, text);
        // Nothing the set-up scheduled is left in flight.
        QThreadPool::globalInstance()->waitForDone();
        // A finished job hands its result over through the event loop, so waiting for the pool
        // alone would leave it queued.
        QCoreApplication::processEvents();
        w.derivedState().refreshDerivedStateNow(false);
        // Made after the set-up has settled, so that the first signal counted belongs to the
        // change under test.
        QSignalSpy finished(&w.announcements(), &WorkspaceAnnouncements::derivedStateComputationFinished);
        const QString html = w.derivedState().cachedPreviewHTML();
        const qint64 revision = w.derivedState().cachedPreviewRevision();
        const QList<PreflightIssue> issues = w.derivedState().cachedPreflightIssues();
        QSignalSpy requests(&w.announcements(), &WorkspaceAnnouncements::derivedStateRefreshRequested);
        QSignalSpy changes(&w.announcements(), &WorkspaceAnnouncements::derivedStateChanged);

        c.change(w);
        ASSERT_EQ(requests.count(), 1);
        EXPECT_EQ(requests.first(), (QList<QVariant>{false, false})); // no pause, no new preview revision
        EXPECT_EQ(changes.count(), 0);
        EXPECT_EQ(w.derivedState().cachedPreviewHTML(), html);
        EXPECT_EQ(w.derivedState().cachedPreflightIssues(), issues);
        EXPECT_FALSE(w.derivedState().refreshTask().isPending()); // computing already, not waiting

        // The change above started one computation, and its result is delivered while this runs
        // the event loop.
        waitForComputations(finished, 1);
        EXPECT_TRUE(finished.first().first().toBool());
        const MarkdownDerivedState expected =
            computeDerivedState(text, PreviewPlatform::wechat, c.expectedTheme, ExportTemplate::clean, std::nullopt);
        EXPECT_EQ(w.derivedState().cachedPreviewHTML(), expected.html);
        EXPECT_EQ(w.derivedState().cachedPreflightIssues(), expected.preflightIssues);
        // The two are compared as a pair because a change need not alter both: it is enough that
        // either the page or the issues differ from before.
        EXPECT_NE(std::pair(w.derivedState().cachedPreviewHTML(), w.derivedState().cachedPreflightIssues()),
                  std::pair(html, issues));
        // The revision follows the page alone: a result that alters nothing but the issues leaves
        // it where it was, and a new page raises it by one.
        EXPECT_EQ(w.derivedState().cachedPreviewRevision(),
                  revision + (w.derivedState().cachedPreviewHTML() == html ? 0 : 1));
        // Goes back to the system language so that the next case does not take its starting values
        // in Japanese, then lets running computations end before the fixture goes.
        w.commands().selectAppLanguage(AppLanguage::system);
        QThreadPool::globalInstance()->waitForDone();
    }
    // The string table is installed outside the fixture and outlives it, so it is emptied for the
    // tests that run afterwards.
    installLocalizedStringTable({});
}

TEST(DerivedState, WeChatPageWrapsAStyledArticle)
{
    const MarkdownDerivedState state =
        computeDerivedState("# Hi\n\n[x](https://a.example)", PreviewPlatform::wechat, PublishingTheme::qingyu,
                            ExportTemplate::clean, std::nullopt);
    // The style has to stand in the attribute unaltered, with the article tags on lines of their
    // own.
    EXPECT_TRUE(state.html.contains(QStringLiteral("\n<article style=\"") + weChatArticleStyle() + "\">\n"));
    EXPECT_TRUE(state.html.contains("\n</article>"));
    // Just the two ends of the style are pinned, so declarations between them can change without
    // breaking this test.
    EXPECT_TRUE(weChatArticleStyle().startsWith("max-width: 677px; margin: 0 auto; "));
    EXPECT_TRUE(weChatArticleStyle().endsWith("; box-sizing: border-box"));
}

} // namespace
} // namespace lumaroo
