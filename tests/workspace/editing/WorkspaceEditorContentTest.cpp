// The editors' content on its own, over a context and components of the test's making rather than a whole
// workspace: a change to a tab keeps its selection off surrogate halves and reaches the document's editor in one
// announcement, a flush against a text the tab no longer holds is refused, and typing a source editor holds while
// visual input of its document waits for review is kept for recovery once.

#include "workspace/editing/WorkspaceEditorContent.h"
#include "document/editing/EditorContentParticipantFakes.h"
#include "platform/localization/Localization.h"
#include "platform/tasks/DelayedTask.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/support/LowerComponents.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumaroo {
namespace {

// An untitled tab behind the one in front, with a source editor registered for it (what the editing does for the
// tab in front is its own test's); the editing commits an editor's text through the component under test, as the
// workspace wires it.
struct EditorContentOverAContext : test::LowerComponents {
    EditorContentOverAContext()
    {
        const DocumentSession front(QStringLiteral("front"), std::nullopt, true);
        const DocumentSession edited(QStringLiteral("start"), std::nullopt, true);
        id = edited.id;
        tabs.storeSessions({front, edited});
        tabs.storeActiveSessionID(front.id);
        editor = std::make_shared<test::FakeSourceEditor>(QStringLiteral("source"), id, QStringLiteral("start"), &log);
        registration = boundary.registerParticipant(editor, id);
        delivered.clear();
    }

    const DocumentSession& tab() const { return tabs.sessions().back(); }

    QUuid id;
    test::CallLog log;
    std::shared_ptr<test::FakeSourceEditor> editor;
    MarkdownEditorContentBoundary::Registration registration;
    // What a live route's source editor holds unconfirmed, handed out as the routes would.
    std::optional<MarkdownEditorContentSnapshot> liveSourceInput;
    int recoveryPersists = 0;

    MarkdownEditorContentBoundary boundary;
    WorkspaceLaunchRestore launchRestore{announcer(QStringLiteral("recovery"))};
    WorkspaceFileOperations fileOperations{context, {saving, history}, {}, [] {}};
    WorkspaceFind find{context, runner, defaults, {sheets}, {}, [] {}};
    WorkspaceDerivedState derivedState{context, runner, defaults, {}, [] {}};
    WorkspaceDocumentSaves saves{context, defaults, {saving, fileOperations, history}, {}};
    DelayedTask persistTask{runner};
    WorkspaceDrafts drafts{context, defaults, AutosavedDraftWriter::Thread::caller, persistTask, {history}, {}};
    WorkspaceEditing editing{
        context,
        runner,
        {sheets, fileOperations, find, derivedState, drafts, saves},
        {
            .updateSession =
                [this](QUuid tabID, const std::function<void(DocumentSession&)>& change) {
                    return content.updateSession(tabID, change);
                },
            .setSessions = [this](QList<DocumentSession> sessions) { setSessions(std::move(sessions)); },
            .replaceSessionText =
                [](const QString& text, DocumentSession& session, DocumentTextRange selection, bool,
                   DocumentEditOrigin origin) {
                    session.editingState.replaceMaterializedText(text, selection, origin);
                    session.selectedTextRange = selection;
                },
            .confirmEditorContent = [this](QUuid tabID,
                                           bool report) { return content.confirmEditorContent(tabID, report); },
            .activeSelectionRange = [] { return DocumentTextRange{}; },
            .documentText = [this](QUuid tabID) { return content.documentText(tabID); },
            .refreshActiveAssetBaseline = [] {},
            .slashCommandCount = [] { return 0; },
            .insertSlashCommand = [](int) {},
        },
        [] {}};
    WorkspaceEditorContent content{
        context,
        {boundary, editing, history, launchRestore},
        {
            .setSessions = [this](QList<DocumentSession> sessions) { setSessions(std::move(sessions)); },
            .isPersistingProjectedRecovery = [] { return false; },
            .persistRecoveryOnNextTurn = [this] { ++recoveryPersists; },
            .clearRestoreOnLaunchFlags = [](const std::vector<MarkdownHistoryCheckpointStore::RecordSnapshot>&) {},
            .forEachLiveSourceInput =
                [this](const std::function<void(const MarkdownEditorContentBoundary::Registration&,
                                                const MarkdownEditorContentSnapshot&)>& visit) {
                    if (liveSourceInput)
                        visit(registration, *liveSourceInput);
                },
        },
        announcer(QStringLiteral("recovery"))};

