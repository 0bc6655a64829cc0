// The assistant's operations on their own, over a context and a find component of the test's making rather than a
// whole workspace: a start waits for its pause and then only goes on with the text it was asked about, and without
// a tab or an installed controller it says why nothing happens.

#include "workspace/ai/WorkspaceAI.h"

#include "document/editing/MarkdownEditorContentBoundary.h"
#include "document/history/DocumentEditOrigin.h"
#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/support/ComponentContext.h"
#include "workspace/tabs/DocumentSession.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

class WorkspaceAIOverAContext : public ::testing::Test, protected test::ComponentContext {
protected:
    QUuid open(const QString& text)
    {
        const DocumentSession tab(text, std::nullopt);
        tabs.storeSessions({tab});
        tabs.storeActiveSessionID(tab.id);
        return tab.id;
    }

    void edit(const QString& newText)
    {
        DocumentSession tab = tabs.sessions().constFirst();
        tab.editingState.replaceMaterializedText(newText, {0, 0}, DocumentEditOrigin::source);
        tabs.storeSessions({tab});
    }

    WorkspaceSheets sheets{{announcer(QStringLiteral("sheets")), announcer(QStringLiteral("editorModes")),
                            announcer(QStringLiteral("sessions"))}};
    WorkspaceFind find{context, runner, defaults, {sheets}, {}, [] {}};
    MarkdownEditorContentBoundary editorContent;
    int prepared = 0;
    WorkspaceAI assistant{
        context,
        defaults,
        runner,
        {find, editorContent},
        {
            .requireOpenDocument =
                [this] {
                    ++prepared;
                    return true;
                },
            .confirmEditorContent = [](QUuid) { return true; },
            .activeSelectionRange =
                [] {
                    return DocumentTextRange{0, 0};
                },
            .applyResultEdit = [](DocumentTextRange, const QString&, DocumentTextRange) { return true; },
            .aiChanged = [] {},
        }};
};

TEST_F(WorkspaceAIOverAContext, WithoutATabOrAControllerItSaysWhyNothingHappens)
{
    ASSERT_EQ(assistant.controller(), nullptr);
    EXPECT_EQ(assistant.aiRequestSourceIssueMessage(nullptr), localizedString("ai.source.unavailable"));
    EXPECT_EQ(assistant.aiApplySourceIssueMessage(nullptr), localizedString("ai.source.unavailable"));

    assistant.startAIAction(AITextAction::polish());
    EXPECT_EQ(status.statusMessage(), localizedString("ai.source.unavailable"));
    EXPECT_FALSE(assistant.aiDocumentSnapshot());
    runner.advance(1);
    EXPECT_EQ(prepared, 0) << "nothing was waiting for the pause";
}

TEST_F(WorkspaceAIOverAContext, AStartGoesOnAfterItsPauseOnlyWithTheTextItWasAskedAbout)
{
    const QUuid id = open(QStringLiteral("Hello world"));
    const std::optional<AIDocumentSnapshot> snapshot = assistant.aiDocumentSnapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->documentID, id.toString(QUuid::WithoutBraces));
    EXPECT_TRUE(snapshot->isReadyForAI);

    assistant.startAIAction(AITextAction::polish());
    edit(QStringLiteral("Hello there"));
    runner.advance(0.2);
    EXPECT_EQ(status.statusMessage(), localizedString("ai.source.documentChanged"));
    EXPECT_EQ(prepared, 0);

    // Unchanged, the start prepares its draft, which needs the controller installAI makes.
    assistant.startAIAction(AITextAction::polish());
    runner.advance(0.1);
    EXPECT_EQ(prepared, 0) << "still in its pause";
    runner.advance(0.1);
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(status.statusMessage(), localizedString("ai.source.unavailable"));
}

} // namespace
} // namespace lumaroo
