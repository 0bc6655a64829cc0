/*
 * Runs the preflight command on a workspace fixture and reads its outcome from the status message.
 * The tests cover the conditions that stop it before any check, the number it reports for a given
 * text, and which text it looks at when an editor holds newer input than the tab. Texts are
 * compared through the localization in use, so the English strings have to be installed before the
 * command runs.
 */
#include "workspace/commands/WorkspaceCommands.h"

#include "document/editing/EditorContentParticipantFakes.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// Opens a single tab and registers a fake editor for it under the same tab id, both starting from
// the same text. The session list is set before the active id, so that the id names a tab that
// exists. The caller keeps the returned pointer to type into the editor or change its state.
std::shared_ptr<test::FakeSourceEditor> openWithEditor(test::WorkspaceFixture& w, const QString& text)
{
    const DocumentSession tab(text);
    w.tabs().setSessions({tab});
    w.tabs().setActiveSessionID(tab.id);
    auto editor = std::make_shared<test::FakeSourceEditor>("source", tab.id, text);
    w.editorContentBoundary().registerParticipant(editor, tab.id);
    return editor;
}

} // namespace

TEST(WorkspacePreflightCommand, GuardsStopInOrder)
{
    test::WorkspaceFixture w;
    test::EnglishTexts english(w.localization);
    // Two conditions fail at once here, no tab and publishing switched off. The message then tells
    // which guard is asked first; with one failure at a time the order would stay unseen.
    w.tabs().setSessions({});
    w.preferences->setPublishingEnabled(false);
    w.commands().runPreflight();
    EXPECT_EQ(w.status().statusMessage(), localizedString("publishing.enableInSettings")) << "publishing before the open tab";

    w.preferences->setPublishingEnabled(true);
    w.commands().runPreflight();
    EXPECT_EQ(w.status().statusMessage(), localizedString("status.noOpenDocument"));

    // Both earlier guards are now satisfied, so the unfinished input in the editor is what stops
    // the command.
    const auto editor = openWithEditor(w, "");
    editor->hasMarkedText = true;
    w.commands().runPreflight();
    EXPECT_EQ(w.status().statusMessage(), localizedString("editor.content.inputInProgress"));
}

TEST(WorkspacePreflightCommand, CountsFindingsThatAreNeitherInfoNorTheAllClear)
{
    struct Case {
        const char* name;
        QString text;
        QSet<QString> disabled;
        // Errors and warnings go into one number: empty text gives an error plus the missing
        // title, hence 2. A text with nothing but info findings has no count and is reported as
        // passed.
        std::optional<int> warnings; // none: passed
    };
    // A local image without a title: missing title and local images (warnings), image without alt (info).
    const QList<Case> cases = {
        {"all clear", "# Title\n\nBody.\n", {}, std::nullopt},
        {"only info findings", "# Title\n\n![](https://example.com/a.png)\n", {}, std::nullopt},
        {"warnings", "![](a.png)\n", {}, 2},
        {"a switched-off rule does not count", "![](a.png)\n", {"missing-title"}, 1},
        {"empty text is an error and has no title", "", {}, 2},
    };
    for (const Case& c : cases) {
        // A new workspace for each row, so that disabled rules and the cached list do not carry
        // over into the next.
        test::WorkspaceFixture w;
        test::EnglishTexts english(w.localization);
        w.preferences->setPublishingEnabled(true);
        const DocumentSession tab(c.text);
        w.tabs().setSessions({tab});
        w.tabs().setActiveSessionID(tab.id);
        w.publishing().setDisabledPreflightRuleIDs(c.disabled);
        // Put in place before the command runs and unlike a real finding, so an overwritten or
        // cleared cache shows up in the comparison below.
        const QList<PreflightIssue> cached = {{"sentinel", PreflightSeverity::error, "kept", "kept"}};
        w.derivedState().setCachedPreflightIssues(cached);
        w.commands().runPreflight();
        const QString expected = c.warnings ? w.localization.localizedFormat("status.preflightWarnings", {*c.warnings})
                                            : localizedString("status.preflightPassed");
        EXPECT_EQ(w.status().statusMessage(), expected) << c.name;
        EXPECT_EQ(w.derivedState().cachedPreflightIssues(), cached)
            << c.name << ": the panel's list is not the command's";
    }
}

TEST(WorkspacePreflightCommand, ChecksTheTextTheEditorShows)
{
    test::WorkspaceFixture w;
    test::EnglishTexts english(w.localization);
    w.preferences->setPublishingEnabled(true);
    const auto editor = openWithEditor(w, "");
    // Input is announced for the tab before the fake editor's text changes. The tab itself was
    // opened with empty text.
    w.editing().noteEditorInput(w.tabs().activeSessionID().value());
    editor->type("# Title\n\nBody.\n");
    w.commands().runPreflight();
    // Had the typed text not reached the session by now, this would still be empty and the status
    // would report two warnings, as the empty row of the previous test does.
    EXPECT_EQ(w.tabs().activeSession().text(), "# Title\n\nBody.\n");
    EXPECT_EQ(w.status().statusMessage(), localizedString("status.preflightPassed"));
}

} // namespace lumaroo
