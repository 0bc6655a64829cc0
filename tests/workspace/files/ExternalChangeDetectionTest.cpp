#include "document/editing/EditorContentParticipantFakes.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceExternalChanges.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/recovery/WorkspaceEditorInputRecovery.h"
#include "workspace/support/ExternalChangeFixture.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {
namespace {

using Detection = test::ExternalChangeFixture;

TEST(ExternalChangeDetection, ACleanTabTakesTheDiskTextAsOneUndoableEdit)
{
    Detection f;
    const QUuid id = f.openFile(f.writeFile("a.md", "mine\n"));
    f.writeFile("a.md", "theirs\nmore\n");
    f.activateAndSettle();

    EXPECT_EQ(f.tab(id).text(), "theirs\nmore\n");
    EXPECT_EQ(f.baseline(id), "theirs\nmore\n");
    EXPECT_FALSE(f.unsaved(id));
    EXPECT_EQ(f.w.status().statusMessage(), "externalChange.loaded");
    EXPECT_FALSE(f.promptDocument());

    ASSERT_TRUE(f.w.editing().undoFromEditor(id));
    EXPECT_EQ(f.tab(id).text(), "mine\n");
    EXPECT_TRUE(f.unsaved(id));
    EXPECT_FALSE(f.w.editing().canUndo(id));
}

// A disk version in other line endings or with a byte-order mark comes in with its bytes as one undoable
// step; the next save then writes exactly those bytes with the typing in place.
TEST(ExternalChangeDetection, ADiskVersionInAnotherByteFormKeepsItsBytesAndAnUndo)
{
    struct Case {
        const char* name;
        QByteArray onDisk;
    };
    const QList<Case> cases = {
        {"the same line endings", "a\nb\nc\n"},
        {"CR LF", "a\r\nb\r\nc\r\n"},
        {"a byte-order mark", "\xEF\xBB\xBF"
                              "a\nb\nc\n"},
        {"mixed", "a\r\nb\nc\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Detection f;
        const QUuid id = f.openFile(f.writeFile("a.md", "a\nb\n"));
        f.writeFile("a.md", c.onDisk);
        f.activateAndSettle();
        EXPECT_EQ(f.rawBytes(id), c.onDisk);
        EXPECT_FALSE(f.unsaved(id));
        EXPECT_TRUE(f.w.editing().canUndo(id));
        EXPECT_EQ(f.w.status().statusMessage(), "externalChange.loaded");

        const QString text = f.tab(id).text();
        f.type(id, text + QStringLiteral("z"));
        f.w.runner.advance(WorkspaceDocumentSaves::autoSaveDelay);
        f.finishWrites();
        EXPECT_EQ(f.readFile("a.md"), c.onDisk + "z");
    }
}

TEST(ExternalChangeDetection, IdenticalBytesChangeNothingAndTakeAShownPromptDown)
{
    Detection f;
    const QUuid clean = f.openFile(f.writeFile("clean.md", "same\n"));
    const quint64 revision = f.tab(clean).editingState.session.revision();
    f.w.status().setStatusMessage(QStringLiteral("before"));
    f.writeFile("clean.md", "same\n");
    f.activateAndSettle();
    EXPECT_EQ(f.reads(), 1u);
    EXPECT_EQ(f.tab(clean).editingState.session.revision(), revision);
    EXPECT_EQ(f.w.status().statusMessage(), "before");

    const QUuid dirty = f.unsavedFile("dirty.md", "base\n", QStringLiteral("typed\n"));
    f.writeFile("dirty.md", "theirs\n");
    f.activateAndSettle();
    ASSERT_EQ(f.promptDocument(), dirty);
    // The other program put the file back as the tab last knew it.
    f.writeFile("dirty.md", "base\n");
    f.activateAndSettle();
    EXPECT_FALSE(f.promptDocument());
    EXPECT_FALSE(f.promptToken());
    EXPECT_EQ(f.promptBytes(), "<none>");
    EXPECT_EQ(f.tab(dirty).text(), "typed\n");
    EXPECT_TRUE(f.unsaved(dirty));
}

TEST(ExternalChangeDetection, AnUnsavedTabGetsThePromptWhichKeepsItsTokenUntilTheDiskChangesAgain)
{
    Detection f;
    const QUuid id = f.unsavedFile("a.md", "base\n", QStringLiteral("mine\n"));
    f.writeFile("a.md", "theirs 1\n");
    f.activateAndSettle();
    ASSERT_EQ(f.promptDocument(), id);
    EXPECT_EQ(f.promptBytes(), "theirs 1\n");
    const std::optional<QUuid> first = f.promptToken();
    ASSERT_TRUE(first);
    EXPECT_EQ(f.tab(id).text(), "mine\n");
    EXPECT_EQ(f.baseline(id), "base\n");

    f.activateAndSettle();
    EXPECT_EQ(f.promptToken(), first);

    f.writeFile("a.md", "theirs 2\n");
    f.activateAndSettle();
    EXPECT_EQ(f.promptDocument(), id);
    EXPECT_EQ(f.promptBytes(), "theirs 2\n");
    ASSERT_TRUE(f.promptToken());
    EXPECT_NE(f.promptToken(), first);
    EXPECT_EQ(f.tab(id).text(), "mine\n");

    // Once the typing is undone the tab holds nothing unsaved: the next check loads and the prompt goes.
    ASSERT_TRUE(f.w.editing().undoFromEditor(id));
    ASSERT_FALSE(f.unsaved(id));
    f.activateAndSettle();
    EXPECT_EQ(f.tab(id).text(), "theirs 2\n");
    EXPECT_FALSE(f.promptDocument());
    EXPECT_FALSE(f.promptToken());
}

TEST(ExternalChangeDetection, ADeletedFileAndANewDraftChangeNothing)
{
    Detection f;
    const QUuid id = f.openFile(f.writeFile("a.md", "kept\n"));
    f.w.status().setStatusMessage(QStringLiteral("before"));
    ASSERT_TRUE(QFile::remove(f.root.filePath("a.md")));
    f.activateAndSettle();
    EXPECT_EQ(f.reads(), 1u);
    EXPECT_EQ(f.tab(id).text(), "kept\n");
    EXPECT_EQ(f.baseline(id), "kept\n");
    EXPECT_FALSE(f.promptDocument());
    EXPECT_EQ(f.w.status().statusMessage(), "before");

    f.openUntitled(QStringLiteral("draft"));
    f.activateAndSettle();
    EXPECT_EQ(f.reads(), 1u);
}

TEST(ExternalChangeDetection, ASwitchToAnotherTabDuringTheReadDropsItAndSwitchingBackChecksAgain)
{
    Detection f;
    const QUuid other = f.openFile(f.writeFile("other.md", "other\n"));
    const QUuid id = f.openFile(f.writeFile("a.md", "mine\n"));
    f.writeFile("a.md", "theirs\n");
    f.activate();
    // The read has run; its outcome waits in the event loop while the user picks the other tab.
    f.w.documentSaves().documentFileIO().scheduler().waitForIdle();
    f.w.documentOperations().switchToSession(other);
    f.finishWrites();
    EXPECT_EQ(f.tab(id).text(), "mine\n");
    EXPECT_FALSE(f.w.externalChanges().hasChecksInFlight());

    f.w.documentOperations().switchToSession(id);
    f.finishWrites();
    EXPECT_EQ(f.tab(id).text(), "theirs\n");
}

// Opening a file that is already open selects its tab, and that checks it as a tab switch does.
TEST(ExternalChangeDetection, OpeningAFileAlreadyOpenChecksItsTab)
{
    Detection f;
    const QUrl url = f.writeFile("a.md", "mine\n");
    const QUuid id = f.openFile(url);
    f.openFile(f.writeFile("b.md", "other\n"));
    f.writeFile("a.md", "theirs\n");
    ASSERT_TRUE(f.w.documentOperations().openDocument(url));
    f.finishWrites();
    EXPECT_EQ(f.w.tabs().activeSessionID(), id);
    EXPECT_EQ(f.tab(id).text(), "theirs\n");
}

// Each check reads what the file held when it ran; only the later outcome may apply, so the tab takes one
// edit, the newest version, and one undo brings back its own text.
TEST(ExternalChangeDetection, OfTwoQuickChecksOnlyTheLaterApplies)
{
    Detection f;
    const QUuid id = f.openFile(f.writeFile("a.md", "mine\n"));
    f.writeFile("a.md", "first\n");
    f.activate();
    f.w.documentSaves().documentFileIO().scheduler().waitForIdle();
    f.writeFile("a.md", "second\n");
    f.activate();
    f.finishWrites();
    EXPECT_EQ(f.reads(), 2u);
    EXPECT_EQ(f.tab(id).text(), "second\n");
    ASSERT_TRUE(f.w.editing().undoFromEditor(id));
    EXPECT_EQ(f.tab(id).text(), "mine\n");
}

TEST(ExternalChangeDetection, NoCheckStartsWhileSomethingMustNotBeInterrupted)
{
    struct Case {
        const char* name;
        std::function<void(Detection&, const QUuid&, bool)> hold;
    };
    const QList<Case> cases = {
        {"a pending save of the tab",
         [](Detection& f, const QUuid& id, bool on) {
             QList<DocumentSession> sessions = f.w.tabs().sessions();
             for (DocumentSession& session : sessions) {
                 if (session.id != id)
                     continue;
                 if (on)
                     session.editingState.session.makeSaveRequest(std::nullopt, MarkdownSavePurpose::save,
                                                                  std::nullopt);
                 else
                     session.editingState.session.pendingSave.reset();
             }
             f.w.tabs().setSessions(sessions);
         }},
        {"a busy recovery manager",
         [](Detection& f, const QUuid&, bool on) { f.w.fileOperations().setIsFileRecoveryBusy(on); }},
        {"a modal window", [](Detection& f, const QUuid&,
                              bool on) { f.w.externalChanges().setIsModalWindowShowing([on] { return on; }); }},
        {"the go-to-line prompt",
         [](Detection& f, const QUuid&, bool on) { f.w.sheets().setIsGoToLinePromptVisible(on); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Detection f;
        const QUuid id = f.openFile(f.writeFile("a.md", "mine\n"));
        f.writeFile("a.md", "theirs\n");
        c.hold(f, id, true);
        f.activateAndSettle();
        EXPECT_EQ(f.reads(), 0u);
        EXPECT_EQ(f.tab(id).text(), "mine\n");

        // Nothing was remembered: the next activation after it ends checks.
        c.hold(f, id, false);
        f.activateAndSettle();
        EXPECT_EQ(f.reads(), 1u);
        EXPECT_EQ(f.tab(id).text(), "theirs\n");
    }
}

// A read that finds the check must wait by the time it comes back (a sheet opened meanwhile) is dropped.
TEST(ExternalChangeDetection, AnOutcomeArrivingUnderASheetIsDropped)
{
    Detection f;
    const QUuid id = f.openFile(f.writeFile("a.md", "mine\n"));
    f.writeFile("a.md", "theirs\n");
    f.activate();
    f.w.sheets().setIsGoToLinePromptVisible(true);
    f.finishWrites();
    EXPECT_EQ(f.tab(id).text(), "mine\n");
}

// ---- Recovery input that is already kept elsewhere no longer holds checks back; input held nowhere
// else does.

// An editor of the document that goes away holding typed text the workspace never confirmed.
void detachTypedEditor(test::WorkspaceParts& w, const QUuid& document, const QString& text, const QString& typed)
{
    const auto editor = std::make_shared<test::FakeSourceEditor>("closing", document, text);
    editor->selection = {text.size(), 0};
    MarkdownEditorContentBoundary& boundary = w.editorContentBoundary();
    const MarkdownEditorContentBoundary::Registration registration = boundary.registerParticipant(editor, document);
    editor->type(typed);
    boundary.unregisterParticipant(registration, editor->discardsOnTeardown());
}

TEST(ExternalChangeDetection, InputKeptElsewhereNoLongerHoldsChecksBack)
{
    Detection f;
    const QUuid notes = f.openUntitled(QStringLiteral("notes"));
    const QUuid id = f.openFile(f.writeFile("a.md", "mine\n"));
    detachTypedEditor(f.w, notes, QStringLiteral("notes"), QStringLiteral(" typed"));
    // Confirming the notes fails and retains their input.
    EXPECT_FALSE(f.w.editorContent().confirmEditorContent(notes, false));
    ASSERT_FALSE(f.w.editorContent().retainedSourceInputs().isEmpty());

    // While the typed text exists only as detached input, a check waits.
    f.writeFile("a.md", "theirs 1\n");
    f.activateAndSettle();
    EXPECT_EQ(f.reads(), 0u);

    // Opened as a copy, the input is a tab of its own; the retained record and the listed copy remain.
    f.w.editorInputRecovery().openEditorRecoveryCopies();
    ASSERT_FALSE(f.w.editorInputRecovery().editorRecoveryCopies().isEmpty());
    ASSERT_EQ(f.w.tabs().activeSessionID(), id);
    f.activateAndSettle();
    EXPECT_EQ(f.tab(id).text(), "theirs 1\n");

    // Visual input kept as a saved record counts no more; retained without one, it does.
    MacRetainedProjectedInput held;
    held.id = QUuid::createUuid();
    held.snapshot.documentID = notes;
    MarkdownProjectedInputRecoveryStore::Record record;
    record.payload.evidenceID = held.id;
    f.w.launchRestore().setRetainedProjectedInputs({held});
    f.w.launchRestore().setProjectedRecoveryRecords({record});
    f.writeFile("a.md", "theirs 2\n");
    f.activateAndSettle();
    EXPECT_EQ(f.tab(id).text(), "theirs 2\n");

    f.w.launchRestore().setProjectedRecoveryRecords({});
    f.writeFile("a.md", "theirs 3\n");
    f.activateAndSettle();
    EXPECT_EQ(f.tab(id).text(), "theirs 2\n");
}

TEST(ExternalChangeDetection, AnUnresolvedMissingInputReviewHoldsChecksBack)
{
    Detection f;
    const QUuid notes = f.openUntitled(QStringLiteral("notes"));
    const QUuid id = f.openFile(f.writeFile("a.md", "mine\n"));
    // An editor that goes away unable to tell what it held.
    const auto editor = std::make_shared<test::FakeSourceEditor>("gone", notes, QStringLiteral("notes"));
    MarkdownEditorContentBoundary& boundary = f.w.editorContentBoundary();
    const MarkdownEditorContentBoundary::Registration registration = boundary.registerParticipant(editor, notes);
    editor->type(QStringLiteral(" typed"));
    editor->viewExists = false;
    boundary.unregisterParticipant(registration, false);
    ASSERT_EQ(boundary.missingInputReviews().size(), 1);

    f.writeFile("a.md", "theirs\n");
    f.activateAndSettle();
    EXPECT_EQ(f.reads(), 0u);
    EXPECT_EQ(f.tab(id).text(), "mine\n");

    boundary.resolveMissingInputReview(boundary.missingInputReviews().first());
    f.activateAndSettle();
    EXPECT_EQ(f.tab(id).text(), "theirs\n");
}

} // namespace
} // namespace lumaroo
