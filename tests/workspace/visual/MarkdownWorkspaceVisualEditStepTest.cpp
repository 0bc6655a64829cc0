/*
 * Checks the step that takes an edit or a selection change from the visual editor into its tab. A
 * test opens real files, prepares an edit against the tab's present state, describes the result
 * the editor claims to show, and hands both to the step. The step runs the caller's hook, compares
 * the result with the report, publishes the tab and returns the new owner state through references
 * and a callback. When it refuses, it throws, and the tests then look for a tab without changes
 * and no owner read.
 */
#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "document/session/MarkdownFileURL.h"
#include "workspace/assets/ReferencedAssetFiles.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/SavingFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using State = MarkdownWorkspaceEditingState;
using BoundaryCase = MarkdownEditorContentBoundaryError::Case;

// Real tabs over real files, and the visual editor's side of a commit made by hand: the prepared edit its
// participant would build, the snapshot it would report, and what the step hands back.
struct VisualEditStep : test::SavingFixture {
    // Passed to the step by reference and empty until a step succeeds, which is how the refusal
    // tests see that nothing was published. It keeps its value between commits, so a test that
    // needs it empty again has to reset it.
    std::optional<MarkdownVisualOwnerRead> ownerRead;
    QList<MarkdownVisualOwnerRead> received;
    // Both flags are filled in by the step and describe the latest commit. A committed edit
    // changes the text, while a change of selection alone sets just the second flag.
    bool committed = false;
    bool selectionChanged = false;
    int sessionsChanges = 0;

    VisualEditStep()
    {
        QObject::connect(&w.announcements(), &WorkspaceAnnouncements::sessionsChanged,
                         [this] { ++sessionsChanges; });
    }

    // The replacement of [location, location + length), the caret after it, against the tab as it is now.
    State::PreparedEditorEdit prepare(const QUuid& id, qint64 location, qint64 length, const QString& replacement)
    {
        // Document id, base revision, removed text and selection are read from the tab at this
        // moment, so an edit has to be prepared after the commit before it. Inserting "!" at 4
        // gives a patch with an empty removed text and the caret at 5. Length 0 with an empty
        // replacement gives an edit that changes no text.
        const State& state = tab(id).editingState;
        DocumentEditTransaction transaction;
        transaction.id = QUuid::createUuid();
        transaction.documentID = state.session.documentID();
        transaction.baseRevision = state.session.revision();
        transaction.patch = {{location, length}, state.materializedText.mid(location, length), replacement};
        transaction.selectionBefore = state.session.selection;
        transaction.selectionAfter = {location + replacement.size(), 0};
        return {transaction, state.currentRevision(), std::nullopt};
    }

    static MarkdownEditorContentSnapshot reported(const QUuid& id, const QString& text, DocumentTextRange selection)
    {
        // Fields not set here keep their defaults. Text and selection are what the step compares
        // with its own result, so a test makes a false report by passing other values.
        MarkdownEditorContentSnapshot snapshot;
        snapshot.documentID = id;
        snapshot.text = text;
        snapshot.selection = selection;
        return snapshot;
    }

    void commit(const QUuid& id, const State::PreparedEditorEdit& edit, const MarkdownEditorContentSnapshot& snapshot,
                const std::function<void()>& hook = {}, double timestamp = 10)
    {
        // The results go straight into the fixture's fields. The default timestamp is the same for
        // each call, so a test that needs separate undo steps has to pass its own.
        w.editorRoutes().commitVisualEditStep(
            id, hook, edit, snapshot, timestamp, ownerRead,
            [this](const MarkdownVisualOwnerRead& read) { received.append(read); }, committed, selectionChanged);
    }

    // A thrown boundary error's case, or nothing.
    std::optional<BoundaryCase> boundaryError(const std::function<void()>& action)
    {
        // Catches boundary errors and nothing else. Another exception leaves this function and
        // fails the test, so it cannot be taken for the expected refusal.
        try {
            action();
        } catch (const MarkdownEditorContentBoundaryError& error) {
            return error.errorCase();
        }
        return std::nullopt;
    }
};

