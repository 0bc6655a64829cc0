/*
 * Checks the endpoint through which one visual editor reads, selects in, replaces in and commits
 * to a single workspace tab. The tests open files into tabs and take a read from the endpoint,
 * whose revision later calls must present again. An edit is first prepared, which leaves the tab's
 * text alone, and then committed together with an editor registration and a snapshot of what that
 * editor shows. Refusals are told apart by exception type and case, and the tab is then read again
 * to see what the call did or did not change.
 */
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "document/editing/MarkdownWorkspaceEditorEditError.h"
#include "document/history/DocumentTransactionError.h"
#include "document/session/MarkdownEditingSessionError.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/support/SavingFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/MacWorkspaceVisualOwnerEndpoint.h"
#include "workspace/visual/MarkdownVisualParticipantError.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace lumaroo {
namespace {

using State = MarkdownWorkspaceEditingState;
using BoundaryCase = MarkdownEditorContentBoundaryError::Case;

// An editor that reports exactly what it was told to hold and acknowledges commits, or refuses to.
class ReportingEditor final : public MarkdownEditorContentParticipant {
public:
    // The one piece of state: the snapshot methods return it, while acknowledge and
    // applyReplacement overwrite it.
    MarkdownEditorContentSnapshot current;
    bool refusesAcknowledgement = false;

    MarkdownEditorContentSnapshot confirmedSnapshot() override { return current; }
    MarkdownEditorContentSnapshot snapshotBeforeReplacement(const QUuid&, const QString&, const QString&,
                                                            DocumentTextRange) override
    {
        return current;
    }
    MarkdownEditorContentSnapshot snapshotBeforeRestore(const QUuid&, const QString&, DocumentTextRange) override
    {
        return current;
    }
    // A refusal throws before current is touched, so the editor goes on reporting its pending
    // change. On success the acknowledged text catches up with the text, which is what leaves
    // nothing pending.
    void acknowledge(const MarkdownEditorContentSnapshot& snapshot) override
    {
        if (refusesAcknowledgement)
            throw std::runtime_error("acknowledgement refused");
        current = snapshot;
        current.acknowledgedText = snapshot.text;
        current.hasPendingChanges = false;
    }
    // Sets both texts at once, so a replacement that comes from outside never looks like
    // unacknowledged typing.
    void applyReplacement(const QUuid&, const QString&, const QString& newText, DocumentTextRange selection) override
    {
        current.text = current.acknowledgedText = newText;
        current.selection = selection;
    }
    std::optional<MarkdownEditorContentSnapshot> detachedInputSnapshot() override { return std::nullopt; }
};

// Real tabs over real files, one visual editor's endpoint per tab, and an editor registered for the commits.
struct VisualOwner : test::SavingFixture {
    // Counts announcements from the fixture's construction on. Opening a file may add to it, so a
    // test compares against a value taken just before the call it examines.
    int sessionsChanges = 0;

    VisualOwner()
    {
        // The slot captures this without a context object, so the fixture has to stay where it was
        // built while the workspace can still announce.
        QObject::connect(&w.announcements(), &WorkspaceAnnouncements::sessionsChanged,
                         [this] { ++sessionsChanges; });
    }

    // Builds a new endpoint at each call. Tests that call it repeatedly for one id reach the same
    // tab through separate endpoints, so whatever carries over between those calls lives in the
    // workspace.
    MacWorkspaceVisualOwnerEndpoint endpoint(const QUuid& id)
    {
        return MacWorkspaceVisualOwnerEndpoint({w.editorRoutes(), w.fileOperations(), w.tabs(), w.announcements()}, id);
    }

