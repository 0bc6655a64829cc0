/*
 * Checks how the boundary reads the editors of a document into one confirmed snapshot, replaces
 * their text, commits an edit submitted by a visual editor, and validates snapshots and patches.
 * The tests register fake editors, run an operation with a callback that plays the workspace, and
 * compare the error case as well as who was changed. The order matters throughout: editors are
 * read and checked first, then the workspace callback decides, and after that the editors are
 * told. A refusal before the callback leaves the workspace untouched, while an error after it does
 * not undo what was accepted.
 */
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "document/history/DocumentTransactionError.h"

#include "document/editing/EditorContentParticipantFakes.h"

#include <gtest/gtest.h>

#include <QThread>

#include <memory>
#include <ostream>

using namespace lumaroo;
using namespace lumaroo::test;

namespace lumaroo {
// GoogleTest finds PrintTo through the namespace of its argument, so it has to stand in this one.
// With it, a failed comparison shows the error's message instead of a bare value.
inline void PrintTo(BoundaryCase errorCase, std::ostream* out)
{
    *out << MarkdownEditorContentBoundaryError(errorCase).what();
}
} // namespace lumaroo

namespace {

using Boundary = MarkdownEditorContentBoundary;

// One character that QString stores as two UTF-16 units. The tests use it to place carets and
// range ends between the two halves.
const QString grinning = QString::fromUtf8("\xF0\x9F\x98\x80");

// Without pending changes the acknowledged text is set to the text itself and the last argument is
// ignored. A pending snapshot needs that argument, otherwise its acknowledged text is empty.
ContentSnapshot snapshotOf(const QUuid& documentID, const QString& text, DocumentTextRange selection = {},
                           bool pending = false, const QString& acknowledged = {})
{
    ContentSnapshot snapshot;
    snapshot.documentID = documentID;
    snapshot.text = text;
    snapshot.acknowledgedText = pending ? acknowledged : text;
    snapshot.selection = selection;
    snapshot.hasPendingChanges = pending;
    return snapshot;
}

class MarkdownEditorContentBoundaryTest : public ::testing::Test {
protected:
    Boundary boundary;
    const QUuid documentID = QUuid::createUuid();
    CallLog log;

    // The caller has to hold the returned pointer for as long as the editor should exist, since
    // registering does not keep it alive.
    std::shared_ptr<FakeSourceEditor> sourceEditor(const QString& name, const QString& text)
    {
        return std::make_shared<FakeSourceEditor>(name, documentID, text, &log);
    }

    // Uses the workspace's present text as the expected one and lets the workspace take the
    // snapshot in. Errors pass through to the caller, so a test can wrap this in boundaryError.
    std::optional<ContentSnapshot> confirm(FakeWorkspaceDocument& workspace)
    {
        return boundary.confirmedSnapshot(documentID, workspace.text, workspace.selection,
                                          [&](const ContentSnapshot& s) { return workspace.flushEditorSnapshot(s); });
    }
};

} // namespace

TEST_F(MarkdownEditorContentBoundaryTest, ADocumentWithoutEditorsConfirmsAnythingAndTakesReplacements)
{
    EXPECT_TRUE(boundary.editorsConfirmText(documentID, QStringLiteral("any")));
    // The callback would set this, so the false checked below proves that the workspace was not
    // asked at all when there is no editor to read.
    bool accepted = false;
    EXPECT_EQ(boundary.confirmedSnapshot(documentID, QStringLiteral("any"), {},
                                         [&](const ContentSnapshot&) { return accepted = true; }),
              std::nullopt);
    EXPECT_FALSE(accepted);
    // The empty braces leave the optional patches unset, like std::nullopt elsewhere.
    EXPECT_NO_THROW(boundary.replaceContent(documentID, QStringLiteral("any"), QStringLiteral("new"), {3, 0}, {}));
    // Neither confirming nor replacing touches the registry, so the generation is still 0.
    EXPECT_EQ(boundary.registrationContext(documentID),
              (Boundary::RegistrationContext{boundary.registrationContextID(), documentID, 0}));
}