TEST(MarkdownWorkspaceVisualEditStep, ASelectionOnlySubmissionMovesSelectionCursorAndContextOnly)
{
    VisualEditStep f;
    const QUuid id = f.openFile(f.writeFile(QStringLiteral("doc.md"), "first line\nsecond line\n"));
    const DocumentSession before = f.tab(id);
    const QString text = before.editingState.materializedText;

    // The edit is empty and would put the caret at 0, while the report says {14, 3}. With no
    // change of text, the reported selection is the one the tab takes over.
    f.commit(id, f.prepare(id, 0, 0, QString()), f.reported(id, text, {14, 3}));

    const DocumentSession after = f.tab(id);
    EXPECT_FALSE(f.committed);
    EXPECT_TRUE(f.selectionChanged);
    EXPECT_NE(after.editingState.editorContextID, before.editingState.editorContextID);
    DocumentSession expected = before;
    expected.selectedTextRange = {14, 3};
    expected.cursorLine = 2;
    expected.cursorColumn = 4;
    expected.hasPendingEditorInput = true;
    expected.editingState.session.selection = {14, 3};
    expected.editingState.editorContextID = after.editingState.editorContextID;
    EXPECT_EQ(after, expected);
    EXPECT_EQ(after.editingState.session.revision(), before.editingState.session.revision());

    // The owner's read is the published state, kept and handed over once.
    ASSERT_TRUE(f.ownerRead);
    EXPECT_EQ(f.ownerRead->revision, after.editingState.currentRevision());
    EXPECT_EQ(f.ownerRead->source, text);
    EXPECT_EQ(f.ownerRead->selection, (DocumentTextRange{14, 3}));
    EXPECT_TRUE(f.ownerRead->rawSnapshot == after.editingState.session.buffer.snapshot());
    // The callback must be called once per successful step and must carry the same revision as the
    // stored read.
    ASSERT_EQ(f.received.size(), 1);
    EXPECT_EQ(f.received[0].revision, f.ownerRead->revision);
    EXPECT_GE(f.sessionsChanges, 1);

    // The same selection again: nothing changes, not even the context.
    f.commit(id, f.prepare(id, 0, 0, QString()), f.reported(id, text, {14, 3}));
    EXPECT_FALSE(f.selectionChanged);
    EXPECT_EQ(f.tab(id).editingState.editorContextID, after.editingState.editorContextID);
}

// Typing at the end of a long document must not copy it: once nothing but the tab holds its text, the
// committed edits land in the text's own storage.
TEST(MarkdownWorkspaceVisualEditStep, EditsLandInTheTabsOwnTextOnceNothingElseHoldsIt)
{
    VisualEditStep f;
    // Each line has 27 characters, which makes 54,000 in all. The first round removes one
    // character at 53,990, and each later round starts from a text that is one shorter.
    const QString original = QStringLiteral("a paragraph of plain words\n").repeated(2000);
    const QUuid id = f.openFile(f.writeFile(QStringLiteral("doc.md"), original.toUtf8()));
    // The address is used for comparison and is not read through. constData() does not detach, so
    // asking for it cannot itself cause the copy that the test wants to detect.
    const auto storage = [&] {
        const std::optional<qsizetype> index = indexOfSession(f.w.tabs().sessions(), id);
        return f.w.tabs().sessions()[*index].editingState.materializedText.constData();
    };
    QString expected = original;
    for (int key = 0; key < 3; ++key) {
        const qint64 at = expected.size() - 10;
        const State::PreparedEditorEdit edit = f.prepare(id, at, 1, QString());
        expected.remove(at, 1);
        // Both fields hold reads of the round before, and their source shares storage with the
        // tab's text. While they exist, Qt's implicit sharing would make the next change copy the
        // whole text, so they are dropped before the address is taken.
        f.ownerRead.reset();
        f.received.clear();
        const QChar* before = storage();
        f.commit(id, edit, f.reported(id, expected, {at, 0}));
        EXPECT_TRUE(f.committed) << key;
        EXPECT_EQ(f.tab(id).text(), expected) << key;
        // The first edit may find the text still held by the read that opened the file.
        if (key > 0) {
            EXPECT_EQ(storage(), before) << key;
        }
    }
    // The published read is the tab's text as it now is.
    ASSERT_TRUE(f.ownerRead);
    EXPECT_EQ(f.ownerRead->source, expected);
}

