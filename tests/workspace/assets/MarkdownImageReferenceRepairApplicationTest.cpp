/*
 * Checks that applying a repair plan rewrites its references in an editing state as one undoable
 * change, or throws and leaves the state as it was. The tests build a state from bytes in memory,
 * make a plan by hand with no image files behind it, pass both to `apply`, and then look at text,
 * raw bytes, selection, revision and undo history. Plan ranges count units of the materialized
 * text, where a CR LF is one unit, while the raw bytes keep both characters. Whether line breaks
 * survived can therefore be seen only in the bytes.
 */
#include "workspace/assets/MarkdownImageReferenceRepairApplication.h"

#include "document/history/DocumentTransactionError.h"
#include "workspace/assets/MarkdownImageReferenceRepairError.h"

#include <gtest/gtest.h>

#include <functional>

using namespace lumaroo;
using namespace lumaroo::MarkdownImageReferenceRepair;

namespace {

using State = MarkdownWorkspaceEditingState;

const QString oldReference = QStringLiteral("![a](x.assets/.p.png)"); // 21 units
const QString newReference = QStringLiteral("![a](x.assets/p.png)");  // 20 units
// 26 units, five more than `oldReference`, so text behind a rewritten reference moves right by
// five for each one in front of it.
const QString longerReference = QStringLiteral("![a](x.assets/picture.png)");

// The path only gives the session a file URL; no test here creates or reads that file. Each call
// draws new UUIDs, and the tests get their before-state by copying a state, not by calling this
// twice.
State stateOf(const QByteArray& bytes)
{
    const MarkdownFileSnapshot snapshot{QUrl::fromLocalFile(QStringLiteral("/tmp/repair.md")), bytes, std::nullopt,
                                        bytes.size()};
    return State(MarkdownEditingSession::fromFile(snapshot, QUuid::createUuid()), QUuid::createUuid());
}

// The bytes as they would stand in the file, so a CR LF and an LF can be told apart here, unlike
// in `materializedText`.
QByteArray rawBytes(const State& state)
{
    return state.session.buffer.snapshot().snapshotRawData();
}

// Every occurrence of `original` in the state's text rewritten as `replacement`.
Plan planReplacing(const State& state, const QString& original, const QString& replacement)
{
    // The items come out in ascending order and never overlap, because each search resumes behind
    // the previous match. Their ranges refer to the text before any replacement: with two
    // references at 3 and 28, the second item keeps 28 however long the first replacement is.
    // `original` must not be empty, or the search would find the same place forever.
    Plan repair;
    for (qsizetype at = state.materializedText.indexOf(original); at >= 0;
         at = state.materializedText.indexOf(original, at + original.size()))
        repair.items.append({{at, original.size()}, original, replacement, {}, {}, false});
    return repair;
}

std::string thrownError(const std::function<void()>& operation)
{
    // Handlers are tried in order, so the general one has to stay last. The error case becomes a
    // number in the result, and tests compare with "repair:0", so reordering that enum changes
    // what they expect.
    try {
        operation();
    } catch (const MarkdownImageReferenceRepairError& error) {
        return "repair:" + std::to_string(int(error.errorCase()));
    } catch (const DocumentTransactionError& error) {
        return "transaction:" + std::to_string(int(error.errorCase()));
    } catch (const std::exception& error) {
        return std::string("other:") + error.what();
    }
    return "nothing";
}

std::string named(DocumentTransactionError::Case errorCase)
{
    return "transaction:" + std::to_string(int(errorCase));
}

// Items of one reference each, `count` of them, the last one placed so that the whole span is `span` units long,
// with two line breaks inside the span: an LF and a CR LF, or two CR LF.
QByteArray documentOfItems(int count, qsizetype span, bool mixedLineBreaks = true)
{
    QByteArray bytes = "head\r\n";
    for (int i = 0; i + 1 < count; ++i)
        bytes += oldReference.toUtf8() + ' ';
    // What is left of the span after the last reference and the `count - 1` references that each
    // carry a space. For 3 items over 200 units that is 200 - 21 - 2 * 22 = 135, made of 133
    // letters and two line breaks.
    const qsizetype filler = span - oldReference.size() - qsizetype(count - 1) * (oldReference.size() + 1);
    // "\n" and "\r\n" count one unit each in the text.
    bytes += QByteArray(filler - 2, 'x');
    // Both positions are counted from the current end, so the second break lands behind the first:
    // with a filler of 135 they go in 67 and 45 bytes before the end. The break after "head" and
    // those around "tail" lie outside the span.
    bytes.insert(bytes.size() - filler / 2, mixedLineBreaks ? "\n" : "\r\n");
    bytes.insert(bytes.size() - filler / 3, "\r\n");
    bytes += oldReference.toUtf8() + "\r\ntail\n";
    return bytes;
}

} // namespace