TEST_F(MarkdownEditorContentBoundaryTest, SnapshotsAreValidatedInOrder)
{
    const QString pair = QStringLiteral("abcd") + grinning + QStringLiteral("ef"); // units 4 and 5 form a pair
    const QUuid other = QUuid::createUuid();
    const QString precomposed = QString::fromUtf8("caf\xC3\xA9");
    const QString decomposed = QString::fromUtf8("cafe\xCC\x81");
    struct Case {
        const char* name;
        ContentSnapshot snapshot;
        QString expected;
        std::optional<BoundaryCase> error;
    };
    // Wrong in three ways: it has evidence, names another document and does not match "zzz". The
    // following rows remove one fault at a time, so each error shows which check comes next.
    ContentSnapshot projected = snapshotOf(other, pair);
    projected.projectedInput = MarkdownProjectedInputEvidence{QStringLiteral("x"), {}, 1, std::nullopt};
    // The text has eight units. {5, 0} falls between the halves, {4, 2} takes in both, {2, 3} ends
    // at 5 and so between them, {7, 2} would end at 9, and {8, 0} is the last valid caret. In the
    // last row, location plus length does not fit into 64 bits, so the check must not depend on
    // that sum.
    const Case cases[] = {
        {"projected input is checked before anything else", projected, QStringLiteral("zzz"),
         BoundaryCase::unconfirmedNativeText},
        {"another document", snapshotOf(other, pair), QStringLiteral("zzz"), BoundaryCase::wrongDocument},
        {"another acknowledged text", snapshotOf(documentID, pair), QStringLiteral("zzz"),
         BoundaryCase::workspaceChanged},
        {"a canonically equivalent acknowledged text is another text", snapshotOf(documentID, precomposed), decomposed,
         BoundaryCase::workspaceChanged},
        {"changed text without pending changes",
         [&] {
             // Extends the text after the acknowledged text was set, so the two differ although
             // nothing is marked as pending.
             ContentSnapshot s = snapshotOf(documentID, pair);
             s.text += QStringLiteral("!");
             return s;
         }(),
         pair, BoundaryCase::unconfirmedNativeText},
        {"changed text with pending changes", snapshotOf(documentID, pair + QStringLiteral("!"), {}, true, pair), pair,
         std::nullopt},
        {"a caret between the halves of a pair", snapshotOf(documentID, pair, {5, 0}), pair,
         BoundaryCase::invalidSelection},
        {"a selection over the whole pair", snapshotOf(documentID, pair, {4, 2}), pair, std::nullopt},
        {"a selection ending inside the pair", snapshotOf(documentID, pair, {2, 3}), pair,
         BoundaryCase::invalidSelection},
        {"a negative location", snapshotOf(documentID, pair, {-1, 1}), pair, BoundaryCase::invalidSelection},
        {"a negative length", snapshotOf(documentID, pair, {2, -1}), pair, BoundaryCase::invalidSelection},
        {"a selection past the end", snapshotOf(documentID, pair, {7, 2}), pair, BoundaryCase::invalidSelection},
        {"a caret at the end", snapshotOf(documentID, pair, {8, 0}), pair, std::nullopt},
        {"a selection too long to add up", snapshotOf(documentID, pair, {1, std::numeric_limits<qint64>::max()}), pair,
         BoundaryCase::invalidSelection},
    };
    // An empty error stands for a snapshot that passes, because boundaryError then has no case to
    // return.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(boundaryError([&] { Boundary::validateSnapshot(c.snapshot, documentID, c.expected); }), c.error);
    }
}

TEST_F(MarkdownEditorContentBoundaryTest, ATypedChangeIsConfirmedIntoTheWorkspaceAndAcknowledged)
{
    FakeWorkspaceDocument workspace{documentID, QStringLiteral("Hello"), {5, 0}};
    const auto editor = sourceEditor("source", workspace.text);
    editor->selection = {5, 0};
    boundary.registerParticipant(editor, documentID);
    EXPECT_TRUE(boundary.editorsConfirmText(documentID, QStringLiteral("Hello")));

    editor->type(QStringLiteral(",\nworld"));
    // While typing is pending neither text is confirmed: the old one is no longer in the view, and
    // the new one has not been acknowledged.
    EXPECT_FALSE(boundary.editorsConfirmText(documentID, QStringLiteral("Hello")));
    EXPECT_FALSE(boundary.editorsConfirmText(documentID, QStringLiteral("Hello,\nworld")));

    const std::optional<ContentSnapshot> confirmed = confirm(workspace);
    ASSERT_TRUE(confirmed);
    // The only editor's own snapshot: its caret, line and column.
    EXPECT_EQ(confirmed->text, QStringLiteral("Hello,\nworld"));
    // "Hello" has five units and ",\nworld" seven, so the caret is at 12. It stands behind the
    // five letters of the second line, which gives column 6 as columns count from 1.
    EXPECT_EQ(confirmed->selection, (DocumentTextRange{12, 0}));
    EXPECT_EQ(confirmed->line, 2);
    EXPECT_EQ(confirmed->column, 6);
    // The returned snapshot is the one read before the acknowledgement, so it still says pending
    // although the editor itself is settled by now.
    EXPECT_TRUE(confirmed->hasPendingChanges);
    EXPECT_EQ(workspace.text, QStringLiteral("Hello,\nworld"));
    EXPECT_EQ(editor->acknowledgedText, QStringLiteral("Hello,\nworld"));
    EXPECT_FALSE(editor->pendingChanges);
    EXPECT_TRUE(boundary.editorsConfirmText(documentID, QStringLiteral("Hello,\nworld")));
}

// A workspace passes the id held in its own tab list, and folding the snapshot in replaces that
// list: the operation must go on with the document it started with.
TEST_F(MarkdownEditorContentBoundaryTest, TheCallersIdMayChangeWhileTheSnapshotIsFoldedIn)
{
    FakeWorkspaceDocument workspace{documentID, QStringLiteral("Hello"), {5, 0}};
    const auto editor = sourceEditor("source", workspace.text);
    editor->selection = {5, 0};
    boundary.registerParticipant(editor, documentID);
    editor->type(QStringLiteral(" world"));

    QUuid tabID = documentID;
    const std::optional<ContentSnapshot> confirmed =
        boundary.confirmedSnapshot(tabID, workspace.text, workspace.selection, [&](const ContentSnapshot& s) {
            const bool flushed = workspace.flushEditorSnapshot(s);
            // From here on tabID names a document without editors. If the boundary looked up the
            // editors through the caller's variable again, the real one would not be acknowledged
            // and would stay pending.
            tabID = QUuid::createUuid();
            return flushed;
        });
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(workspace.text, QStringLiteral("Hello world"));
    EXPECT_FALSE(editor->pendingChanges);
}

