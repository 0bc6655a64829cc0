/*
 * Exercises the gate through which an editor's prepared change reaches a Markdown session, plus
 * replacement of the whole text, minimal patches, the need to save, and equality. A prepared edit
 * carries a transaction and the stamp of the state it was made against; committing it either
 * changes bytes, text, history and context together, reports no change, or throws and leaves the
 * state equal to what it was. The fixture builds a file-backed state and well-formed edits, and
 * the tests spoil one or more parts of such an edit. Errors are compared as short strings. Offsets
 * count UTF-16 units of the LF text, while byte checks look at the CR LF data.
 */
#include "document/editing/MarkdownWorkspaceEditingState.h"
#include "document/history/DocumentTransactionError.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace lumaroo;

namespace {

using State = MarkdownWorkspaceEditingState;
using EditCase = MarkdownWorkspaceEditorEditError::Case;
using TransactionCase = DocumentTransactionError::Case;
using Buffer = MarkdownDocumentBuffer;

const QString grinning = QString::fromUtf8("\xF0\x9F\x98\x80");

// Runs the operation and turns the outcome into a string, so a table of cases can hold the
// expected error as plain data. The prefix tells which layer refused: the gate, the transaction or
// the buffer. An exception of another type passes through and fails the test.
std::string thrownCase(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const MarkdownWorkspaceEditorEditError& error) {
        return "gate:" + std::to_string(int(error.errorCase()));
    } catch (const DocumentTransactionError& error) {
        // A stale revision gets its own format with both numbers, so a case can tell which
        // revisions were compared. For this one case the result therefore differs from what
        // named() builds.
        if (error.errorCase() == TransactionCase::staleRevision)
            return "stale:" + std::to_string(error.expectedRevision()) + "/" + std::to_string(error.actualRevision());
        return "transaction:" + std::to_string(int(error.errorCase()));
    } catch (const Buffer::BufferError& error) {
        return "buffer:" + std::to_string(int(error.errorCase()));
    }
    // Reached only when the operation returned normally, so a test that expects an error also
    // fails when none is thrown.
    return "nothing";
}

// Builds the string thrownCase() yields for this error, so both must keep the same prefix and the
// same cast to int.
std::string named(EditCase c)
{
    return "gate:" + std::to_string(int(c));
}
std::string named(TransactionCase c)
{
    return "transaction:" + std::to_string(int(c));
}

// The snapshot carries the bytes itself; the path merely gives the document a URL, and nothing
// here writes a file there. The last field has to follow the length of the data, so it is derived
// from it.
MarkdownFileSnapshot fileSnapshot(const QByteArray& data)
{
    return {QUrl::fromLocalFile(QStringLiteral("/tmp/gate.md")), data, std::nullopt, data.size()};
}

class MarkdownWorkspaceEditingStateTest : public ::testing::Test {
protected:
    const QUuid documentID = QUuid::createUuid();
    const QUuid ownerID = QUuid::createUuid();
    // In the LF view this is 27 units long: the first line break is at 10, "second" starts at 11,
    // the emoji's surrogate pair takes 18 and 19, the next break is at 20 and "third" starts at
    // 21. The literal offsets in the tests rest on this layout, so changing the text means
    // recounting them.
    const QByteArray fileBytes = "first line\r\nsecond " + grinning.toUtf8() + "\r\nthird\r\n";

    State fileState() const
    {
        return State(MarkdownEditingSession::fromFile(fileSnapshot(fileBytes), documentID), ownerID);
    }

    // An editor's change of the state's current text, made against the state's current stamp.
    State::PreparedEditorEdit edit(const State& state, qint64 location, qint64 length, const QString& replacement) const
    {
        DocumentEditTransaction transaction;
        transaction.id = QUuid::createUuid();
        transaction.documentID = documentID;
        transaction.baseRevision = state.session.revision();
        // The expected text is read from the materialised string, so the edit is well formed only
        // while that string matches the session's text.
        transaction.patch = {{location, length}, state.materializedText.mid(location, length), replacement};
        transaction.selectionBefore = state.session.selection;
        // Places the caret behind the inserted text, counting the replacement as passed in. With
        // "\r\nnew" at 5 that gives 10, although the text grows by only four units once the break
        // is LF.
        transaction.selectionAfter = {location + replacement.size(), 0};
        // The stamp is taken now. If the state changes between this call and the commit, the edit
        // is outdated, which several tests use on purpose.
        return {transaction, state.currentRevision(), std::nullopt};
    }
};

} // namespace

