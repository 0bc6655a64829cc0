/*
 * Checks what a whole workspace holds right after launch and what changes once the event loop has
 * turned. The launch tests work through the fixture: defaults are stored before the start when a
 * launch should read them, the components are then inspected, and the loop is turned to let the
 * history read or a deferred announcement finish. A last test checks the text of the welcome
 * sample by itself, first with bare keys and then with a small string table installed. That table
 * is shared by the whole process, so it has to be emptied again for tests that expect keys.
 */
#include "document/editing/EditorContentParticipantFakes.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "platform/localization/Localization.h"
#include "workspace/core/WelcomeSampleDocument.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

TEST(WorkspaceLaunch, EmptyStoresOpenTheWelcomeSample)
{
    test::WorkspaceFixture w(false);
    // Asserted, not merely expected, because the checks below call first() on this list, which
    // must not be empty.
    ASSERT_EQ(w.tabs().sessions().size(), 1);
    EXPECT_EQ(w.tabs().activeSessionID(), w.tabs().initialSampleDocumentID());
    EXPECT_EQ(w.tabs().sessions().first().id, w.tabs().initialSampleDocumentID());
    EXPECT_EQ(w.tabs().sessions().first().text(), welcomeSampleDocument());
    EXPECT_EQ(w.tabs().initialSampleDocument(), welcomeSampleDocument());
    EXPECT_FALSE(w.tabs().sessions().first().editingState.editingStateRequiresSave());
    EXPECT_EQ(w.launchRestore().startupInitialActiveSession()->id, w.tabs().initialSampleDocumentID());
    // The caches hold the sample's state before the first turn of the event loop.
    EXPECT_FALSE(w.derivedState().cachedPreviewHTML().isEmpty());
    EXPECT_FALSE(w.derivedState().cachedOutlineItems().isEmpty());
    // With no string table installed a key stands for its own text, so the sample's first heading
    // "# sample.title" gives this outline title.
    EXPECT_EQ(w.derivedState().cachedOutlineItems().first().title, "sample.title");
    EXPECT_FALSE(w.derivedState().cachedPreflightIssues().isEmpty());
    EXPECT_GT(w.derivedState().cachedLineCount(), 1);
    EXPECT_EQ(w.publishing().editorFontSize(), 17);
    EXPECT_EQ(w.publishing().editorParagraphSpacing(), 8);
    EXPECT_EQ(w.publishing().editorMaxWidth(), 760);
    EXPECT_EQ(w.publishing().previewFontSize(), 17);
    EXPECT_TRUE(w.publishing().disabledPreflightRuleIDs().isEmpty());
    EXPECT_EQ(w.publishing().selectedTheme(), PublishingTheme::qingyu);

    // The history read of the empty store ends the restore without a tab or a message.
    EXPECT_TRUE(w.history().isRestoringPersistentHistory());
    // The restoring flag stays set until the history read has been allowed to finish, so the
    // checks on either side of this call are not interchangeable.
    w.settle();
    EXPECT_FALSE(w.history().isRestoringPersistentHistory());
    EXPECT_EQ(w.tabs().sessions().size(), 1);
    EXPECT_EQ(w.status().statusMessage(), "status.ready");
}