TEST_F(MarkdownEditorContentBoundaryTest, EditorsThatCannotConfirmRefuseInTheirOwnWords)
{
    struct Case {
        const char* name;
        std::function<void(FakeSourceEditor&)> state;
        BoundaryCase error;
    };
    const Case cases[] = {
        {"an open composition", [](auto& e) { e.hasMarkedText = true; }, BoundaryCase::inputInProgress},
        {"a view that is gone", [](auto& e) { e.viewExists = false; }, BoundaryCase::editorUnavailable},
        {"installing text from the workspace", [](auto& e) { e.installingExternalText = true; },
         BoundaryCase::workspaceChanged},
        {"an unverified change", [](auto& e) { e.unverifiedMutation = true; }, BoundaryCase::unconfirmedNativeText},
        {"a carriage return in the view", [](auto& e) { e.type(QStringLiteral("\r")); },
         BoundaryCase::unconfirmedNativeText},
    };
    // A new boundary, workspace and editor for every row, so that no state or registration carries
    // over to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Boundary fresh;
        FakeWorkspaceDocument workspace{documentID, QStringLiteral("text")};
        const auto editor = sourceEditor("source", workspace.text);
        c.state(*editor);
        fresh.registerParticipant(editor, documentID);
        // editorsConfirmText answers false for all of these states without throwing. The reason
        // becomes visible only through confirmedSnapshot below.
        EXPECT_FALSE(fresh.editorsConfirmText(documentID, workspace.text));
        EXPECT_EQ(boundaryError([&] {
                      fresh.confirmedSnapshot(documentID, workspace.text, {}, [&](const ContentSnapshot& s) {
                          return workspace.flushEditorSnapshot(s);
                      });
                  }),
                  c.error);
        // The refusal came while the editor was being read, before the snapshot could reach the
        // workspace.
        EXPECT_EQ(workspace.flushes, 0);
    }
}

TEST_F(MarkdownEditorContentBoundaryTest, SeveralEditorsGiveOneSnapshot)
{
    FakeWorkspaceDocument workspace{documentID, QStringLiteral("ab\ncd"), {4, 0}};
    const auto first = sourceEditor("first", workspace.text);
    const auto second = sourceEditor("second", workspace.text);
    // Both editors get selections that differ from the workspace's, so the result shows whose
    // selection was taken.
    first->selection = {1, 0};
    second->selection = {2, 1};
    boundary.registerParticipant(first, documentID);
    boundary.registerParticipant(second, documentID);

    // Neither focused: a caret at the workspace's selection.
    struct Caret {
        qint64 location;
        qint64 expected;
        qint64 line;
        qint64 column;
    };
    for (const Caret c : {Caret{4, 4, 2, 2}, Caret{99, 5, 2, 3}, Caret{-3, 0, 1, 1}, Caret{3, 3, 2, 1}}) {
        SCOPED_TRACE(c.location);
        workspace.selection = {c.location, 7};
        const std::optional<ContentSnapshot> merged = confirm(workspace);
        ASSERT_TRUE(merged);
        EXPECT_EQ(merged->selection, (DocumentTextRange{c.expected, 0}));
        EXPECT_EQ(merged->line, c.line);
        EXPECT_EQ(merged->column, c.column);
        EXPECT_FALSE(merged->isFocused);
        EXPECT_FALSE(merged->hasPendingChanges);
        EXPECT_EQ(merged->acknowledgedText, QStringLiteral("ab\ncd"));
        EXPECT_FALSE(merged->projectedInput);
    }

    // Exactly one focused: that editor's own snapshot.
    second->isFocused = true;
    workspace.selection = {0, 0};
    std::optional<ContentSnapshot> focused = confirm(workspace);
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->selection, (DocumentTextRange{2, 1}));
    EXPECT_TRUE(focused->isFocused);
    // Both claiming focus: merged again.
    first->isFocused = true;
    workspace.selection = {0, 0};
    focused = confirm(workspace);
    ASSERT_TRUE(focused);
    EXPECT_FALSE(focused->isFocused);
    EXPECT_EQ(focused->selection, (DocumentTextRange{0, 0}));

    // Different texts.
    first->type(QStringLiteral("x"));
    EXPECT_EQ(boundaryError([&] { confirm(workspace); }), BoundaryCase::divergentEditors);
    EXPECT_FALSE(boundary.editorsConfirmText(documentID, workspace.text));
}

TEST_F(MarkdownEditorContentBoundaryTest, AMergedCaretStepsOffTheMiddleOfASurrogatePair)
{
    // "a" is unit 0 and the pair takes units 1 and 2, so the workspace's caret at 2 is between the
    // halves. It moves back to 1, in front of the character, which is column 2.
    const QString text = QStringLiteral("a") + grinning;
    FakeWorkspaceDocument workspace{documentID, text, {2, 0}};
    const auto first = sourceEditor("first", text);
    const auto second = sourceEditor("second", text);
    boundary.registerParticipant(first, documentID);
    boundary.registerParticipant(second, documentID);
    const std::optional<ContentSnapshot> merged = confirm(workspace);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->selection, (DocumentTextRange{1, 0}));
    EXPECT_EQ(merged->column, 2);
}