TEST_F(MarkdownWorkspaceEditingStateTest, AnAcceptedChangeRenewsTheContextAndTheText)
{
    State state = fileState();
    EXPECT_EQ(state.materializedText, QStringLiteral("first line\nsecond ") + grinning + QStringLiteral("\nthird\n"));
    const State::EditorRevision before = state.currentRevision();
    EXPECT_EQ(before, (State::EditorRevision{documentID, 0, ownerID, state.editorContextID}));

    // The edit splits "first line" after "first". The CR LF in the replacement is one line break,
    // so the committed patch must hold "\nnew" and not the text as it was handed in.
    const auto committed = state.commitPreparedEditorEdit(edit(state, 5, 0, QStringLiteral("\r\nnew")), 10);
    ASSERT_TRUE(committed);
    EXPECT_EQ(committed->transaction.patch.replacementText, QStringLiteral("\nnew"));
    EXPECT_EQ(state.materializedText,
              QStringLiteral("first\nnew line\nsecond ") + grinning + QStringLiteral("\nthird\n"));
    // The bytes keep the file's CR LF form: five for "first", two for the break, eight for "new
    // line" and the CR of the break that follows make 16.
    EXPECT_EQ(state.session.buffer.snapshot().snapshotRawData().left(16), QByteArray("first\r\nnew line\r"));
    // The context must change along with the revision, since an editor still holding the old one
    // has not seen this text.
    EXPECT_NE(state.editorContextID, before.contextID);
    EXPECT_EQ(state.currentRevision().revision, 1u);
    EXPECT_TRUE(state.editingStateRequiresSave());
}

// The materialised text follows each edit by splicing the committed patch into the string: it must
// end as the buffer's LF view whatever the edit (line breaks, pairs, ends of the text), and a copy
// taken before the edit, such as the one a background render holds, must keep the earlier text.
TEST_F(MarkdownWorkspaceEditingStateTest, EachEditLeavesTheSessionsTextAndEarlierCopiesAsTheyShouldBe)
{
    struct Step {
        const char* name;
        qint64 location; // -1: the end of the text, -2: where the pair is
        qint64 length;   // -1: to the end of the text
        QString replacement;
    };
    const Step steps[] = {
        {"line breaks typed in CR LF form arrive as LF", 5, 0, QStringLiteral("\r\nnew\rmore")},
        {"a deletion across a line break", 3, 6, QString()},
        {"a pair replaced by two", -2, 2, grinning + grinning},
        {"typing at the very end", -1, 0, QStringLiteral("tail")},
        {"a deletion from the very start", 0, 4, QString()},
        {"the whole text replaced", 0, -1, QStringLiteral("all\nnew")},
    };
    // One state runs through all steps, so each step starts from the text the previous one left.
    // After the first, the text begins "first\nnew\nmore line"; removing six units from 3 then
    // takes out "st\nnew" and leaves "fir\nmore line".
    State state = fileState();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const qint64 count = state.materializedText.size();
        const qint64 location = step.location == -1   ? count
                                : step.location == -2 ? state.materializedText.indexOf(grinning)
                                                      : step.location;
        // indexOf() gives -1 when the pair is missing, which would otherwise go on as a location.
        // The order of the steps matters here: the emoji must still be present when its step runs.
        ASSERT_GE(location, 0);
        const qint64 length = step.length < 0 ? count - location : step.length;
        // This copy shares its storage with the state's string, so the splice has to detach before
        // writing. The copy below is built from raw characters and stays independent even if that
        // went wrong.
        const QString earlier = state.materializedText;
        const QString earlierCopy(earlier.constData(), earlier.size()); // unshared, to compare against

        ASSERT_TRUE(state.commitPreparedEditorEdit(edit(state, location, length, step.replacement), 10));

        // Compared with a full decoding of the buffer, which is the reference the spliced string
        // has to match.
        EXPECT_EQ(state.materializedText, state.session.buffer.documentBufferText());
        EXPECT_TRUE(state.session.sessionTextIsConsistent());
        EXPECT_EQ(earlier, earlierCopy) << "a copy taken before the edit must not change";
        // Different addresses show that the state's text moved to storage of its own while the
        // earlier copy was still alive.
        EXPECT_NE(state.materializedText.constData(), earlier.constData());
    }
    // The last replacement brought a bare LF and removed all the old text, yet the break is stored
    // as CR LF, the form the file came with.
    EXPECT_EQ(state.session.buffer.snapshot().snapshotRawData(), QByteArray("all\r\nnew"));
}