    // An insertion at `location` with the caret after it, prepared against the tab as it is now.
    State::PreparedEditorEdit insertion(const QUuid& id, qint64 location, const QString& text)
    {
        // Document, base revision and selection all come from the tab's present state, so an edit
        // has to be built after any step that changes the tab and before the step under test.
        const State& state = tab(id).editingState;
        DocumentEditTransaction transaction;
        transaction.id = QUuid::createUuid();
        transaction.documentID = state.session.documentID();
        transaction.baseRevision = state.session.revision();
        // A zero-length range with no expected text makes this a pure insertion. Putting "s" at 4
        // in "text\n" gives "texts\n", with the caret at 4 + 1 = 5.
        transaction.patch = {{location, 0}, QString(), text};
        transaction.selectionBefore = state.session.selection;
        transaction.selectionAfter = {location + text.size(), 0};
        transaction.origin = DocumentEditOrigin::visual;
        return {transaction, state.currentRevision(), std::nullopt};
    }

    // Registers an editor that holds the edit's result, and the snapshot it submits.
    std::pair<std::shared_ptr<ReportingEditor>, MarkdownEditorContentSnapshot>
    submitter(const QUuid& id, const State::PreparedEditorEdit& edit)
    {
        // Taken before the commit, this is the text the editor last had confirmed. The snapshot
        // pairs it with the edited text, for example "text\n" acknowledged and "xtext\n" shown.
        const QString before = tab(id).editingState.materializedText;
        auto editor = std::make_shared<ReportingEditor>();
        MarkdownEditorContentSnapshot snapshot;
        snapshot.documentID = id;
        snapshot.acknowledgedText = before;
        snapshot.text =
            QString(before).replace(edit.transaction.patch.range.location, edit.transaction.patch.range.length,
                                    edit.transaction.patch.replacementText);
        // Has to equal the transaction's selectionAfter, because a commit whose snapshot carries
        // another selection is refused as wrongDocument.
        snapshot.selection = edit.transaction.selectionAfter;
        snapshot.hasPendingChanges = true;
        editor->current = snapshot;
        // Kept in the fixture as well as passed to the commit, so it outlasts this function. A
        // second call replaces the earlier registration.
        registration = w.editorContentBoundary().registerParticipant(editor, id);
        return {editor, snapshot};
    }