TEST_F(MarkdownEditorContentBoundaryTest, EveryEditorHearsTheAcknowledgementAndTheFirstRefusalIsReported)
{
    FakeWorkspaceDocument workspace{documentID, QStringLiteral("same")};
    const auto first = sourceEditor("first", workspace.text);
    const auto second = sourceEditor("second", workspace.text);
    // The two refusals differ so that the reported error tells which editor was visited first.
    first->refusesAcknowledgement = BoundaryCase::wrongDocument;
    second->refusesAcknowledgement = BoundaryCase::inputInProgress;
    const auto firstRegistration = boundary.registerParticipant(first, documentID);
    const auto secondRegistration = boundary.registerParticipant(second, documentID);
    // The boundary visits the editors in the order of their registrations.
    const BoundaryCase firstError =
        firstRegistration < secondRegistration ? BoundaryCase::wrongDocument : BoundaryCase::inputInProgress;
    EXPECT_EQ(boundaryError([&] { confirm(workspace); }), firstError);
    // The first refusal is remembered, not thrown on the spot; otherwise the other editor would
    // miss the acknowledgement of a text the workspace has already taken.
    EXPECT_EQ(first->acknowledgements, 1);
    EXPECT_EQ(second->acknowledgements, 1);
    EXPECT_EQ(workspace.flushes, 1);

    // A workspace that refuses the snapshot: no editor is told anything.
    workspace.refuses = true;
    // The workspace is asked before the acknowledgements, so when it refuses, both counts stay at
    // 1 from the earlier round.
    EXPECT_EQ(boundaryError([&] { confirm(workspace); }), BoundaryCase::workspaceChanged);
    EXPECT_EQ(first->acknowledgements, 1);
    EXPECT_EQ(second->acknowledgements, 1);
}

TEST_F(MarkdownEditorContentBoundaryTest, CallbacksThatComeBackForTheSameDocumentAreRefused)
{
    FakeWorkspaceDocument workspace{documentID, QStringLiteral("text")};
    const auto editor = sourceEditor("source", workspace.text);
    boundary.registerParticipant(editor, documentID);
    const QUuid otherDocument = QUuid::createUuid();

    std::optional<BoundaryCase> inner;
    // Both flags start with the opposite of the expected answer, so a callback that did not run
    // could not pass for a right result.
    bool confirmedInside = true;
    bool otherDocumentInside = false;
    const auto accept = [&](const ContentSnapshot& s) {
        inner = boundaryError([&] { confirm(workspace); });
        confirmedInside = boundary.editorsConfirmText(documentID, workspace.text);
        otherDocumentInside = boundary.editorsConfirmText(otherDocument, QString());
        return workspace.flushEditorSnapshot(s);
    };
    EXPECT_TRUE(boundary.confirmedSnapshot(documentID, workspace.text, {}, accept));
    EXPECT_EQ(inner, BoundaryCase::reentrantRequest);
    EXPECT_FALSE(confirmedInside);
    // The hold applies to one document at a time, so a question about another document is answered
    // as usual even in the middle of an operation.
    EXPECT_TRUE(otherDocumentInside);

    // From inside an editor, and from an apply callback.
    editor->duringSnapshot = [&] {
        // Clears the hook so that it runs for a single snapshot. The editor is read again in the
        // steps that follow, and those must go through undisturbed.
        editor->duringSnapshot = nullptr;
        inner =
            boundaryError([&] { boundary.replaceContent(documentID, workspace.text, QStringLiteral("x"), {}, {}); });
    };
    // Removes the value left by the first part; without this the next check could pass on the old
    // refusal.
    inner.reset();
    EXPECT_TRUE(confirm(workspace));
    EXPECT_EQ(inner, BoundaryCase::reentrantRequest);

    // Every operation gave the document back: it works again.
    EXPECT_TRUE(boundary.editorsConfirmText(documentID, workspace.text));
    // An operation that forgot to give the document back would make this one fail as reentrant.
    EXPECT_NO_THROW(boundary.replaceContent(documentID, workspace.text, QStringLiteral("next"), {4, 0}, {}));
    EXPECT_EQ(editor->viewText, QStringLiteral("next"));
}