TEST(MarkdownImageReferenceRepairApplication, AnEmptyRepairChangesNothing)
{
    State state = stateOf("text\r\n");
    state.session.setSessionSelection(2, 1);
    const State before = state;
    // The selection comes back untouched, and since nothing is committed the revision must not
    // move either.
    EXPECT_EQ(apply({}, state, 100), (DocumentTextRange{2, 1}));
    EXPECT_EQ(state, before);
    EXPECT_EQ(state.session.revision(), before.session.revision());
}

TEST(MarkdownImageReferenceRepairApplication, TheSelectionIsCarriedAcrossTheRewrittenReferences)
{
    // "ab " + reference (3..24) + " cd " + reference (28..49) + " ef"
    const QByteArray bytes = "ab " + oldReference.toUtf8() + " cd " + oldReference.toUtf8() + " ef";
    const qint64 longer = longerReference.size() - oldReference.size();
    const qint64 end = qint64(bytes.size());
    struct Case {
        const char* name;
        QString replacement;
        DocumentTextRange before;
        DocumentTextRange after;
    };
    // A position at or before a reference's start stays with the text in front of it, while one
    // inside or at its end goes to the end of the replacement. The caret at 10 therefore lands on
    // 3 + 26 = 29. In the last case the selection 5..35 starts inside the first reference and ends
    // inside the second; with 20-unit replacements these end at 23 and 47, which gives location 23
    // and length 24.
    const Case cases[] = {
        {"caret before the first reference", longerReference, {1, 0}, {1, 0}},
        {"caret at the start of a reference", longerReference, {3, 0}, {3, 0}},
        {"caret inside a reference", longerReference, {10, 0}, {3 + longerReference.size(), 0}},
        {"caret at the end of a reference", longerReference, {24, 0}, {3 + longerReference.size(), 0}},
        {"caret between the references", longerReference, {26, 0}, {26 + longer, 0}},
        {"caret at the start of the second", longerReference, {28, 0}, {28 + longer, 0}},
        {"caret after the last reference", longerReference, {end, 0}, {end + 2 * longer, 0}},
        {"selection around both", longerReference, {1, 50}, {1, 50 + 2 * longer}},
        {"selection inside one shorter reference", newReference, {5, 10}, {3 + newReference.size(), 0}},
        {"selection from inside the first to inside the second",
         newReference,
         {5, 30},
         {3 + newReference.size(), 4 + newReference.size()}},
    };
    for (const Case& c : cases) {
        State state = stateOf(bytes);
        state.session.setSessionSelection(c.before.location, c.before.length);
        const DocumentTextRange returned = apply(planReplacing(state, oldReference, c.replacement), state, 100);
        EXPECT_EQ(returned, c.after) << c.name;
        EXPECT_EQ(state.session.selection, c.after) << c.name;
        EXPECT_EQ(state.materializedText, QStringLiteral("ab ") + c.replacement + QStringLiteral(" cd ") +
                                              c.replacement + QStringLiteral(" ef"))
            << c.name;
    }
}