    MarkdownEditorContentBoundary::Registration registration;
};

// Turns a refusal into a comparable value. An action that returns normally gives nullopt, which
// equals no expected case, and an exception of another type passes through and fails the test.
template <class Error> std::optional<typename Error::Case> caseOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

TEST(MarkdownWorkspaceVisualOwner, ReadsDescribeTheTabAndChangeNothing)
{
    VisualOwner f;
    // Windows line endings on disk, so that the source read below, which has bare line feeds,
    // differs visibly from the file's bytes.
    const QUuid id = f.openFile(f.writeFile(QStringLiteral("doc.md"), "one\r\ntwo\r\n"));
    const DocumentSession tab = f.tab(id);
    const int changes = f.sessionsChanges;

    const MarkdownVisualOwnerRead read = f.endpoint(id).visualOwnerRead();
    EXPECT_EQ(read.revision, tab.editingState.currentRevision());
    EXPECT_EQ(read.source, QStringLiteral("one\ntwo\n"));
    EXPECT_EQ(read.selection, tab.editingState.session.selection);
    // The raw snapshot must match the tab's own buffer, while source is the line-feed text the
    // editor works on.
    EXPECT_TRUE(read.rawSnapshot == tab.editingState.session.buffer.snapshot());
    EXPECT_EQ(f.sessionsChanges, changes);

    // A live workspace with an unknown tab id gives the same error as an endpoint that has no
    // workspace.
    EXPECT_EQ(caseOf<MarkdownEditorContentBoundaryError>([&] { f.endpoint(QUuid::createUuid()).visualOwnerRead(); }),
              BoundaryCase::editorUnavailable);
    // An endpoint whose workspace is gone fails the same way, for every operation.
    MacWorkspaceVisualOwnerEndpoint orphan(id);
    // The arguments are mostly blank on purpose. The expected case is editorUnavailable
    // throughout, so the missing workspace has to be noticed before the arguments are judged.
    const std::function<void()> calls[] = {
        [&] { orphan.visualOwnerRead(); },
        [&] {
            orphan.selectVisualSource({0, 0}, read.revision);
        },
        [&] {
            orphan.replaceVisualSource(read.revision, {}, {0, 0}, {0, 0}, DocumentEditOrigin::visual);
        },
        [&] { orphan.commitVisualEdit(f.insertion(id, 0, QStringLiteral("x")), {}, {}, {}, {}, 1); },
    };
    for (const auto& call : calls)
        EXPECT_EQ(caseOf<MarkdownEditorContentBoundaryError>(call), BoundaryCase::editorUnavailable);
}

// The endpoint holds the workspace's components weakly: once its workspace is gone it fails as the orphan does,
// never reaching what the workspace destroyed.
TEST(MarkdownWorkspaceVisualOwner, AnEndpointOutlivingItsWorkspaceFailsInsteadOfReachingIt)
{
    test::WorkspaceFixture w;
    const DocumentSession tab(QStringLiteral("one\n"), std::nullopt, true);
    w.tabs().setSessions({tab});
    // Held in a local variable across the restart, unlike the throwaway endpoints of the other
    // tests, since outliving the workspace is the point here.
    MacWorkspaceVisualOwnerEndpoint endpoint({w.editorRoutes(), w.fileOperations(), w.tabs(), w.announcements()},
                                             tab.id);
    // Shows that the endpoint worked beforehand, so the later failure comes from the restart and
    // not from a bad id.
    EXPECT_EQ(endpoint.visualOwnerRead().source, QStringLiteral("one\n"));

    // A new launch builds another workspace; the first one is gone.
    w.start();
    EXPECT_EQ(caseOf<MarkdownEditorContentBoundaryError>([&] { endpoint.visualOwnerRead(); }),
              BoundaryCase::editorUnavailable);
}

TEST(MarkdownWorkspaceVisualOwner, SelectingAnotherRangeStartsANewContextThatStalesOlderPlans)
{
    VisualOwner f;
    const QUuid id = f.openFile(f.writeFile(QStringLiteral("doc.md"), "first\nsecond\n"));
    MacWorkspaceVisualOwnerEndpoint endpoint = f.endpoint(id);
    const MarkdownVisualOwnerRead start = endpoint.visualOwnerRead();

    // Selecting what is already selected must keep the whole revision, context included. Otherwise
    // a harmless repeat would make plans already built on it stale.
    const MarkdownVisualOwnerRead same = endpoint.selectVisualSource(start.selection, start.revision);
    EXPECT_EQ(same.revision, start.revision);

    const MarkdownVisualOwnerRead moved = endpoint.selectVisualSource({8, 2}, start.revision);
    EXPECT_EQ(moved.selection, (DocumentTextRange{8, 2}));
    // A move of the selection replaces the context but leaves the revision number alone, since the
    // text did not change. Comparing the number alone would miss the move.
    EXPECT_NE(moved.revision.contextID, start.revision.contextID);
    EXPECT_EQ(moved.revision.revision, start.revision.revision);
    EXPECT_EQ(f.tab(id).selectedTextRange, (DocumentTextRange{8, 2}));
    EXPECT_EQ(f.tab(id).cursorLine, 2);
    EXPECT_EQ(f.tab(id).cursorColumn, 3);

    // A plan made against the read before the move is refused, by both operations.
    EXPECT_EQ(caseOf<MarkdownVisualParticipantError>([&] {
                  endpoint.selectVisualSource({0, 0}, start.revision);
              }),
              MarkdownVisualParticipantError::Case::ownerChanged);
    // The patch fits the text and {8, 2} is the current selection, so the old context is the only
    // thing wrong. The two operations report it with different error types.
    EXPECT_EQ(caseOf<MarkdownWorkspaceEditorEditError>([&] {
                  endpoint.replaceVisualSource(start.revision, {{{0, 5}, QStringLiteral("first"), QStringLiteral("F")}},
                                               {8, 2}, {1, 0}, DocumentEditOrigin::visual);
              }),
              MarkdownWorkspaceEditorEditError::Case::staleContext);
    // A selection outside the text is refused and changes nothing.
    EXPECT_THROW(endpoint.selectVisualSource({40, 0}, moved.revision), std::exception);
    EXPECT_EQ(endpoint.visualOwnerRead().revision, moved.revision);
}

TEST(MarkdownWorkspaceVisualOwner, ReplacementsArePreparedWithLineFeedsAndGuardedInOrder)
{
    VisualOwner f;
    const QUuid id = f.openFile(f.writeFile(QStringLiteral("doc.md"), "- a\n- b\n"));
    MacWorkspaceVisualOwnerEndpoint endpoint = f.endpoint(id);
    const MarkdownVisualOwnerRead read = endpoint.visualOwnerRead();
    // In "- a\n- b\n" the line feeds sit at offsets 3 and 7. The first replacement mixes a
    // carriage return with line feed and a lone carriage return, and both must come out as a
    // single line feed. The second replaces a line feed with itself, which widens the combined
    // edit.
    const QList<DocumentTextPatch> patches = {{{3, 1}, QStringLiteral("\n"), QStringLiteral("\r\n- \r")},
                                              {{7, 1}, QStringLiteral("\n"), QStringLiteral("\n")}};

    const State::PreparedEditorEdit edit =
        endpoint.replaceVisualSource(read.revision, patches, read.selection, {6, 0}, DocumentEditOrigin::visual);
    ASSERT_TRUE(edit.sourcePatches);
    EXPECT_EQ(edit.sourcePatches->at(0).replacementText, QStringLiteral("\n- \n"));
    EXPECT_EQ(edit.sourcePatches->at(0).expectedText, QStringLiteral("\n"));
    // The two patches merge into one range from 3 up to 8, so its length is 5. The untouched "- b"
    // between them is carried into the replacement: "\n- \n", then "- b", then "\n".
    EXPECT_EQ(edit.transaction.patch.range, (DocumentTextRange{3, 5}));
    EXPECT_EQ(edit.transaction.patch.replacementText, QStringLiteral("\n- \n- b\n"));
    EXPECT_EQ(edit.transaction.selectionAfter, (DocumentTextRange{6, 0}));
    EXPECT_EQ(edit.expected, read.revision);
    EXPECT_EQ(f.tab(id).editingState.materializedText, QStringLiteral("- a\n- b\n")); // prepared, not applied

    // Each altered argument is wrong in one respect while the rest stays valid, so the error case
    // names the check that refused it.
    State::EditorRevision otherOwner = read.revision;
    otherOwner.ownerID = QUuid::createUuid();
    State::EditorRevision stale = read.revision;
    // One ahead of the tab rather than behind it: a revision number that differs in either
    // direction counts as stale.
    stale.revision += 1;
    const auto replace = [&](const State::EditorRevision& expected, DocumentTextRange before) {
        endpoint.replaceVisualSource(expected, patches, before, {6, 0}, DocumentEditOrigin::visual);
    };
    EXPECT_EQ(caseOf<MarkdownWorkspaceEditorEditError>([&] { replace(otherOwner, read.selection); }),
              MarkdownWorkspaceEditorEditError::Case::wrongOwner);
    EXPECT_EQ(caseOf<DocumentTransactionError>([&] { replace(stale, read.selection); }),
              DocumentTransactionError::Case::staleRevision);
    EXPECT_EQ(caseOf<MarkdownWorkspaceEditorEditError>([&] {
                  // The revision is current here, yet the selection given as the one before the
                  // edit is not the tab's, and that alone is enough for a refusal.
                  replace(read.revision, {1, 0});
              }),
              MarkdownWorkspaceEditorEditError::Case::selectionChanged);
}

TEST(MarkdownWorkspaceVisualOwner, AFileMoveHoldsBackEverythingButReading)
{
    VisualOwner f;
    const QUuid id = f.openFile(f.writeFile(QStringLiteral("doc.md"), "text\n"));
    MacWorkspaceVisualOwnerEndpoint endpoint = f.endpoint(id);
    const MarkdownVisualOwnerRead read = endpoint.visualOwnerRead();
    const State::PreparedEditorEdit edit = f.insertion(id, 0, QStringLiteral("x"));
    auto [editor, snapshot] = f.submitter(id, edit);
    // Switched on only after the edit is prepared and the editor registered, so the calls below
    // carry valid arguments and the move is what stops them.
    f.w.fileOperations().setIsFileMoveInProgress(true);

    EXPECT_NO_THROW(endpoint.visualOwnerRead());
    // Validation is held back along with the calls that change something, so an editor learns of
    // the move before it tries to commit.
    const std::function<void()> changes[] = {
        [&] {
            endpoint.selectVisualSource({1, 0}, read.revision);
        },
        [&] {
            endpoint.replaceVisualSource(read.revision, {}, read.selection, {0, 0}, DocumentEditOrigin::visual);
        },
        [&] { endpoint.validateVisualEdit(edit.expected, edit.transaction); },
        [&] { endpoint.commitVisualEdit(edit, f.registration, snapshot, {}, {}, 1); },
    };
    // A file move is reported with the same case as a running save.
    for (const auto& change : changes)
        EXPECT_EQ(caseOf<MarkdownEditingSessionError>(change), MarkdownEditingSessionError::Case::saveInProgress);
    EXPECT_EQ(f.tab(id).editingState.materializedText, QStringLiteral("text\n"));
}

TEST(MarkdownWorkspaceVisualOwner, AnInconsistentSubmissionIsRefusedBeforeAnythingIsRead)
{
    VisualOwner f;
    const QUuid id = f.openFile(f.writeFile(QStringLiteral("doc.md"), "text\n"));
    const State::PreparedEditorEdit edit = f.insertion(id, 0, QStringLiteral("x"));
    auto [editor, snapshot] = f.submitter(id, edit);
    MarkdownEditorContentSnapshot otherSelection = snapshot;
    // The insertion of "x" at 0 leaves the caret at {1, 0}, so a caret at {0, 0} contradicts the
    // edit it is submitted with.
    otherSelection.selection = {0, 0};
    MarkdownEditorContentSnapshot projected = snapshot;
    // Even an empty evidence value counts, because it is its presence in the snapshot that makes
    // the submission inconsistent with this edit.
    projected.projectedInput = MarkdownProjectedInputEvidence{};
    MarkdownEditorContentBoundary::Registration otherDocument = f.registration;
    otherDocument.documentID = QUuid::createUuid();

    // Each entry spoils one thing and keeps the others intact: the selection, the projected input,
    // then the registration's document.
    const struct {
        MarkdownEditorContentSnapshot snapshot;
        MarkdownEditorContentBoundary::Registration registration;
    } cases[] = {{otherSelection, f.registration}, {projected, f.registration}, {snapshot, otherDocument}};
    for (const auto& submission : cases) {
        EXPECT_EQ(caseOf<MarkdownEditorContentBoundaryError>([&] {
                      f.endpoint(id).commitVisualEdit(edit, submission.registration, submission.snapshot, {}, {}, 1);
                  }),
                  BoundaryCase::wrongDocument);
    }
    EXPECT_EQ(f.tab(id).editingState.materializedText, QStringLiteral("text\n"));
}

TEST(MarkdownWorkspaceVisualOwner, ACommitClearsPendingInputOnlyOnceEveryEditorAcknowledged)
{
    // Runs the same commit with a willing and a refusing editor, each time in a new fixture so
    // that no status or pending flag carries over.
    for (const bool acknowledged : {true, false}) {
        SCOPED_TRACE(acknowledged);
        VisualOwner f;
        const QUuid id = f.openFile(f.writeFile(QStringLiteral("doc.md"), "text\n"));
        // The tab must be the active one for the status checks at the end, since a commit to a
        // background tab leaves the status as it was.
        f.w.tabs().setActiveSessionID(id);
        const State::PreparedEditorEdit edit = f.insertion(id, 4, QStringLiteral("s"));
        auto [editor, snapshot] = f.submitter(id, edit);
        editor->refusesAcknowledgement = !acknowledged;
        QList<MarkdownVisualOwnerRead> reads;

        // A refused acknowledgement comes back as the returned exception pointer instead of being
        // thrown, because by then the text is already committed. Callers have to look at the
        // result.
        const std::exception_ptr error = f.endpoint(id).commitVisualEdit(
            edit, f.registration, snapshot, [&](const MarkdownVisualOwnerRead& read) { reads.append(read); }, {}, 5);

        EXPECT_EQ(error == nullptr, acknowledged);
        const DocumentSession tab = f.tab(id);
        EXPECT_EQ(tab.editingState.materializedText, QStringLiteral("texts\n"));
        // The flag stays set after a refusal although the tab holds the new text, as the editor
        // has not confirmed that it agrees.
        EXPECT_EQ(tab.hasPendingEditorInput, !acknowledged);
        // The callback gets exactly one read in both runs, and its revision is the one the tab
        // ends up with, so an editor can base its next edit on it.
        ASSERT_EQ(reads.size(), 1);
        EXPECT_EQ(reads[0].revision, tab.editingState.currentRevision());
        // Without a string table installed, the status shows its key.
        EXPECT_EQ(f.w.status().statusMessage(),
                  acknowledged ? QStringLiteral("status.editing") : QStringLiteral("editor.content.unconfirmed"));
    }
}

TEST(MarkdownWorkspaceVisualOwner, ABackgroundCommitLeavesTheStatusAlone)
{
    VisualOwner f;
    const QUuid id = f.openFile(f.writeFile(QStringLiteral("doc.md"), "text\n"));
    const QUuid other = f.openFile(f.writeFile(QStringLiteral("other.md"), "other\n"));
    // Makes the edited tab a background one. The known status text set next would reveal any
    // overwrite.
    f.w.tabs().setActiveSessionID(other);
    f.w.status().setStatusMessage(QStringLiteral("unchanged"));
    const State::PreparedEditorEdit edit = f.insertion(id, 0, QStringLiteral("con"));
    auto [editor, snapshot] = f.submitter(id, edit);

    EXPECT_EQ(f.endpoint(id).commitVisualEdit(edit, f.registration, snapshot, {}, {}, 5), nullptr);
    // "con" inserted at 0 before "text\n" gives "context\n", so the commit itself went through and
    // only the status was spared.
    EXPECT_EQ(f.tab(id).editingState.materializedText, QStringLiteral("context\n"));
    EXPECT_EQ(f.w.status().statusMessage(), QStringLiteral("unchanged"));
}

TEST(MarkdownWorkspaceVisualOwner, ACheckThatRefusesCommitsNothing)
{
    VisualOwner f;
    const QUuid id = f.openFile(f.writeFile(QStringLiteral("doc.md"), "text\n"));
    const State::PreparedEditorEdit edit = f.insertion(id, 0, QStringLiteral("x"));
    auto [editor, snapshot] = f.submitter(id, edit);
    // An exception from the check reaches the caller as a throw, unlike a refused acknowledgement,
    // which is returned. The throw therefore means that nothing was committed.
    EXPECT_THROW(f.endpoint(id).commitVisualEdit(
                     edit, f.registration, snapshot, {}, [] { throw std::runtime_error("refused"); }, 5),
                 std::runtime_error);
    EXPECT_EQ(f.tab(id).editingState.materializedText, QStringLiteral("text\n"));
    // With nothing committed there is nothing left to confirm, so the tab must not be marked as
    // having pending input.
    EXPECT_FALSE(f.tab(id).hasPendingEditorInput);
}

} // namespace
} // namespace lumaroo