TEST_F(MarkdownEditorContentBoundaryTest, ARegistryThatChangesDuringAnOperationStopsIt)
{
    FakeWorkspaceDocument workspace{documentID, QStringLiteral("text")};
    const auto editor = sourceEditor("source", workspace.text);
    // Taken before any editor is registered, to show that the token changes with the registry and
    // stays equal as long as the registry does.
    const Boundary::RegistrationContext empty = boundary.registrationContext(documentID);
    boundary.registerParticipant(editor, documentID);
    const Boundary::RegistrationContext registered = boundary.registrationContext(documentID);
    EXPECT_NE(registered, empty);
    EXPECT_EQ(registered.generation, 1u);
    EXPECT_EQ(boundary.registrationContext(documentID), registered);
    // Another document's registry counts on its own.
    boundary.registerParticipant(std::make_shared<FakeSourceEditor>("x", QUuid::createUuid(), QString()),
                                 QUuid::createUuid());
    EXPECT_EQ(boundary.registrationContext(documentID), registered);
    // Another boundary's tokens never match.
    EXPECT_NE(Boundary().registrationContext(documentID).boundaryID, registered.boundaryID);

    // An editor arriving while the editors are being read.
    std::shared_ptr<FakeSourceEditor> late;
    Boundary::Registration lateRegistration;
    editor->duringSnapshot = [&] {
        editor->duringSnapshot = nullptr;
        late = sourceEditor("late", workspace.text);
        lateRegistration = boundary.registerParticipant(late, documentID);
    };
    // The editors were listed before "late" arrived, so the snapshot read from them no longer
    // speaks for all editors of the document. The operation stops before the workspace is asked.
    EXPECT_EQ(boundaryError([&] { confirm(workspace); }), BoundaryCase::editorUnavailable);
    EXPECT_EQ(workspace.flushes, 0);
    EXPECT_NE(boundary.registrationContext(documentID), registered);

    // An editor leaving with typed text while a replacement is being installed: the replacement stops
    // at the next check, and what was already installed stays.
    editor->duringSnapshot = [&] {
        editor->duringSnapshot = nullptr;
        // Typing makes the discard flag false, so unregistering keeps the text as detached input
        // in the middle of the replacement.
        late->type(QStringLiteral("typed"));
        boundary.unregisterParticipant(lateRegistration, late->discardsOnTeardown());
    };
    EXPECT_EQ(boundaryError([&] {
                  boundary.replaceContent(documentID, workspace.text, QStringLiteral("new"), {0, 0}, std::nullopt);
              }),
              BoundaryCase::editorUnavailable);
    EXPECT_EQ(editor->viewText, QStringLiteral("new"));
    ASSERT_EQ(boundary.detachedInputReviews().size(), 1);
    // Typed into whichever text it held then: the old one, or the new one when it was served first.
    EXPECT_TRUE(boundary.detachedInputReviews().first().snapshot.text.startsWith(QStringLiteral("typed")));
}

TEST_F(MarkdownEditorContentBoundaryTest, AnEditorThatIsGoneMakesItsDocumentUnavailable)
{
    FakeWorkspaceDocument workspace{documentID, QStringLiteral("text")};
    auto editor = sourceEditor("source", workspace.text);
    const auto visual = std::make_shared<FakeVisualEditor>("visual", documentID, workspace.text);
    const Boundary::Registration visualRegistration = boundary.registerParticipant(visual, documentID);
    const Boundary::Registration registration = boundary.registerParticipant(editor, documentID);
    // The registration outlives the editor. From here the boundary has an entry it cannot read,
    // and it must not treat the remaining visual editor as if it spoke for the whole document.
    editor.reset();

    EXPECT_FALSE(boundary.editorsConfirmText(documentID, workspace.text));
    EXPECT_EQ(boundaryError([&] { confirm(workspace); }), BoundaryCase::editorUnavailable);
    EXPECT_EQ(boundaryError([&] { boundary.replaceContent(documentID, workspace.text, "x", {}, std::nullopt); }),
              BoundaryCase::editorUnavailable);
    const ContentSnapshot submitted = visual->submit(QStringLiteral("text!"), {5, 0});
    EXPECT_EQ(boundaryError([&] {
                  boundary.commitSubmittedEdit(visualRegistration, workspace.text, submitted, [] { return true; });
              }),
              BoundaryCase::editorUnavailable);
    // Although the submitting editor is alive and its edit in order, it is not acknowledged, since
    // the other registered editor could not be brought along.
    EXPECT_EQ(visual->projectionSource, workspace.text);

    // Once its entry is unregistered, the document is usable again; a gone editor leaves missing input.
    boundary.unregisterParticipant(registration, false);
    EXPECT_EQ(boundary.missingInputReviews().size(), 1);
    boundary.resolveMissingInputReview(boundary.missingInputReviews().first());
    // Drops the edit left open by the refused commit, so that the visual editor is back to showing
    // plain workspace text.
    visual->prepared.reset();
    EXPECT_TRUE(boundary.editorsConfirmText(documentID, workspace.text));
}

TEST_F(MarkdownEditorContentBoundaryTest, DetachedInputEvenAnEmptyListBlocksEveryOperation)
{
    FakeWorkspaceDocument workspace{documentID, QStringLiteral("text")};
    const auto gone = sourceEditor("gone", workspace.text);
    gone->viewExists = false;
    boundary.unregisterParticipant(boundary.registerParticipant(gone, documentID), false);
    ASSERT_TRUE(boundary.detachedInput().contains(documentID));
    // The entry exists but holds no snapshot. The operations therefore have to ask whether the
    // document has an entry, not whether its list contains anything.
    ASSERT_TRUE(boundary.detachedInput().value(documentID).isEmpty());
    EXPECT_TRUE(boundary.hasUnsettledEditorInput(documentID));

    // A healthy editor on the right text, registered after the detaching. The refusals below can
    // thus come only from the entry left by the other editor.
    const auto visual = std::make_shared<FakeVisualEditor>("visual", documentID, workspace.text);
    const Boundary::Registration registration = boundary.registerParticipant(visual, documentID);
    EXPECT_FALSE(boundary.editorsConfirmText(documentID, workspace.text));
    EXPECT_EQ(boundaryError([&] { confirm(workspace); }), BoundaryCase::detachedUnconfirmedInput);
    EXPECT_EQ(boundaryError([&] { boundary.replaceContent(documentID, workspace.text, "x", {}, std::nullopt); }),
              BoundaryCase::detachedUnconfirmedInput);
    const ContentSnapshot submitted = visual->submit(QStringLiteral("text!"), {5, 0});
    // Stays false only if the commit is refused before its callback runs, which means the
    // workspace has not taken the edit.
    bool applied = false;
    EXPECT_EQ(boundaryError([&] {
                  boundary.commitSubmittedEdit(registration, workspace.text, submitted, [&] { return applied = true; });
              }),
              BoundaryCase::detachedUnconfirmedInput);
    EXPECT_FALSE(applied);
}

