/*
 * Follows a click in the preview to the navigation request left on the active tab, and the
 * switching of a preflight rule to the stored list, the issue list and the status message. A jump
 * first takes over what the editor still holds, then finds the line in the tab's text and sets the
 * caret and the request to match. The tests act through a workspace fixture, in one case with a
 * fake editor, and read the results from the tab, the defaults and the status.
 */
#include "document/editing/EditorContentParticipantFakes.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "platform/localization/Localization.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// Replaces all open tabs with a single one. The id is kept aside so that the new tab can be made
// active once it is in the list.
void openTab(test::WorkspaceFixture& w, const QString& text)
{
    DocumentSession session(text);
    const QUuid id = session.id;
    w.tabs().setSessions({session});
    w.tabs().setActiveSessionID(id);
}

} // namespace

TEST(MarkdownWorkspacePreview, ClickInThePreviewLeavesANavigationRequest)
{
    test::WorkspaceFixture w;
    QStringList log;
    w.editing().setScrollDiagnosticsLog([&](const QString& line) { log << line; });
    w.tabs().setSessions({}); // the welcome sample closed
    w.editing().navigateToSourceLine(3, 1, 2);
    EXPECT_TRUE(log.isEmpty()) << "no tab, nothing to do";

    openTab(w, "one\ntwo\n## abcdefghijkl\n");
    w.editing().navigateToSourceLine(3, 5, 10);
    const DocumentSession tab = w.tabs().activeSession();
    // Stops the test here if no request was left, because the lines below dereference the
    // optional.
    ASSERT_TRUE(tab.previewNavigationRequest);
    EXPECT_EQ(tab.previewNavigationRequest->caretRange, (DocumentTextRange{17, 0}));
    EXPECT_EQ(tab.previewNavigationRequest->scrollRange, (DocumentTextRange{17, 0}));
    EXPECT_EQ(tab.previewNavigationRequest->sourceLine, 3);
    EXPECT_DOUBLE_EQ(tab.previewNavigationRequest->alignment, 0.2);
    EXPECT_EQ(tab.cursorLine, 3);
    EXPECT_EQ(tab.cursorColumn, 10);
    EXPECT_EQ(tab.selectedTextRange, (DocumentTextRange{17, 0}));
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0], "workspace.jump requestLine=3 resolved=3:10 caret=17+0 scroll=17+0 textOffset=5 "
                      "textLength=10 docLength=24");

    const QUuid first = tab.previewNavigationRequest->id;
    w.editing().navigateToSourceLine(0, std::nullopt, std::nullopt);
    EXPECT_NE(w.tabs().activeSession().previewNavigationRequest->id, first);
    EXPECT_EQ(w.tabs().activeSession().previewNavigationRequest->sourceLine, 0);
    EXPECT_EQ(w.tabs().activeSession().cursorLine, 1);
    EXPECT_TRUE(log.last().endsWith("textOffset=nil textLength=nil docLength=24"));
}

TEST(MarkdownWorkspacePreview, ClickWaitsForTheEditorsInput)
{
    test::WorkspaceFixture w;
    QStringList log;
    w.editing().setScrollDiagnosticsLog([&](const QString& line) { log << line; });
    openTab(w, "one\n");
    const QUuid id = *w.tabs().activeSessionID();
    auto editor = std::make_shared<test::FakeSourceEditor>("source", id, "one\n");
    // Registered under the tab's id, the fake editor has a say before a jump in that tab.
    w.editorContentBoundary().registerParticipant(editor, id);

    editor->hasMarkedText = true;
    w.editing().navigateToSourceLine(1, std::nullopt, std::nullopt);
    EXPECT_FALSE(w.tabs().activeSession().previewNavigationRequest) << "a composition in progress stops the jump";
    EXPECT_EQ(w.status().statusMessage(), "editor.content.inputInProgress");
    EXPECT_TRUE(log.isEmpty());

    // Typed input reaches the tab first, so the line is found in the text the editor shows.
    editor->hasMarkedText = false;
    w.editing().noteEditorInput(id);
    editor->selection = {4, 0};
    editor->type("two\nthree\n");
    w.editing().navigateToSourceLine(3, std::nullopt, std::nullopt);
    ASSERT_TRUE(w.tabs().activeSession().previewNavigationRequest);
    EXPECT_EQ(w.tabs().activeSession().cursorLine, 3);
    EXPECT_EQ(w.tabs().activeSession().previewNavigationRequest->caretRange, (DocumentTextRange{8, 0}));
}