TEST(MarkdownImageReferenceRepairApplication, TheRepairIsOneUndoStepOfItsOwn)
{
    const QByteArray bytes = "one " + oldReference.toUtf8() + "\r\ntwo " + oldReference.toUtf8() + "\r\n";
    State state = stateOf(bytes);

    // Typing just before the repair, at the same moment, would join one group if nothing kept them apart.
    const auto type = [](State& typed, qint64 at, const QString& text, double time) {
        // A pure insertion: the replaced range and the expected old text are both empty. The base
        // revision is read right before the commit, so the helper can be called again after other
        // changes.
        DocumentEditTransaction transaction;
        transaction.id = QUuid::createUuid();
        transaction.documentID = typed.session.documentID();
        transaction.baseRevision = typed.session.revision();
        transaction.patch = {{at, 0}, QString(), text};
        transaction.selectionBefore = typed.session.selection;
        transaction.selectionAfter = {at + text.size(), 0};
        typed.commitPreparedEditorEdit({transaction, typed.currentRevision(), std::nullopt}, time);
    };
    type(state, 0, QStringLiteral("x"), 100);
    const QByteArray typedBytes = rawBytes(state);
    const QUuid contextBefore = state.editorContextID;

    apply(planReplacing(state, oldReference, newReference), state, 100.1);
    const QByteArray repairedBytes = "xone " + newReference.toUtf8() + "\r\ntwo " + newReference.toUtf8() + "\r\n";
    EXPECT_EQ(rawBytes(state), repairedBytes);
    EXPECT_NE(state.editorContextID, contextBefore);

    // The "y" goes directly behind the "x", 0.2 after it, so position and time alone would allow
    // one group. The three undos must peel off one layer each: first "y", then both references
    // together, then "x".
    type(state, 1, QStringLiteral("y"), 100.2);
    state.session.undoRedoSession(true);
    EXPECT_EQ(rawBytes(state), repairedBytes);
    state.session.undoRedoSession(true);
    EXPECT_EQ(rawBytes(state), typedBytes);
    state.session.undoRedoSession(true);
    EXPECT_EQ(rawBytes(state), bytes);
}

TEST(MarkdownImageReferenceRepairApplication, LargeRepairsAreRebuiltAsOneSpanWhoseLineBreaksAreChecked)
{
    struct Case {
        int items;
        qsizetype span;
        bool wholeSpan;
    };
    // 1,024 items within 65,536 units are folded patch by patch, each in place; beyond either limit the span is
    // rebuilt, its breaks written afresh, which the guard refuses where the span mixes kinds of break.
    const Case cases[] = {
        {3, 200, false}, {1024, 65'536, false}, {1025, 65'536, true}, {1024, 65'537, true}, {3, 65'537, true},
    };
    for (const Case& c : cases) {
        for (const bool mixed : {false, true}) {
            const QByteArray bytes = documentOfItems(c.items, c.span, mixed);
            State state = stateOf(bytes);
            const Plan repair = planReplacing(state, oldReference, newReference);
            ASSERT_EQ(repair.items.size(), c.items);
            // The limits are tested to the unit, so the built document has to span exactly
            // `c.span` from the start of the first item to the end of the last.
            ASSERT_EQ(repair.items.back().range.location + repair.items.back().range.length -
                          repair.items[0].range.location,
                      c.span);
            const State before = state;
            const std::string outcome = thrownError([&] { apply(repair, state, 100); });
            // Folding does not touch the text between the references, so mixed breaks survive it.
            // A rebuild passes here only when the breaks in the span are all CR LF; the lone LF
            // after "tail" is outside and does not count.
            const bool refused = c.wholeSpan && mixed;
            EXPECT_EQ(outcome, refused ? "repair:0" : "nothing") << c.items << " items over " << c.span << mixed;
            const QByteArray expected =
                refused ? bytes : QByteArray(bytes).replace(oldReference.toUtf8(), newReference.toUtf8());
            EXPECT_EQ(rawBytes(state), expected) << c.items << " items over " << c.span << mixed;
            // Even 1,025 items raise the revision by one only, and a refusal leaves it alone.
            EXPECT_EQ(state.session.revision(), before.session.revision() + (refused ? 0 : 1));
        }
    }
}