TEST_F(MarkdownEditorContentBoundaryTest, ASubmittedVisualEditIsCommittedAndTheOtherEditorsFollow)
{
    FakeWorkspaceDocument workspace{documentID, QStringLiteral("# Title\n")};
    const auto visual = std::make_shared<FakeVisualEditor>("visual", documentID, workspace.text, &log);
    const auto source = sourceEditor("source", workspace.text);
    const Boundary::Registration registration = boundary.registerParticipant(visual, documentID);
    boundary.registerParticipant(source, documentID);

    // The old text has eight units and "Body\n" adds five, so the caret {13, 0} is the end of the
    // new text.
    const ContentSnapshot submitted = visual->submit(QStringLiteral("# Title\nBody\n"), {13, 0});
    // Writes an entry into the same log as the editors, so that the commit can be placed in order
    // with their calls.
    const auto apply = [&] {
        workspace.text = submitted.text;
        log.calls.append("workspace.apply");
        return true;
    };
    // The expected text is given as a separate string because the callback overwrites
    // workspace.text during the call.
    boundary.commitSubmittedEdit(registration, QStringLiteral("# Title\n"), submitted, apply);
    EXPECT_EQ(workspace.text, submitted.text);
    EXPECT_EQ(visual->projectionSource, submitted.text);
    EXPECT_FALSE(visual->prepared);
    EXPECT_EQ(source->viewText, submitted.text);
    EXPECT_EQ(source->acknowledgedText, submitted.text);
    // The source editor takes over the submitted caret along with the text, as both came in the
    // same snapshot.
    EXPECT_EQ(source->selection, (DocumentTextRange{13, 0}));
    // The edit is committed before any editor is told, and the submitter hears it first.
    const QStringList calls = log.calls;
    EXPECT_LT(calls.indexOf("workspace.apply"), calls.indexOf("visual.acknowledge"));
    EXPECT_LT(calls.indexOf("visual.acknowledge"), calls.indexOf("source.applyReplacement"));
    EXPECT_TRUE(boundary.editorsConfirmText(documentID, workspace.text));
}