TEST(MarkdownWorkspacePreview, RuleSwitchStoresTheSetEveryTime)
{
    test::WorkspaceFixture w;
    w.publishing().setPreflightRuleEnabled("noH2", false);
    EXPECT_EQ(w.publishing().disabledPreflightRuleIDs(), QSet<QString>{"noH2"});
    EXPECT_EQ(w.status().statusMessage(), localizedString("status.preflightRulesUpdated"));
    // Another message is put in place so that the check below proves a new write of the status,
    // although the rule was already off.
    w.status().setStatusMessage("other");
    w.publishing().setPreflightRuleEnabled("noH2", false);
    EXPECT_EQ(w.publishing().disabledPreflightRuleIDs(), QSet<QString>{"noH2"});
    EXPECT_EQ(w.status().statusMessage(), localizedString("status.preflightRulesUpdated"));
    w.publishing().setPreflightRuleEnabled("noH2", true);
    EXPECT_TRUE(w.publishing().disabledPreflightRuleIDs().isEmpty());
    // Turning the last disabled rule back on stores an empty list; the key is not removed.
    const auto stored = w.defaults.stringList(WorkspacePublishing::disabledPreflightRulesKey);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->isEmpty());
}

TEST(MarkdownWorkspacePreview, RuleSwitchRecomputesAndRestoresTheArray)
{
    test::WorkspaceFixture w;
    openTab(w, "plain words without headings\n");
    const auto hasIssue = [&](const QString& id) {
        for (const PreflightIssue& issue : w.derivedState().cachedPreflightIssues()) {
            if (issue.id == id)
                return true;
        }
        return false;
    };
    // Fills the issue list once, so that the changes checked afterwards come from the rule switch
    // and not from a first computation.
    w.derivedState().refreshDerivedStateNow(false);
    ASSERT_TRUE(hasIssue("missing-title"));

    w.publishing().setPreflightRuleEnabled("missing-title", false);
    EXPECT_FALSE(hasIssue("missing-title")) << "the list follows without waiting for the debounce";
    EXPECT_EQ(w.defaults.stringList(WorkspacePublishing::disabledPreflightRulesKey),
              std::optional<QStringList>(QStringList{"missing-title"}));

    // Switching off again changes nothing in the set, yet the array is written anew.
    w.defaults.remove(WorkspacePublishing::disabledPreflightRulesKey);
    w.status().setStatusMessage("other");
    w.publishing().setPreflightRuleEnabled("missing-title", false);
    EXPECT_EQ(w.defaults.stringList(WorkspacePublishing::disabledPreflightRulesKey),
              std::optional<QStringList>(QStringList{"missing-title"}));
    EXPECT_EQ(w.status().statusMessage(), localizedString("status.preflightRulesUpdated"));

    // The text has not changed, so the issue is back as soon as its rule counts again.
    w.publishing().setPreflightRuleEnabled("missing-title", true);
    EXPECT_TRUE(hasIssue("missing-title"));
}

TEST(MarkdownWorkspacePreview, PublishingGuardReportsWhenOff)
{
    test::WorkspaceFixture w;
    w.preferences->setPublishingEnabled(false);
    // The guard both answers and tells. With publishing off it returns false and replaces the
    // status; with publishing on it returns true and leaves the present message alone.
    EXPECT_FALSE(w.publishing().ensurePublishingEnabled());
    EXPECT_EQ(w.status().statusMessage(), localizedString("publishing.enableInSettings"));
    w.preferences->setPublishingEnabled(true);
    w.status().setStatusMessage("kept");
    EXPECT_TRUE(w.publishing().ensurePublishingEnabled());
    EXPECT_EQ(w.status().statusMessage(), "kept");
}

} // namespace lumaroo