    void setSessions(QList<DocumentSession> sessions)
    {
        tabs.storeSessions(std::move(sessions));
        announcer(QStringLiteral("sessions"))();
    }
};

TEST(WorkspaceEditorContent, AChangeKeepsTheSelectionOffSurrogateHalvesAndReachesTheEditorOnce)
{
    // "a😀b": the emoji's two halves are units 1 and 2.
    const QString text = QStringLiteral("a") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("b");
    struct Case {
        const char* name;
        DocumentTextRange asked;
        DocumentTextRange kept;
    };
    const QList<Case> cases = {
        {"caret between the halves", {2, 0}, {1, 0}},
        {"selection ending between the halves", {0, 2}, {0, 1}},
        {"selection starting between the halves", {2, 1}, {1, 2}},
        {"past the end", {9, 4}, {4, 0}},
    };
    for (const Case& c : cases) {
        EditorContentOverAContext f;
        ASSERT_TRUE(f.content.updateSession(f.id, [&](DocumentSession& session) {
            session.editingState.replaceMaterializedText(text, {0, 0}, DocumentEditOrigin::formatting);
            session.selectedTextRange = c.asked;
        })) << c.name;

        EXPECT_EQ(f.tab().selectedTextRange, c.kept) << c.name;
        EXPECT_EQ(f.tab().editingState.session.selection, c.kept) << c.name;
        EXPECT_EQ(f.editor->viewText, text) << c.name;
        EXPECT_EQ(f.editor->selection, c.kept) << c.name;
        EXPECT_EQ(f.delivered, QStringList{QStringLiteral("sessions")}) << c.name;
    }
}

TEST(WorkspaceEditorContent, AFlushAgainstATextTheTabNoLongerHoldsIsRefused)
{
    EditorContentOverAContext f;
    f.editor->selection = {5, 0};
    f.editor->type(QStringLiteral("ed"));
    const MarkdownEditorContentSnapshot typed = f.editor->snapshot();

    EXPECT_FALSE(f.content.flushEditorSnapshot(typed, f.id, QStringLiteral("changed meanwhile")));
    EXPECT_FALSE(f.content.flushEditorSnapshot(typed, QUuid::createUuid(), QStringLiteral("start")));
    EXPECT_EQ(f.tab().text(), QStringLiteral("start"));

    // Against the text it holds, the typing is folded in and the editor is not handed its own text back.
    EXPECT_TRUE(f.content.confirmEditorContent(f.id, false));
    EXPECT_EQ(f.content.documentText(f.id), QStringLiteral("started"));
    EXPECT_EQ(f.editor->acknowledgedText, QStringLiteral("started"));
    EXPECT_FALSE(f.log.calls.contains(QStringLiteral("source.applyReplacement")));
    EXPECT_TRUE(f.content.editorContentFlushDepth().isEmpty());
}

TEST(WorkspaceEditorContent, TypingHeldWhileVisualInputWaitsForReviewIsKeptOnce)
{
    EditorContentOverAContext f;
    MarkdownEditorContentSnapshot held;
    held.documentID = f.id;
    f.launchRestore.setRetainedProjectedInputs({MacRetainedProjectedInput{QUuid::createUuid(), held}});
    f.editor->selection = {5, 0};
    f.editor->type(QStringLiteral(" typed"));
    f.liveSourceInput = f.editor->snapshot();

    for (int attempt = 0; attempt < 2; ++attempt) {
        f.status.setStatusMessage(QStringLiteral("before"));
        EXPECT_FALSE(f.content.confirmEditorContent(f.id, true)) << attempt;
        EXPECT_EQ(f.status.statusMessage(), localizedString(QStringLiteral("editor.content.unconfirmed"))) << attempt;
        ASSERT_EQ(f.content.retainedSourceInputs().size(), 1) << attempt;
        EXPECT_EQ(f.content.retainedSourceInputs().front().registration, f.registration);
        EXPECT_EQ(f.content.retainedSourceInputs().front().snapshot.text, QStringLiteral("start typed"));
        // Only newly kept input asks for the records to be written.
        EXPECT_EQ(f.recoveryPersists, 1) << attempt;
    }
    EXPECT_EQ(f.tab().text(), QStringLiteral("start"));
    EXPECT_TRUE(f.content.editorContentFlushDepth().isEmpty());
}

} // namespace
} // namespace lumaroo