// Two kinds of fallback are told apart. An unknown template or font and an oversized font size are
// corrected only in memory, 40 being read as 26 while the store still says 40. An unknown platform
// or theme is also replaced in the store.
TEST(WorkspaceLaunch, BadStoredChoicesFallBack)
{
    test::WorkspaceFixture w;
    w.defaults.set(WorkspacePublishing::exportTemplateKey, "fancy");
    w.defaults.set(WorkspacePublishing::editorFontChoiceKey, "Comic");
    w.defaults.set(WorkspacePublishing::editorFontSizeKey, 40.0);
    w.defaults.set("publishing.selectedPlatform", "myspace");
    w.defaults.set("publishing.selectedTheme", "neon");
    // The bad values must be in the store before this call, since the fallbacks are applied as the
    // launch reads them.
    w.start();
    EXPECT_EQ(w.publishing().selectedExportTemplate(), ExportTemplate::clean);
    EXPECT_EQ(w.publishing().editorFontChoice(), EditorFontChoice::cjkSans);
    // Read within the setting's range; the stored value is left as it is.
    EXPECT_EQ(w.publishing().editorFontSize(), 26);
    EXPECT_EQ(w.defaults.doubleValue(WorkspacePublishing::editorFontSizeKey), 40);
    EXPECT_EQ(w.defaults.string(WorkspacePublishing::exportTemplateKey), "fancy"); // not rewritten
    EXPECT_EQ(w.defaults.string(WorkspacePublishing::editorFontChoiceKey), "Comic");
    EXPECT_EQ(w.publishing().selectedPlatform(), PreviewPlatform::standard);
    // Unlike the template and font keys above, these two are rewritten, so the next launch finds a
    // name it can read.
    EXPECT_EQ(w.defaults.string("publishing.selectedPlatform"), "standard");
    EXPECT_EQ(w.defaults.string("publishing.selectedTheme"), "qingyu");
}

TEST(WorkspaceLaunch, RecoveryChangesAreAnnouncedOnTheNextTurn)
{
    test::WorkspaceFixture w;
    // The spies are attached before the edit, so an announcement made too early, during typing or
    // unregistering, would show in the count of zero below.
    QSignalSpy announced(&w.announcements(), &WorkspaceAnnouncements::workspaceChanged);
    QSignalSpy refreshes(&w.announcements(), &WorkspaceAnnouncements::derivedStateRefreshRequested);
    QSignalSpy menus(&w.announcements(), &WorkspaceAnnouncements::mainMenuRebuildRequested);
    auto editor = std::make_shared<test::FakeSourceEditor>("source", *w.tabs().activeSessionID(), w.tabs().activeSession().text());
    const auto registration = w.editorContentBoundary().registerParticipant(editor, *w.tabs().activeSessionID());
    editor->type("x");
    // Removing the participant after it has typed is what leads to the announcement. It is held
    // back until events are processed, and then arrives once.
    w.editorContentBoundary().unregisterParticipant(registration, false);
    EXPECT_EQ(announced.count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(announced.count(), 1);

    // Inverting the current value guarantees a real change, whatever the fixture starts with; the
    // setter announces nothing for an equal value. Both requests are expected without turning the
    // event loop.
    w.preferences->setPublishingEnabled(!w.preferences->publishingEnabled());
    EXPECT_EQ(refreshes.count(), 1);
    EXPECT_EQ(menus.count(), 1);
}

TEST(WelcomeSampleDocument, JoinsTheLocalisedBlocks)
{
    // Blocks are parted by a blank line, the tips by a single line break, and the text ends in one
    // line break.
    const QString expected =
        "# sample.title\n\nsample.intro\n\n## sample.section.basics\n\nsample.body.basics\n\n"
        "## sample.section.table\n\nsample.body.table\n\n## sample.section.code\n\nsample.body.code\n\n"
        "## sample.section.math\n\nsample.body.math\n\n## sample.section.diagram\n\nsample.body.diagram\n\n"
        "## sample.section.tips\n\n- sample.tip.slash\n- sample.tip.palette\n- sample.tip.history\n"
        "- sample.tip.screenshot\n";
    EXPECT_EQ(welcomeSampleDocument(), expected);

    // Two keys are translated and the others keep falling back to themselves. The last tip carries
    // its own line break to show that it is not trimmed: "Shots\n" plus the closing "\n" gives the
    // two at the end.
    installLocalizedStringTable({{"sample.title", "Hello"}, {"sample.tip.screenshot", "Shots\n"}});
    const QString localized = welcomeSampleDocument();
    // Emptied before the checks, so that a failing one cannot leave "Hello" in place for later
    // tests.
    installLocalizedStringTable({});
    EXPECT_TRUE(localized.startsWith("# Hello\n\n"));
    EXPECT_TRUE(localized.endsWith("- Shots\n\n"));
}

} // namespace
} // namespace lumaroo