TEST_F(MarkdownEditorContentBoundaryTest, ASubmittedEditIsRefusedBeforeItIsCommitted)
{
    const QString text = QStringLiteral("text");
    struct Case {
        const char* name;
        // Receives the valid setup by reference and breaks one thing in it: an editor, the
        // submitted snapshot or the registration. Without the change the commit would go through.
        std::function<void(FakeVisualEditor&, FakeSourceEditor&, ContentSnapshot&, Boundary::Registration&)> spoil;
        BoundaryCase error;
    };
    // Some rows spoil the snapshot, others the editor after it has submitted. The boundary reads
    // the submitter again and compares: with "other" prepared, or the caret at 1 instead of 5, the
    // editor no longer stands behind the snapshot that was passed in.
    const Case cases[] = {
        {"a carriage return in the submitted text",
         [](auto& v, auto&, auto& s, auto&) {
             s = v.submit(QStringLiteral("te\rxt"), {0, 0});
         },
         BoundaryCase::unconfirmedNativeText},
        {"nothing pending in the submitted snapshot", [](auto&, auto&, auto& s, auto&) { s.hasPendingChanges = false; },
         BoundaryCase::unconfirmedNativeText},
        {"a submitted snapshot of another acknowledged text",
         [](auto&, auto&, auto& s, auto&) { s.acknowledgedText = QStringLiteral("old"); },
         BoundaryCase::workspaceChanged},
        {"another editor holding typed input", [](auto&, auto& e, auto&, auto&) { e.type(QStringLiteral("!")); },
         BoundaryCase::divergentEditors},
        {"the editor no longer submitting what it submitted",
         [](auto& v, auto&, auto&, auto&) { v.prepared->newSource = QStringLiteral("other"); },
         BoundaryCase::unconfirmedNativeText},
        {"the editor's selection moved",
         [](auto& v, auto&, auto&, auto&) {
             v.prepared->selectionAfter = {1, 0};
         },
         BoundaryCase::unconfirmedNativeText},
        {"a registration the boundary does not know", [](auto&, auto&, auto&, auto& r) { r.id = QUuid::createUuid(); },
         BoundaryCase::editorUnavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Boundary fresh;
        const auto visual = std::make_shared<FakeVisualEditor>("visual", documentID, text);
        const auto source = std::make_shared<FakeSourceEditor>("source", documentID, text);
        Boundary::Registration registration = fresh.registerParticipant(visual, documentID);
        fresh.registerParticipant(source, documentID);
        ContentSnapshot submitted = visual->submit(QStringLiteral("text!"), {5, 0});
        c.spoil(*visual, *source, submitted, registration);
        // A count of 0 afterwards shows that each fault was found before the commit callback, so
        // the workspace has nothing to take back.
        int applied = 0;
        EXPECT_EQ(boundaryError(
                      [&] { fresh.commitSubmittedEdit(registration, text, submitted, [&] { return ++applied > 0; }); }),
                  c.error);
        EXPECT_EQ(applied, 0);
        EXPECT_EQ(source->acknowledgedText, text);
    }

    // The workspace refusing, or failing, to commit: no editor changes.
    Boundary fresh;
    const auto visual = std::make_shared<FakeVisualEditor>("visual", documentID, text);
    const auto source = std::make_shared<FakeSourceEditor>("source", documentID, text);
    const Boundary::Registration registration = fresh.registerParticipant(visual, documentID);
    fresh.registerParticipant(source, documentID);
    const ContentSnapshot submitted = visual->submit(QStringLiteral("text!"), {5, 0});
    EXPECT_EQ(boundaryError([&] { fresh.commitSubmittedEdit(registration, text, submitted, [] { return false; }); }),
              BoundaryCase::workspaceChanged);
    // An exception from the workspace reaches the caller with its own type; it is not turned into
    // a boundary error.
    EXPECT_THROW(fresh.commitSubmittedEdit(registration, text, submitted,
                                           []() -> bool { throw std::runtime_error("session refused"); }),
                 std::runtime_error);
    EXPECT_EQ(source->viewText, text);
    EXPECT_TRUE(visual->prepared);

    // An editor that cannot follow after the commit: the edit stays committed and the error comes out.
    source->refusesInstall = true;
    QString committed = text;
    EXPECT_EQ(boundaryError([&] {
                  fresh.commitSubmittedEdit(registration, text, submitted, [&] {
                      committed = submitted.text;
                      return true;
                  });
              }),
              BoundaryCase::unconfirmedNativeText);
    EXPECT_EQ(committed, QStringLiteral("text!"));
    // The submitter was told before the source editor failed, so it shows the committed text.
    EXPECT_EQ(visual->projectionSource, QStringLiteral("text!"));
}

TEST_F(MarkdownEditorContentBoundaryTest, ReplacementsReachEveryEditorOrNone)
{
    const QString text = QStringLiteral("one two");
    const auto source = sourceEditor("source", text);
    const auto visual = std::make_shared<FakeVisualEditor>("visual", documentID, text, &log);
    boundary.registerParticipant(source, documentID);
    boundary.registerParticipant(visual, documentID);

    // Refusals before any editor is asked.
    log.calls.clear();
    EXPECT_EQ(boundaryError([&] { boundary.replaceContent(documentID, text, "one\r\ntwo", {}, std::nullopt); }),
              BoundaryCase::unconfirmedNativeText);
    EXPECT_EQ(boundaryError([&] {
                  // "one" has three units, so a caret at 4 lies past its end.
                  boundary.replaceContent(documentID, text, "one", {4, 0}, std::nullopt);
              }),
              BoundaryCase::invalidSelection);
    // Applied alone, this patch turns "one two" into "1 two", which is not the "1 2" that was
    // announced.
    const QList<DocumentTextPatch> wrong{{{0, 3}, QStringLiteral("one"), QStringLiteral("1")}};
    EXPECT_EQ(boundaryError([&] { boundary.replaceContent(documentID, text, "1 2", {}, wrong); }),
              BoundaryCase::workspaceChanged);
    EXPECT_TRUE(log.calls.isEmpty());

    // Patches: verified, then handed to the editors that use them.
    const QList<DocumentTextPatch> patches{{{0, 3}, QStringLiteral("one"), QStringLiteral("1")},
                                           {{2, 3}, QStringLiteral("two"), QStringLiteral("2")}};
    boundary.replaceContent(documentID, text, QStringLiteral("1 2"), {3, 0}, patches);
    EXPECT_EQ(source->viewText, QStringLiteral("1 2"));
    EXPECT_EQ(source->selection, (DocumentTextRange{3, 0}));
    EXPECT_EQ(visual->projectionSource, QStringLiteral("1 2"));
    EXPECT_EQ(visual->receivedPatches, QList<QList<DocumentTextPatch>>{patches});

    // An editor with typed input refuses in the first pass: nobody changes.
    source->type(QStringLiteral("!"));
    EXPECT_EQ(boundaryError([&] { boundary.replaceContent(documentID, "1 2", "3", {}, std::nullopt); }),
              BoundaryCase::unconfirmedNativeText);
    // The visual editor had nothing pending and could have taken the text, but the editors are
    // asked before the first install, so one refusal spares them all.
    EXPECT_EQ(visual->projectionSource, QStringLiteral("1 2"));
    // Undoes the typed "!" by hand, so that the source editor passes the first pass and fails only
    // at the install.
    source->viewText = QStringLiteral("1 2");
    source->selection = {3, 0};
    source->pendingChanges = false;

    // An editor that fails to install: the others are still given the text, and the error comes out.
    source->refusesInstall = true;
    EXPECT_EQ(boundaryError([&] {
                  boundary.replaceContent(documentID, "1 2", "3", {1, 0}, std::nullopt);
              }),
              BoundaryCase::unconfirmedNativeText);
    // After the first install there is no way back, so the remaining editors are still served. The
    // two editors now show different texts, and the error tells the caller about it.
    EXPECT_EQ(visual->projectionSource, QStringLiteral("3"));
    EXPECT_EQ(source->viewText, QStringLiteral("1 2"));
}

TEST_F(MarkdownEditorContentBoundaryTest, PatchesMustLeadFromTheExpectedToTheNewText)
{
    const QString text = QStringLiteral("a") + grinning + QStringLiteral("b");
    // Two kinds of failure are possible: a boundary error, given in error, or a transaction error
    // for a range that does not fit the text, marked by invalidRange. Both unset means the patches
    // are accepted.
    struct Case {
        const char* name;
        QString expected;
        QList<DocumentTextPatch> patches;
        QString newText;
        std::optional<BoundaryCase> error;
        bool invalidRange = false;
    };
    // The text has four units: "a", the pair at 1 and 2, and "b" at 3. In the first row "a"
    // becomes "xy", which moves the pair to 2, so {2, 2} removes it and leaves "xyb". {1, 1} ends
    // at 2 between the halves, {4, 1} would end at 5, and {3, 1} holds "b" where "c" is expected.
    const Case cases[] = {
        {"in order, each against the text the earlier ones left",
         text,
         {{{0, 1}, "a", "xy"}, {{2, 2}, grinning, ""}},
         "xyb",
         std::nullopt},
        {"no patches at all for equal texts", text, {}, text, std::nullopt},
        {"no patches for different texts", text, {}, "b", BoundaryCase::workspaceChanged},
        {"a carriage return in the expected text", "a\rb", {}, "a\rb", BoundaryCase::unconfirmedNativeText},
        {"a carriage return in a replacement", text, {{{0, 1}, "a", "\r"}}, "\r", BoundaryCase::unconfirmedNativeText},
        {"a range ending inside a surrogate pair", text, {{{1, 1}, grinning.left(1), ""}}, "", std::nullopt, true},
        {"a range past the end", text, {{{4, 1}, "b", ""}}, "", std::nullopt, true},
        {"a range length that is not the expected text's",
         text,
         {{{0, 1}, "", "z"}},
         "z",
         BoundaryCase::unconfirmedNativeText},
        {"an expected text that is not there", text, {{{3, 1}, "c", "d"}}, "", BoundaryCase::unconfirmedNativeText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Boundary::verifyPatches(c.patches, c.expected, c.newText);
            // Reached only when nothing was thrown, so it fails for rows that expect either kind
            // of error.
            EXPECT_FALSE(c.error || c.invalidRange);
        } catch (const BoundaryError& error) {
            // If a row expects an invalid range, its error is empty and this comparison fails, so
            // the two kinds cannot be mistaken for each other.
            EXPECT_EQ(std::optional(error.errorCase()), c.error);
        } catch (const DocumentTransactionError& error) {
            EXPECT_TRUE(c.invalidRange);
            EXPECT_EQ(error.errorCase(), DocumentTransactionError::Case::invalidRange);
        }
    }
}

TEST_F(MarkdownEditorContentBoundaryTest, CanonicallyEquivalentTextsAreDifferentTexts)
{
    // Both read as the same word, but the first stores the accented letter as one unit and the
    // second as a plain letter followed by a combining accent, four units against five.
    const QString precomposed = QString::fromUtf8("caf\xC3\xA9");
    const QString decomposed = QString::fromUtf8("cafe\xCC\x81");
    const auto editor = sourceEditor("source", precomposed);
    boundary.registerParticipant(editor, documentID);
    EXPECT_TRUE(boundary.editorsConfirmText(documentID, precomposed));
    // Offsets and patches count units, so a text that merely looks the same must not pass as
    // confirmed. A caret at 5 would be valid in one and past the end of the other.
    EXPECT_FALSE(boundary.editorsConfirmText(documentID, decomposed));
    // The snapshot values themselves compare as a reader sees them.
    EXPECT_EQ(snapshotOf(documentID, precomposed), snapshotOf(documentID, decomposed));
    // The boundary's checks need this stricter comparison. Plain equality above accepts the two
    // forms as the same snapshot.
    EXPECT_FALSE(snapshotOf(documentID, precomposed).matchesExactly(snapshotOf(documentID, decomposed)));
}

TEST(MarkdownEditorContentBoundaryDeathTest, UseOffTheMainThreadStopsTheProgram)
{
    // In this style the child process starts the test program anew and runs up to the death test,
    // instead of going on from a fork. That suits a statement that starts a thread of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The boundary is created on the main thread and only the call is made from another one.
    // Waiting for that thread keeps the child inside the statement until the call has been made;
    // if the statement came to its end, the test would fail. The child's error output has to
    // contain the given words.
    EXPECT_DEATH(
        {
            MarkdownEditorContentBoundary boundary;
            QThread* thread = QThread::create([&] { boundary.registrationContext(QUuid::createUuid()); });
            thread->start();
            thread->wait();
        },
        "main thread");
}