TEST(MarkdownWorkspaceVisualEditStep, OnlyTheActiveTabTakesItsAssetBaselineBeforeTheEdit)
{
    const QString text = QStringLiteral("![a](doc.assets/a.png)\n");
    const QString added = QStringLiteral("![b](doc.assets/b.png)\n");
    for (const bool active : {true, false}) {
        VisualEditStep f;
        f.writeFile(QStringLiteral("doc.assets/a.png"), "a");
        f.writeFile(QStringLiteral("doc.assets/b.png"), "b");
        const QUuid id = f.openFile(f.writeFile(QStringLiteral("doc.md"), text.toUtf8()));
        // Opened after the tested file, so that in the inactive case the tested tab is not the one
        // in front. In the active case it is brought back explicitly.
        const QUuid other = f.openFile(f.writeFile(QStringLiteral("other.md"), text.toUtf8()));
        if (active)
            f.w.tabs().setActiveSessionID(id);
        ASSERT_TRUE(f.w.assets().trackedAssetReferences().isEmpty());

        f.commit(id, f.prepare(id, text.size(), 0, added),
                 f.reported(id, text + added, {text.size() + added.size(), 0}));

        EXPECT_TRUE(f.committed);
        EXPECT_EQ(f.tab(id).editingState.materializedText, text + added);
        EXPECT_EQ(f.tab(id).cursorLine, 3);
        EXPECT_EQ(f.tab(id).cursorColumn, 1);
        EXPECT_TRUE(f.tab(id).hasPendingEditorInput);
        EXPECT_FALSE(f.tab(other).hasPendingEditorInput);
        EXPECT_FALSE(f.w.assets().trackedAssetReferences().contains(other));
        if (active) {
            const QUrl fileURL = standardizedFileURL(f.url(QStringLiteral("doc.md")));
            // The expected paths are worked out from the text before the edit. The baseline
            // therefore holds a.png but not b.png, and it would be wrong if it were taken after
            // the commit.
            EXPECT_EQ(f.w.assets().trackedAssetReferences().value(id),
                      (WorkspaceAssets::AssetBaseline{fileURL, referencedAssetFilePaths(text, fileURL)}));
        } else {
            EXPECT_FALSE(f.w.assets().trackedAssetReferences().contains(id));
        }
    }
}

TEST(MarkdownWorkspaceVisualEditStep, AnEditPastTheHistoryLimitsTellsTheUser)
{
    VisualEditStep f;
    // One transaction is all the undo history keeps.
    DocumentSession tab(QStringLiteral("abc"));
    const MarkdownDocumentBuffer buffer =
        MarkdownDocumentBuffer::makeDocumentBufferFromContent("abc", false, MarkdownDocumentBuffer::LineEnding::lf);
    // The session gets the tab's own id as its document id, so that edits prepared from this state
    // match the tab they are committed to.
    tab.editingState =
        State(MarkdownEditingSession(buffer, tab.id, std::nullopt, {1, 4096, 8'388'608}), QUuid::createUuid(), true);
    f.addTab(tab);
    const QString earlier = QStringLiteral("an earlier notice");
    // The earlier notice serves as a marker: it must outlast the first edit and be replaced by the
    // second, which shows that a notice is written when something is pushed out and not on every
    // commit.
    f.w.history().setHistoryPersistenceNotice(earlier);

    // The first edit fits: the notice stays as it was.
    f.commit(tab.id, f.prepare(tab.id, 3, 0, QStringLiteral("d")), f.reported(tab.id, QStringLiteral("abcd"), {4, 0}),
             {}, 10);
    ASSERT_TRUE(f.committed);
    EXPECT_EQ(f.w.history().historyPersistenceNotice(), earlier);

    // The second, far enough apart to be its own undo step, pushes the first out.
    f.commit(tab.id, f.prepare(tab.id, 0, 0, QStringLiteral("z")), f.reported(tab.id, QStringLiteral("zabcd"), {1, 0}),
             {}, 1000);
    ASSERT_TRUE(f.committed);
    // The edits are at 10 and 1000, too far apart to be joined, and the limit leaves room for one
    // of them. The count of evicted transactions proves that the notice below has its cause in
    // this commit.
    EXPECT_GT(f.tab(tab.id).editingState.session.history.evictedUndoTransactions(), 0u);
    EXPECT_EQ(f.w.history().historyPersistenceNotice(), QStringLiteral("history.persistence.evicted"));
}