// While nobody else holds the text, an edit changes the one string in place instead of building the
// whole document a second time beside it.
TEST_F(MarkdownWorkspaceEditingStateTest, AnUnsharedTextIsChangedInPlace)
{
    State state = fileState();
    // An insertion may need a larger allocation, so the address is taken only after it. The next
    // edit removes three characters and needs no more room. Holding a copy of the text in between
    // would force a detach and break the check.
    ASSERT_TRUE(state.commitPreparedEditorEdit(edit(state, 0, 0, QStringLiteral("x")), 10));
    const QChar* storage = state.materializedText.constData();
    ASSERT_TRUE(state.commitPreparedEditorEdit(edit(state, 0, 3, QString()), 11));
    EXPECT_EQ(state.materializedText.constData(), storage);
    EXPECT_EQ(state.materializedText, state.session.buffer.documentBufferText());
}

// A string that is not the session's text (the field is open to its owner) is not patched: the edit
// leaves the text decoded afresh from the bytes.
TEST_F(MarkdownWorkspaceEditingStateTest, AMaterialisedTextOfAnotherLengthIsDecodedAfresh)
{
    State state = fileState();
    const QString bufferText = state.session.buffer.documentBufferText();
    state.materializedText = QStringLiteral("stale");
    // Built by hand because edit() takes its expected text from the materialised string, which no
    // longer is the session's text.
    DocumentEditTransaction transaction;
    transaction.id = QUuid::createUuid();
    transaction.documentID = documentID;
    transaction.baseRevision = state.session.revision();
    // Offset 10 lies beyond the five characters of "stale" but within the session's text, just
    // before its first line break, so the edit is valid for the buffer and could not be spliced
    // into the string.
    transaction.patch = {{10, 0}, QString(), QStringLiteral("!")};
    transaction.selectionBefore = state.session.selection;
    transaction.selectionAfter = {11, 0};
    ASSERT_TRUE(state.commitPreparedEditorEdit({transaction, state.currentRevision(), std::nullopt}, 10));
    EXPECT_EQ(state.materializedText, bufferText.left(10) + u'!' + bufferText.mid(10));
}