TEST(MarkdownImageReferenceRepairApplication, ARepairThatWouldChangeALineBreakIsRefused)
{
    const QByteArray bytes = "one " + oldReference.toUtf8() + "\r\ntwo\r\n";
    const qsizetype at = 4;
    struct Case {
        const char* name;
        Item item;
    };
    // The removed break takes up one unit in the range and is written as '\n' in the expected
    // text, although the file holds CR LF there.
    const Case cases[] = {
        {"an added break", {{at, oldReference.size()}, oldReference, newReference + u'\n', {}, {}, false}},
        {"a removed break", {{at, oldReference.size() + 1}, oldReference + u'\n', newReference, {}, {}, false}},
    };
    for (const Case& c : cases) {
        for (const bool wholeSpan : {false, true}) {
            // A far item pushes the span over the folding limit.
            State state = stateOf(wholeSpan ? bytes + QByteArray(70'000, 'z') + "!" : bytes);
            state.session.setSessionSelection(2, 0);
            Plan repair{{c.item}};
            // The extra item changes no line break itself. It sits more than 70,000 units behind
            // the first, beyond the 65,536 limit, so the same fault in `c.item` is met on the
            // rebuilding path.
            if (wholeSpan)
                repair.items.append(
                    {{state.materializedText.size() - 1, 1}, QStringLiteral("!"), QStringLiteral("."), {}, {}, false});
            const State before = state;
            EXPECT_EQ(thrownError([&] { apply(repair, state, 100); }), "repair:0") << c.name << wholeSpan;
            EXPECT_EQ(state, before);
            EXPECT_EQ(rawBytes(state), rawBytes(before));
            // A refused repair must not leave an undo step behind that would do nothing.
            EXPECT_EQ(state.session.history.undoTransactionCount(), before.session.history.undoTransactionCount());
            EXPECT_EQ(state.session.selection, before.session.selection);
        }
    }
}

TEST(MarkdownImageReferenceRepairApplication, StaleTextIsRefusedOnEitherPath)
{
    // Two items over 200 units are folded; 1,025 items go over the item limit and are rebuilt.
    for (const int count : {2, 1025}) {
        State state = stateOf(documentOfItems(count, count == 2 ? 200 : 65'536));
        Plan repair = planReplacing(state, oldReference, newReference);
        // Same length as the real text, so the range still fits and only the characters disagree.
        repair.items[1].originalText = QStringLiteral("![a](x.assets/.q.png)");
        const State before = state;
        const std::string outcome = thrownError([&] { apply(repair, state, 100); });
        // Only the fact that something is thrown is checked here, not which error it is.
        EXPECT_NE(outcome, "nothing") << count;
        EXPECT_EQ(state, before) << count;
        EXPECT_EQ(rawBytes(state), rawBytes(before));
    }
    // A text shorter than the plan's span.
    State state = stateOf("short");
    // Five units of text against a plan that reaches to 1,025. The span is small, so it is the
    // number of items that selects the rebuild, and ranges beyond the end must be reported as
    // unexpected text, not read.
    Plan repair;
    for (int i = 0; i < 1025; ++i)
        repair.items.append({{i, 1}, QStringLiteral("s"), QStringLiteral("S"), {}, {}, false});
    EXPECT_EQ(thrownError([&] { apply(repair, state, 100); }), named(DocumentTransactionError::Case::unexpectedText));
    EXPECT_EQ(state.materializedText, QStringLiteral("short"));
}

TEST(MarkdownImageReferenceRepairApplication, TheErrorSaysWhatWentWrong)
{
    const MarkdownImageReferenceRepairError error(MarkdownImageReferenceRepairError::Case::lineEndingsWouldChange);
    EXPECT_FALSE(error.errorDescription().isEmpty());
    EXPECT_STRNE(error.what(), "");
}