TEST(MarkdownWorkspaceVisualEditStep, AWorkspaceThatChangedAroundTheStepRefusesItUnchanged)
{
    const struct {
        const char* name;
        bool moveBefore;
        bool unknownDocument;
        // Run as the caller's hook.
        std::function<void(VisualEditStep&, const QUuid&)> hook;
        // Tells where the refusal has to happen. A move under way or an unknown tab is found
        // before the hook runs, while a change made by the hook is found after it. The step
        // therefore has to check the workspace on both sides of the hook.
        bool hookRuns;
        qsizetype tabsAfter;
    } cases[] = {
        {"a move in progress", true, false, {}, false, 1},
        {"no such tab", false, true, {}, false, 1},
        {"the hook closes the tab", false, false,
         [](VisualEditStep& f, const QUuid& id) {
             // Closing writes the tab's history first; what the step meets is the list without the tab.
             QList<DocumentSession> sessions = f.w.tabs().sessions();
             sessions.removeIf([&](const DocumentSession& session) { return session.id == id; });
             f.w.tabs().setSessions(sessions);
         },
         true, 0},
        {"the hook starts a move", false, false,
         [](VisualEditStep& f, const QUuid&) { f.w.fileOperations().setIsFileMoveInProgress(true); }, true, 1},
    };
    for (const auto& c : cases) {
        VisualEditStep f;
        const QUuid id = f.openFile(f.writeFile(QStringLiteral("doc.md"), "text\n"));
        const DocumentSession before = f.tab(id);
        f.w.fileOperations().setIsFileMoveInProgress(c.moveBefore);
        int hookRuns = 0;
        // Each call is counted, even in rows without a hook of their own, so a zero really means
        // that the step stopped before it.
        const std::function<void()> hook = [&] {
            ++hookRuns;
            if (c.hook)
                c.hook(f, id);
        };
        const QUuid target = c.unknownDocument ? QUuid::createUuid() : id;
        EXPECT_EQ(f.boundaryError([&] {
            // The edit is prepared from the open tab even when the target is unknown, because an
            // unknown id has no state to prepare from. The target id is used for the commit and
            // the report.
            f.commit(target, f.prepare(id, 4, 0, QStringLiteral("!")),
                     f.reported(target, QStringLiteral("text!\n"), {5, 0}), hook);
        }),
                  BoundaryCase::workspaceChanged)
            << c.name;
        EXPECT_EQ(hookRuns, c.hookRuns ? 1 : 0) << c.name;
        EXPECT_FALSE(f.ownerRead) << c.name;
        EXPECT_TRUE(f.received.isEmpty()) << c.name;
        // Nothing committed: the tab, where it is left, is as it was.
        for (const DocumentSession& session : f.w.tabs().sessions())
            EXPECT_EQ(session, before) << c.name;
        // The count matters for the row where the hook closes the tab: the loop above then has
        // nothing to compare, and this line shows that the step did not put the tab back.
        EXPECT_EQ(f.w.tabs().sessions().size(), c.tabsAfter) << c.name;
        f.w.fileOperations().setIsFileMoveInProgress(false);
    }
}

// The prepared edit turns "text" into "text!" with the caret at 5. Each row reports one of the two
// correctly and the other wrongly, so text and selection are each shown to be checked.
TEST(MarkdownWorkspaceVisualEditStep, AResultTheEditorDidNotReportLeavesTheTab)
{
    const struct {
        const char* name;
        QString text;
        DocumentTextRange selection;
    } cases[] = {
        {"another text", QStringLiteral("text?\n"), {5, 0}},
        {"another selection", QStringLiteral("text!\n"), {0, 5}},
    };
    for (const auto& c : cases) {
        VisualEditStep f;
        const QUuid id = f.openFile(f.writeFile(QStringLiteral("doc.md"), "text\n"));
        const DocumentSession before = f.tab(id);
        const int changesBefore = f.sessionsChanges;
        EXPECT_EQ(f.boundaryError([&] {
            f.commit(id, f.prepare(id, 4, 0, QStringLiteral("!")), f.reported(id, c.text, c.selection));
        }),
                  BoundaryCase::unconfirmedNativeText)
            << c.name;
        EXPECT_EQ(f.tab(id), before) << c.name;
        EXPECT_EQ(f.tab(id).editingState.session.revision(), before.editingState.session.revision()) << c.name;
        // No change was announced either, so the result was refused before publishing and not
        // published first and then taken back.
        EXPECT_EQ(f.sessionsChanges, changesBefore) << c.name;
        EXPECT_FALSE(f.ownerRead) << c.name;
    }
}

TEST(MarkdownWorkspaceVisualEditStep, AnEditTheStateRefusesIsThrownAndLeavesTheTab)
{
    VisualEditStep f;
    const QUuid id = f.openFile(f.writeFile(QStringLiteral("doc.md"), "text\n"));
    State::PreparedEditorEdit stale = f.prepare(id, 4, 0, QStringLiteral("!"));
    // Just the expected context is replaced; number, owner and patch still fit, and the report
    // below matches what the edit would give. The refusal is thus left to the editing state. The
    // test accepts any exception type, since what matters is that it reaches the caller and the
    // tab stays as it was.
    stale.expected.contextID = QUuid::createUuid();
    const DocumentSession before = f.tab(id);
    EXPECT_ANY_THROW(f.commit(id, stale, f.reported(id, QStringLiteral("text!\n"), {5, 0})));
    EXPECT_EQ(f.tab(id), before);
    EXPECT_FALSE(f.ownerRead);
}

} // namespace
} // namespace lumaroo