TEST_F(MarkdownWorkspaceEditingStateTest, ChangesFromOutdatedOrForeignPicturesAreRefused)
{
    State state = fileState();
    const State::PreparedEditorEdit first = edit(state, 0, 0, QStringLiteral("A"));
    const State::PreparedEditorEdit second = edit(state, 11, 0, QStringLiteral("B")); // same stamp, other text
    // From here the state is at revision 1 and its text starts with "A". All later offsets move up
    // by one: the line break is at 11, the pair at 19 and 20, "third" starts at 22 and the length
    // is 28.
    ASSERT_TRUE(state.commitPreparedEditorEdit(first, 1));

    struct Case {
        const char* name;
        std::function<void(State::PreparedEditorEdit&)> spoil;
        std::string error;
    };
    const Case cases[] = {
        // The accepted change moved the revision on, so a second editor's stamp is stale by revision
        // first; one that caught up with the revision but not the context is stale by context.
        {"a second editor holding the same stamp", [](auto&) {}, "stale:0/1"},
        {"a stamp with the new revision and the old context",
         [&](auto& e) {
             // Brings revision, base and selection up to date, so the old context is the one thing
             // left to refuse.
             e.expected.revision = 1;
             e.transaction.baseRevision = 1;
             e.transaction.selectionBefore = state.session.selection;
         },
         named(EditCase::staleContext)},
        {"the revision of the previous edit, with matching text",
         [&](auto& e) {
             e = edit(state, 11, 0, QStringLiteral("B")), e.expected.revision = 0, e.transaction.baseRevision = 0;
         },
         "stale:0/1"},
        {"a transaction based on another revision than its stamp",
         [&](auto& e) { e = edit(state, 11, 0, QStringLiteral("B")), e.transaction.baseRevision = 0; }, "stale:1/1"},
        {"another owner",
         [&](auto& e) { e = edit(state, 11, 0, QStringLiteral("B")), e.expected.ownerID = QUuid::createUuid(); },
         named(EditCase::wrongOwner)},
        {"a stamp of another document",
         [&](auto& e) { e = edit(state, 11, 0, QStringLiteral("B")), e.expected.documentID = QUuid::createUuid(); },
         named(EditCase::wrongOwner)},
        {"a transaction of another document, stale as well",
         [&](auto& e) {
             // Two things are wrong at once. Expecting wrongOwner fixes the order of the checks:
             // the document is compared before the revision.
             e = edit(state, 11, 0, QStringLiteral("B"));
             e.transaction.documentID = QUuid::createUuid();
             e.expected.revision = 0;
         },
         named(EditCase::wrongOwner)},
        {"another selection than the session's",
         [&](auto& e) {
             // The accepted edit left the selection at {1, 0}, so {0, 0} no longer describes what
             // the session has.
             e = edit(state, 11, 0, QStringLiteral("B")), e.transaction.selectionBefore = {0, 0};
         },
         named(EditCase::selectionChanged)},
        {"text that is no longer there",
         [&](auto& e) {
             e = edit(state, 11, 0, QStringLiteral("B"));
             // The first two characters are now "Af", so the expected "Xf" does not match.
             e.transaction.patch = {{0, 2}, QStringLiteral("Xf"), QStringLiteral("x")};
         },
         named(TransactionCase::unexpectedText)},
        {"a range past the end",
         [&](auto& e) {
             e = edit(state, 11, 0, QStringLiteral("B"));
             e.transaction.patch = {{200, 0}, QString(), QStringLiteral("x")};
         },
         "buffer:0"},
        {"a selection after the change inside a pair it inserts",
         [&](auto& e) {
             // The inserted pair occupies 11 and 12, and a caret at 12 would sit between its
             // halves.
             e = edit(state, 11, 0, grinning);
             e.transaction.selectionAfter = {12, 0};
         },
         named(TransactionCase::invalidSelection)},
        {"a selection after the change inside a pair before it",
         [&](auto& e) {
             // The pair at 19 and 20 lies before the insertion and does not move. The selection
             // starts on its boundary but ends at 20, so the end has to be checked as well as the
             // start.
             e = edit(state, 22, 0, QStringLiteral("x"));
             e.transaction.selectionAfter = {19, 1};
         },
         named(TransactionCase::invalidSelection)},
        {"a selection after the change inside a pair after it",
         [&](auto& e) {
             // Replacing one unit by three moves the pair from 19 to 21, so 22 falls between its
             // halves. The check must use offsets of the text after the change.
             e = edit(state, 0, 1, QStringLiteral("xyz"));
             e.transaction.selectionAfter = {22, 0};
         },
         named(TransactionCase::invalidSelection)},
        {"a selection after the change past the new end",
         [&](auto& e) {
             // Removing one unit leaves a text of 27, so 30 is out of range.
             e = edit(state, 0, 1, QString());
             e.transaction.selectionAfter = {30, 0};
         },
         named(TransactionCase::invalidSelection)},
        {"a negative selection after the change",
         [&](auto& e) {
             e = edit(state, 0, 1, QString());
             e.transaction.selectionAfter = {2, -1};
         },
         named(TransactionCase::invalidSelection)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the outdated second edit. Most replace it with a fresh one made
        // against the state before spoiling it, so the intended mistake is the reason for the
        // refusal.
        State::PreparedEditorEdit attempt = second;
        c.spoil(attempt);
        // The attempt runs on a copy, so a change that slipped through would not disturb the cases
        // after it.
        State copy = state;
        EXPECT_EQ(thrownCase([&] { copy.commitPreparedEditorEdit(attempt, 2); }), c.error);
        EXPECT_EQ(copy, state);
        // Compared separately because equality of states leaves the materialised text out.
        EXPECT_EQ(copy.materializedText, state.materializedText);
        EXPECT_EQ(copy.session.history.revision(), 1u);
    }

    // Selection ends that are fine: around the inserted pair, and the pair after the change as a whole.
    for (DocumentTextRange after : {DocumentTextRange{11, 2}, DocumentTextRange{13, 0}}) {
        State copy = state;
        State::PreparedEditorEdit e = edit(copy, 11, 0, grinning);
        e.transaction.selectionAfter = after;
        EXPECT_TRUE(copy.commitPreparedEditorEdit(e, 3));
    }
    State copy = state;
    State::PreparedEditorEdit e = edit(copy, 0, 1, QStringLiteral("xyz"));
    // The same shift as in the refused case above: the pair now starts at 21, and selecting both
    // its units is allowed.
    e.transaction.selectionAfter = {21, 2};
    EXPECT_TRUE(copy.commitPreparedEditorEdit(e, 3));

    // A selection moved by a workspace command renews the context without a new revision.
    copy = state;
    // Stamped before the selection moves. Its revision still matches afterwards, so only the
    // context can tell that it is outdated.
    const State::PreparedEditorEdit held = edit(copy, 0, 0, QStringLiteral("x"));
    copy.replaceMaterializedText(copy.materializedText, {3, 0}, DocumentEditOrigin::source);
    EXPECT_EQ(copy.session.revision(), 1u);
    EXPECT_EQ(thrownCase([&] { copy.commitPreparedEditorEdit(held, 4); }), named(EditCase::staleContext));
}

TEST_F(MarkdownWorkspaceEditingStateTest, AChangeThatChangesNothingKeepsTheContext)
{
    State state = fileState();
    const State before = state;
    // Replacing "first" by itself is accepted without a commit. The edit also proposes the caret
    // {5, 0}, and the comparison below shows that this is not taken over either.
    EXPECT_FALSE(state.commitPreparedEditorEdit(edit(state, 0, 5, QStringLiteral("first")), 1));
    EXPECT_EQ(state, before);
    EXPECT_EQ(state.editorContextID, before.editorContextID);
}

TEST_F(MarkdownWorkspaceEditingStateTest, SourcePatchesMustFoldIntoTheTransactionsPatch)
{
    State state(MarkdownEditingSession::fromFile(fileSnapshot("![a](old.png) and ![b](old.png)\r\n"), documentID),
                ownerID);
    // Both ranges refer to the text before the batch. The first patch lengthens the text by five,
    // yet the second still starts at 23 and not at 28.
    const QList<DocumentTextPatch> patches{{{5, 7}, QStringLiteral("old.png"), QStringLiteral("assets/a.png")},
                                           {{23, 7}, QStringLiteral("old.png"), QStringLiteral("assets/b.png")}};
    // The folded patch spans from the first file name to the end of the second, offsets 5 to 30,
    // including the unchanged text between them.
    State::PreparedEditorEdit folded = edit(state, 5, 25, QStringLiteral("assets/a.png) and ![b](assets/b.png"));
    folded.transaction.selectionAfter = {0, 0};
    folded.sourcePatches = patches;

    State::PreparedEditorEdit mismatched = folded;
    // Now the transaction promises "c.png" while the source patches still produce "b.png". The two
    // descriptions disagree, so nothing may be applied.
    mismatched.transaction.patch.replacementText.replace(QStringLiteral("b.png"), QStringLiteral("c.png"));
    const State before = state;
    EXPECT_EQ(thrownCase([&] { state.commitPreparedEditorEdit(mismatched, 1); }),
              named(TransactionCase::unexpectedText));
    EXPECT_EQ(state, before);

    ASSERT_TRUE(state.commitPreparedEditorEdit(folded, 1));
    EXPECT_EQ(state.session.buffer.snapshot().snapshotRawData(),
              QByteArray("![a](assets/a.png) and ![b](assets/b.png)\r\n"));
    // Two source patches still make one undo group, so a single undo restores both names.
    EXPECT_EQ(state.session.history.undoGroups().count(), 1);
    state.session.undoRedoSession(true);
    EXPECT_EQ(state.session.buffer.snapshot().snapshotRawData(), QByteArray("![a](old.png) and ![b](old.png)\r\n"));
}

TEST_F(MarkdownWorkspaceEditingStateTest, SourcePatchesThatKeepTheLineFeedViewAreNoChangeAsOneEditIs)
{
    // A CR LF taken out and a line break put back after it: the LF view is the same, so the batch, like
    // a single edit of a range by its own LF text, is accepted as no change and keeps every byte.
    const QByteArray bytes = "a\r\nb\nc";
    State state(MarkdownEditingSession::fromFile(fileSnapshot(bytes), documentID), ownerID);
    State::PreparedEditorEdit single = edit(state, 1, 1, QStringLiteral("\r\n"));
    single.transaction.selectionAfter = state.session.selection;
    State::PreparedEditorEdit batch = edit(state, 1, 1, QStringLiteral("\n"));
    batch.transaction.selectionAfter = state.session.selection;
    // Offset 2 counts in the text before the removal, so the new break lands in front of "b",
    // exactly where the old one was.
    batch.sourcePatches =
        QList<DocumentTextPatch>{{{1, 1}, QStringLiteral("\n"), QString()}, {{2, 0}, QString(), QStringLiteral("\n")}};

    const State before = state;
    for (const State::PreparedEditorEdit& prepared : {single, batch}) {
        std::optional<DocumentCommittedEdit> committed;
        EXPECT_EQ(thrownCase([&] { committed = state.commitPreparedEditorEdit(prepared, 1); }), "nothing");
        EXPECT_FALSE(committed);
        EXPECT_EQ(state, before);
        EXPECT_EQ(state.session.buffer.snapshot().snapshotRawData(), bytes);
    }
}

TEST_F(MarkdownWorkspaceEditingStateTest, AWholeTextReplacementBecomesTheSmallestPatchAndOneUndoStep)
{
    State state = fileState();
    // A typing group is open.
    State::PreparedEditorEdit typed = edit(state, 10, 0, QStringLiteral("s"));
    // Both selections are set, since the edit was made with the earlier one and would otherwise be
    // refused. Assigning the field directly leaves the context alone, so the stamp stays valid.
    typed.transaction.selectionBefore = state.session.selection = {10, 0};
    ASSERT_TRUE(state.commitPreparedEditorEdit(typed, 1));
    const QUuid typingContext = state.editorContextID;

    const QString newText =
        QStringLiteral("first lines\r\nsecond ") + grinning + QStringLiteral(" and more\r\nthird\n");
    EXPECT_TRUE(state.replaceMaterializedText(newText, {5, 0}, DocumentEditOrigin::findReplace));
    EXPECT_NE(state.editorContextID, typingContext);
    EXPECT_EQ(state.materializedText,
              QStringLiteral("first lines\nsecond ") + grinning + QStringLiteral(" and more\nthird\n"));
    EXPECT_EQ(state.session.selection, (DocumentTextRange{5, 0}));
    const DocumentCommittedEdit replaced = state.session.history.undoGroups().last()->value.edits.first()->value;
    // Of the whole new text only the nine characters behind the pair differ: the pair ends at 21
    // after the typed "s". The CR LF breaks in the input do not count as differences.
    EXPECT_EQ(replaced.transaction.patch, (DocumentTextPatch{{21, 0}, QString(), QStringLiteral(" and more")}));
    EXPECT_EQ(replaced.transaction.origin, DocumentEditOrigin::findReplace);
    // Without a group ID the replacement does not join the typing group that is still open.
    EXPECT_FALSE(replaced.transaction.undoGroupID);
    EXPECT_EQ(state.session.buffer.snapshot().snapshotRawData(),
              "first lines\r\nsecond " + grinning.toUtf8() + " and more\r\nthird\r\n");

    // The next keystroke starts a group of its own: one undo takes back exactly the replacement.
    State::PreparedEditorEdit next = edit(state, 5, 0, QStringLiteral("!"));
    ASSERT_TRUE(state.commitPreparedEditorEdit(next, 1.1));
    EXPECT_EQ(state.session.history.undoGroups().count(), 3);
    // The first undo removes the "!", the second the replacement. The "s" typed at the start
    // stays, which shows that the three groups are separate.
    state.session.undoRedoSession(true);
    state.session.undoRedoSession(true);
    EXPECT_EQ(state.session.buffer.snapshot().snapshotRawData(),
              "first lines\r\nsecond " + grinning.toUtf8() + "\r\nthird\r\n");
}

TEST_F(MarkdownWorkspaceEditingStateTest, TheSameTextOnlyMovesTheSelection)
{
    State state = fileState();
    const QUuid context = state.editorContextID;
    // Line breaks do not count.
    const QString sameWithCRLF = QStringLiteral("first line\r\nsecond ") + grinning + QStringLiteral("\r\nthird\r");
    // The text differs only in its breaks, including a lone CR at the end, and the selection is
    // the one already set, so the context stays.
    EXPECT_FALSE(state.replaceMaterializedText(sameWithCRLF, {0, 0}, DocumentEditOrigin::resynchronization));
    EXPECT_EQ(state.editorContextID, context);
    EXPECT_EQ(state.session.revision(), 0u);

    // Moving the selection is enough to renew the context, but the result is still false because
    // no text was committed.
    EXPECT_FALSE(state.replaceMaterializedText(sameWithCRLF, {6, 4}, DocumentEditOrigin::resynchronization));
    EXPECT_NE(state.editorContextID, context);
    EXPECT_EQ(state.session.selection, (DocumentTextRange{6, 4}));
    EXPECT_EQ(state.session.revision(), 0u);

    // Offset 19 splits the pair, so the selection is checked even when the text is unchanged.
    EXPECT_EQ(thrownCase([&] {
                  state.replaceMaterializedText(sameWithCRLF, {19, 0}, DocumentEditOrigin::source);
              }),
              named(TransactionCase::invalidSelection));
    // A selection that the new text cannot hold refuses the replacement and changes nothing.
    const State before = state;
    EXPECT_EQ(thrownCase([&] {
                  state.replaceMaterializedText(QStringLiteral("x"), {2, 0}, DocumentEditOrigin::ai);
              }),
              named(TransactionCase::invalidSelection));
    EXPECT_EQ(state, before);
    EXPECT_EQ(state.materializedText, before.materializedText);
}

TEST_F(MarkdownWorkspaceEditingStateTest, MinimalPatchesNeverSplitASurrogatePair)
{
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x81"); // shares its high surrogate with grinning
    const QString other = QString::fromUtf8("\xF0\x9F\x90\x80"); // shares its low surrogate with grinning
    struct Case {
        QString oldText;
        QString newText;
        DocumentTextPatch patch;
    };
    // Several equally short patches can exist; these rows pin down one. The shared start is taken
    // first, so "aaa" to "aaaa" inserts at 3, and equal texts give an empty patch at the end. When
    // grinning becomes smile, the shared first unit is given back and the whole pair is replaced
    // from 1.
    const Case cases[] = {
        {"abc", "abXc", {{2, 0}, "", "X"}},
        {"aba", "aa", {{1, 1}, "b", ""}},
        {grinning + "abc", grinning + "abXc", {{4, 0}, "", "X"}},
        {"same", "same", {{4, 0}, "", ""}},
        {"", "new", {{0, 0}, "", "new"}},
        {"old", "", {{0, 3}, "old", ""}},
        {"aaa", "aaaa", {{3, 0}, "", "a"}},
        {"x" + grinning + "y", "x" + smile + "y", {{1, 2}, grinning, smile}},
        {"x" + grinning + "y", "x" + other + "y", {{1, 2}, grinning, other}},
        {grinning, grinning + grinning, {{2, 0}, "", grinning}},
        {grinning + smile, smile, {{0, 2}, grinning, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.oldText + " -> " + c.newText).toStdString());
        EXPECT_EQ(State::minimalTextPatch(c.oldText, c.newText), c.patch);
    }

    // Random texts from a few scalars: the patch always leads from old to new on scalar boundaries.
    const QStringList scalars = {"a", "b", grinning, smile, other};
    // The fixed seed gives the same engine sequence on every run, so a failure can be repeated.
    std::mt19937 engine(99);
    const auto randomText = [&] {
        QString text;
        for (int i = std::uniform_int_distribution<int>(0, 6)(engine); i > 0; --i)
            text += scalars[std::uniform_int_distribution<int>(0, int(scalars.size()) - 1)(engine)];
        return text;
    };
    // Both ends of a text count as boundaries and are handled before the index is read, so an
    // offset equal to the size does not reach past the string.
    const auto onBoundary = [](const QString& text, qint64 offset) {
        return offset <= 0 || offset >= text.size() || !text[offset].isLowSurrogate();
    };
    for (int i = 0; i < 2000; ++i) {
        const QString oldText = randomText();
        const QString newText = randomText();
        // The few scalars and short lengths make shared starts and ends, repeats and empty texts
        // frequent, which is where the two scans could overlap.
        const DocumentTextPatch patch = State::minimalTextPatch(oldText, newText);
        QString result = oldText;
        ASSERT_EQ(result.mid(patch.range.location, patch.range.length), patch.expectedText);
        result.replace(patch.range.location, patch.range.length, patch.replacementText);
        ASSERT_EQ(result, newText);
        // Both ends of the range are checked in the old text. The start is common to both texts,
        // so in the new one only the end of the replacement is left to check.
        ASSERT_TRUE(onBoundary(oldText, patch.range.location) &&
                    onBoundary(oldText, patch.range.location + patch.range.length) &&
                    onBoundary(newText, patch.range.location + patch.replacementText.size()));
        ASSERT_EQ(patch.range.length, patch.expectedText.size());
    }
}

TEST_F(MarkdownWorkspaceEditingStateTest, WhetherTheTabNeedsSaving)
{
    // The flag decides only for the untitled document once it is back at its starting text. A
    // state read from a file ignores it and needs saving only while its text is changed.
    for (bool initially : {false, true}) {
        SCOPED_TRACE(initially);
        State untitled(MarkdownEditingSession::untitled(documentID, QStringLiteral("draft")), ownerID, initially);
        EXPECT_EQ(untitled.editingStateRequiresSave(), initially);
        untitled.replaceMaterializedText(QStringLiteral("draft!"), {}, DocumentEditOrigin::source);
        EXPECT_TRUE(untitled.editingStateRequiresSave());
        untitled.session.undoRedoSession(true);
        EXPECT_EQ(untitled.editingStateRequiresSave(), initially);

        State filed(MarkdownEditingSession::fromFile(fileSnapshot(fileBytes), documentID), ownerID, initially);
        EXPECT_FALSE(filed.editingStateRequiresSave());
        filed.replaceMaterializedText(QStringLiteral("x"), {}, DocumentEditOrigin::source);
        EXPECT_TRUE(filed.editingStateRequiresSave());
        filed.session.undoRedoSession(true);
        EXPECT_FALSE(filed.editingStateRequiresSave());
    }
}

TEST_F(MarkdownWorkspaceEditingStateTest, EqualityLooksAtWhatTheWorkspaceShows)
{
    const State state = fileState();
    State copy = state;
    EXPECT_TRUE(State::editingStatesEqual(state, copy));
    // The text is compared by neither form of equality, so code that relies on equality cannot use
    // it to find out whether this string is up to date.
    copy.materializedText = QStringLiteral("stale");
    EXPECT_EQ(copy, state) << "the materialised text takes no part";

    // Each change touches a fresh copy, so a part left out of the comparison shows up as its own
    // failure. Some leave the text alone, such as a save request or the file's modification date,
    // and must still count.
    const std::function<void(State&)> changes[] = {
        [](State& s) { s.editorContextID = QUuid::createUuid(); },
        [](State& s) { s.ownerID = QUuid::createUuid(); },
        [](State& s) { s.initiallyRequiresSave = true; },
        [](State& s) { s.session.setSessionSelection(1, 0); },
        [](State& s) { s.session.needsDiskReconciliation = true; },
        [](State& s) { s.session.fileSnapshot->modificationDate = QDateTime::currentDateTimeUtc(); },
        [](State& s) { s.session.makeSaveRequest(std::nullopt, MarkdownSavePurpose::save, std::nullopt); },
        [](State& s) { s.replaceMaterializedText(QStringLiteral("other"), {}, DocumentEditOrigin::source); },
    };
    for (const auto& change : changes) {
        State changed = state;
        change(changed);
        EXPECT_NE(changed, state);
    }
}
