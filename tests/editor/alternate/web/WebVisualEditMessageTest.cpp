// The page's edit messages taken by the controller directly, without a page: what is committed, what is refused,
// and that a refusal leaves the document and the page's order exactly as they were.

#include "document/history/DocumentTransactionError.h"
#include "editor/alternate/WebVisualEditingController.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace lumaroo {
namespace {

using Dictionary = WebVisualEditingController::Dictionary;
using Range = WebVisualEditingController::Range;

// Display text: "Title\n" "\n" "First café.\n" "Second paragraph.\n" "\n" "• item\n" "quote\n" "" (eight blocks).
const QString document = QStringLiteral("# Title\n\nFirst café.\nSecond paragraph.\n\n- item\n> quote\n");
// Blocks are numbered from 0 in display order: 0 is "Title\n", 1 is the empty line, 2 is "First
// café.\n". That block covers display units 7 to 18, so it ends at 19, the number the range cases
// below turn on.
constexpr qint64 firstParagraph = 2;

QVariantMap rangeObject(qint64 location, qint64 length)
{
    return {{QStringLiteral("location"), location}, {QStringLiteral("length"), length}};
}

// The session is taken by value and moved on, so the controller owns it; a test that needs a
// special history must prepare the session before this call.
std::unique_ptr<WebVisualEditingController> makeController(MarkdownEditingSession session, bool timings = false)
{
    return std::make_unique<WebVisualEditingController>(std::move(session), QUrl(QStringLiteral("lumaroo-visual:/")),
                                                        QWebEngineScript::ApplicationWorld, timings);
}

// Each call makes a new document ID, so a message must be built from the very controller that is
// to take it; one built from another controller would name another document.
std::unique_ptr<WebVisualEditingController> makeController(bool timings = false)
{
    return makeController(MarkdownEditingSession::untitled(QUuid::createUuid(), document), timings);
}

QString displayText(const WebVisualEditingController& controller)
{
    return controller.projection().displayText;
}

// Gives the start of the first match, in units of the display text and not of the source. A miss
// records a failure but does not stop the test, and -1 goes on to the caller.
qint64 displayLocation(const WebVisualEditingController& controller, const QString& text)
{
    const qsizetype at = displayText(controller).indexOf(text);
    EXPECT_GE(at, 0) << qPrintable(text);
    return at;
}

// The edit the page sends for replacing `length` units at `location` of what it shows, the caret after it.
Dictionary editMessage(const WebVisualEditingController& controller, qint64 location, qint64 length,
                       const QString& replacement, qint64 blockID)
{
    // Identity, revision, sequence and expected text are read from the controller at the time of
    // the call, so the message fits only until the controller moves on. A test that needs a stale
    // message keeps an old one.
    return {{QStringLiteral("kind"), QStringLiteral("edit")},
            {QStringLiteral("documentID"), controller.documentIDText()},
            {QStringLiteral("generation"), controller.generation()},
            {QStringLiteral("baseRevision"), controller.revisionText()},
            {QStringLiteral("sequence"), QString::number(controller.nextSequence())},
            {QStringLiteral("range"), rangeObject(location, length)},
            {QStringLiteral("expected"), displayText(controller).sliced(location, length)},
            {QStringLiteral("replacement"), replacement},
            {QStringLiteral("selectionBefore"), rangeObject(location, length)},
            {QStringLiteral("selectionAfter"), rangeObject(location + replacement.size(), 0)},
            {QStringLiteral("blockID"), blockID},
            {QStringLiteral("origin"), QStringLiteral("visual")}};
}

// Inserts "X" after "First".
Dictionary typingMessage(const WebVisualEditingController& controller)
{
    // The anchor includes the space before the word, so the match at 12 is the spot just after
    // "First". The range is empty, which makes this an insertion that takes nothing away.
    return editMessage(controller, displayLocation(controller, QStringLiteral(" café")), 0, QStringLiteral("X"),
                       firstParagraph);
}

// Everything an edit may change, and that a refused edit must leave alone.
struct EditState {
    QString text;
    quint64 revision = 0;
    MarkdownVisualProjection projection;
    Range displaySelection;
    quint64 nextSequence = 0;
    std::optional<WebVisualEditingController::ProjectionUpdateDiagnostics> lastProjectionUpdate;
    // The default comparison covers each field above, so a field added here is compared at once in
    // the refusal tests, provided stateOf fills it too.
    bool operator==(const EditState&) const = default;
};

EditState stateOf(const WebVisualEditingController& controller)
{
    // The values are given by position and must follow the order of the fields in EditState. They
    // are stored by value, so the snapshot stays as it was while the controller goes on.
    return {controller.session().buffer.documentBufferText(),
            controller.session().revision(),
            controller.projection(),
            controller.displaySelection(),
            controller.nextSequence(),
            controller.lastProjectionUpdate()};
}

// "accepted", the case of a refusal of the controller or the projection, or the text of any other error.
std::string outcomeOf(WebVisualEditingController& controller, const Dictionary& message)
{
    // A reply and an exception both become one string, so a table can hold the expected result.
    // The specific handlers stand before the general one, because the first that fits runs.
    try {
        const Dictionary reply = controller.applyWebVisualEdit(message);
        return reply.value(QStringLiteral("accepted")).toBool() ? "accepted" : "not accepted";
    } catch (const WebVisualProbeError& error) {
        switch (error.errorCase()) {
        case WebVisualProbeError::Case::invalidMessage:
            return "invalidMessage";
        case WebVisualProbeError::Case::inconsistentProjection:
            return "inconsistentProjection";
        default:
            return error.what();
        }
    } catch (const MarkdownVisualProjection::ProjectionError& error) {
        return std::string("projection: ") + error.what();
    } catch (const std::exception& error) {
        return error.what();
    }
}

DocumentEditTransaction lastTransaction(const WebVisualEditingController& controller)
{
    // Walks from the newest undo group to the newest edit in it. If either is missing, the failure
    // is recorded and an empty transaction returned, so an empty optional is not read.
    const auto group = controller.session().history.undoGroups().last();
    EXPECT_TRUE(group.has_value());
    if (!group)
        return {};
    const auto edit = group->value.edits.last();
    EXPECT_TRUE(edit.has_value());
    return edit ? edit->value.transaction : DocumentEditTransaction{};
}

QString blockTexts(const QVariantList& blocks)
{
    // The separator is a field of its own in the reply, so the text alone would lose the line
    // feeds: "FirstX café." and "\n" join to the block's full display text.
    QString joined;
    for (const QVariant& block : blocks) {
        const QVariantMap map = block.toMap();
        joined += map.value(QStringLiteral("text")).toString() + map.value(QStringLiteral("separator")).toString();
    }
    return joined;
}

// Each case starts from a correct message and spoils or replaces it, so a refusal can be put down
// to that change. The first row leaves the message alone and shows that the starting point is
// accepted.
TEST(WebVisualEditMessage, RefusesWhatThePageCannotHaveMeantAndChangesNothing)
{
    using Change = std::function<void(Dictionary&, const WebVisualEditingController&)>;
    struct Case {
        const char* name;
        Change change;
        std::string outcome;
    };
    const auto set = [](const char* key, QVariant value) -> Change {
        return [key, value](Dictionary& message, const WebVisualEditingController&) {
            message.insert(QString::fromLatin1(key), value);
        };
    };
    const auto remove = [](const char* key) -> Change {
        return
            [key](Dictionary& message, const WebVisualEditingController&) { message.remove(QString::fromLatin1(key)); };
    };
    // Replaces the whole message by another edit of the same controller.
    const auto edit = [](const QString& text, qint64 length, const QString& replacement, qint64 blockID,
                         qint64 offset = 0) -> Change {
        // Copies the arguments, since the references among them may be gone when the change runs.
        // The position is looked up only then, in the case's own controller. ".\nSecond" is found
        // at 17: two units end at 19, the block's end, and are accepted; three end at 20 and are
        // refused. An offset of 1 with length 1 takes just the line feed at 18.
        return [=](Dictionary& message, const WebVisualEditingController& controller) {
            message = editMessage(controller, displayLocation(controller, text) + offset, length, replacement, blockID);
        };
    };
    const auto structural = [](qint64 count) -> Change {
        // The count runs from the message's blockID. With eight blocks, block 2 and a count of 7
        // would reach 9 and is refused, as is a count of 0. A split is sent with 1, a join of two
        // blocks with 2. The flag must be a real Boolean: the text "true" leaves the message an
        // ordinary edit.
        return [count](Dictionary& message, const WebVisualEditingController&) {
            message.insert(QStringLiteral("structural"), true);
            message.insert(QStringLiteral("structuralBlockCount"), count);
        };
    };
    const auto both = [](Change first, Change second) -> Change {
        // The order counts: edit() assigns a whole new message, so it has to come first, or it
        // would wipe out what set() or structural() had put in.
        return [=](Dictionary& message, const WebVisualEditingController& controller) {
            first(message, controller);
            second(message, controller);
        };
    };
    const std::string crossing = MarkdownVisualProjection::ProjectionError(
                                     MarkdownVisualProjection::ProjectionError::Case::crossesSyntaxBoundary)
                                     .what();

    // Some rows sit one step apart to fix a limit: 1,000,000 replacement units pass and 1,000,001
    // do not, and blockID 8 is the first past blocks 0 to 7. An é as one code point and an e with
    // a combining accent count as different in expected, so the comparison does not normalise.
    const Case cases[] = {
        {"the message as the page sends it", [](Dictionary&, const WebVisualEditingController&) {}, "accepted"},
        {"baseRevision as a number", set("baseRevision", qint64(0)), "invalidMessage"},
        {"baseRevision with a leading zero", set("baseRevision", QStringLiteral("00")), "invalidMessage"},
        {"sequence with a leading zero", set("sequence", QStringLiteral("01")), "invalidMessage"},
        {"sequence as a number", set("sequence", qint64(1)), "invalidMessage"},
        {"a sequence skipped", set("sequence", QStringLiteral("2")), "invalidMessage"},
        {"no range", remove("range"), "invalidMessage"},
        {"a range with a Boolean location", set("range", QVariantMap{{"location", true}, {"length", 0}}),
         "invalidMessage"},
        {"expected as a number", set("expected", qint64(0)), "invalidMessage"},
        {"no replacement", remove("replacement"), "invalidMessage"},
        {"a replacement of 1,000,000 units", set("replacement", QString(1'000'000, u'x')), "accepted"},
        {"a replacement of 1,000,001 units", set("replacement", QString(1'000'001, u'x')), "invalidMessage"},
        {"no selectionAfter", remove("selectionAfter"), "invalidMessage"},
        {"a blockID past the last block", set("blockID", qint64(8)), "invalidMessage"},
        {"a blockID as a string", set("blockID", QStringLiteral("2")), "invalidMessage"},
        {"origin inputMethod", set("origin", QStringLiteral("inputMethod")), "accepted"},
        {"origin paste", set("origin", QStringLiteral("paste")), "accepted"},
        {"origin source", set("origin", QStringLiteral("source")), "invalidMessage"},
        {"origin ai", set("origin", QStringLiteral("ai")), "invalidMessage"},
        {"origin Visual", set("origin", QStringLiteral("Visual")), "invalidMessage"},
        {"no origin", remove("origin"), "invalidMessage"},
        {"structural given as a string is an edit inside the block", set("structural", QStringLiteral("true")),
         "accepted"},
        {"structural over no block",
         both(edit(QStringLiteral(" café"), 0, QStringLiteral("\n"), firstParagraph), structural(0)), "invalidMessage"},
        {"structural spanning the heading",
         both(edit(QStringLiteral(" café"), 0, QStringLiteral("\n"), 0), structural(firstParagraph + 1)),
         "invalidMessage"},
        {"structural past the last block",
         both(edit(QStringLiteral(" café"), 0, QStringLiteral("\n"), firstParagraph), structural(7)), "invalidMessage"},
        {"structural without a line feed", structural(1), "invalidMessage"},
        {"a split sent as structural",
         both(edit(QStringLiteral(" café"), 0, QStringLiteral("\n"), firstParagraph), structural(1)), "accepted"},
        {"a join sent as structural", both(edit(QStringLiteral(".\nSecond"), 1, {}, firstParagraph, 1), structural(2)),
         "accepted"},
        {"a join sent without structural", edit(QStringLiteral(".\nSecond"), 1, {}, firstParagraph, 1),
         "inconsistentProjection"},
        {"a range ending at the block's end",
         edit(QStringLiteral(".\nSecond"), 2, QStringLiteral("!\n"), firstParagraph), "accepted"},
        {"a range ending one unit after the block",
         edit(QStringLiteral(".\nSecond"), 3, QStringLiteral("!\nS"), firstParagraph), "invalidMessage"},
        {"a range in the next block", edit(QStringLiteral("Second"), 6, QStringLiteral("Third"), firstParagraph),
         "invalidMessage"},
        {"expected off by one character",
         both(edit(QStringLiteral("café"), 4, QStringLiteral("tea"), firstParagraph),
              set("expected", QStringLiteral("cafe"))),
         "inconsistentProjection"},
        {"expected differing only by normalisation",
         both(edit(QStringLiteral("café"), 4, QStringLiteral("tea"), firstParagraph),
              set("expected", QStringLiteral("cafe\u0301"))),
         "inconsistentProjection"},
        {"an edit the projection cannot map", edit(QStringLiteral("\n\nFirst"), 1, {}, 0), "projection: " + crossing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new controller for each row, because an accepted edit moves the text, revision and
        // sequence and would upset the rows after it.
        const std::unique_ptr<WebVisualEditingController> controller = makeController();
        Dictionary message = typingMessage(*controller);
        c.change(message, *controller);
        const EditState before = stateOf(*controller);
        EXPECT_EQ(outcomeOf(*controller, message), c.outcome);
        // An accepted edit uses up one sequence number, a refused one none, so the page can send a
        // corrected message with the number it already had.
        if (c.outcome == "accepted")
            EXPECT_EQ(controller->nextSequence(), before.nextSequence + 1);
        else
            EXPECT_TRUE(stateOf(*controller) == before);
    }
}

TEST(WebVisualEditMessage, AnAcceptedEditCommitsOneTransactionAndAnswersWithItsBlock)
{
    const std::unique_ptr<WebVisualEditingController> controller = makeController();
    const Dictionary message = typingMessage(*controller);
    const Dictionary reply = controller->applyWebVisualEdit(message);

    EXPECT_EQ(controller->session().buffer.documentBufferText(),
              QStringLiteral("# Title\n\nFirstX café.\nSecond paragraph.\n\n- item\n> quote\n"));
    EXPECT_EQ(reply.value(QStringLiteral("accepted")), QVariant(true));
    EXPECT_EQ(reply.value(QStringLiteral("revision")), QVariant(QStringLiteral("1")));
    EXPECT_FALSE(reply.contains(QStringLiteral("structure")));
    const QVariantList blocks = reply.value(QStringLiteral("blocks")).toList();
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks.first().toMap().value(QStringLiteral("id")).toLongLong(), firstParagraph);
    EXPECT_EQ(blockTexts(blocks), QStringLiteral("FirstX café.\n"));

    // Looked up in the new text, where the inserted "X" has moved the word from 12 to 13; this is
    // the position the message named in selectionAfter.
    const qint64 caret = displayLocation(*controller, QStringLiteral(" café"));
    EXPECT_EQ(controller->displaySelection(), (Range{caret, 0}));
    EXPECT_EQ(controller->nextSequence(), 2u);
    EXPECT_FALSE(controller->lastError().has_value());
    ASSERT_TRUE(controller->lastProjectionUpdate().has_value());
    EXPECT_EQ(controller->lastProjectionUpdate()->updatedBlockCount, 1);
    EXPECT_EQ(controller->lastProjectionUpdate()->documentBlockCount, 8);

    // The selections the history keeps are the page's, in the source: "# Title\n\n" adds two units before them.
    const DocumentEditTransaction transaction = lastTransaction(*controller);
    EXPECT_EQ(transaction.origin, DocumentEditOrigin::visual);
    // With the caret at 13 in the display, the selection before the edit was 12 there and 14 in
    // the source, and the one after it is 15. The two extra units are the "# " that the display
    // leaves out.
    EXPECT_EQ(transaction.selectionBefore, (DocumentTextRange{caret - 1 + 2, 0}));
    EXPECT_EQ(transaction.selectionAfter, (DocumentTextRange{caret + 2, 0}));

    // The same message again is an old one: refused, and nothing moves.
    const EditState after = stateOf(*controller);
    EXPECT_EQ(outcomeOf(*controller, message), "invalidMessage");
    EXPECT_TRUE(stateOf(*controller) == after);

    // The next edit carries the next sequence and the revision of the reply.
    const Dictionary next = typingMessage(*controller);
    EXPECT_EQ(next.value(QStringLiteral("sequence")), QVariant(QStringLiteral("2")));
    EXPECT_EQ(next.value(QStringLiteral("baseRevision")), reply.value(QStringLiteral("revision")));
    EXPECT_EQ(outcomeOf(*controller, next), "accepted");
    EXPECT_EQ(controller->session().revision(), 2u);
}

// The reply's structure says which blocks the page replaces by the reply's blocks; applied to the blocks the page
// showed, it must give exactly the new display text.
TEST(WebVisualEditMessage, AStructuralReplyRebuildsThePagesBlocks)
{
    const std::unique_ptr<WebVisualEditingController> controller = makeController();
    struct Step {
        const char* name;
        QString at;
        qint64 offset;
        qint64 length;
        QString replacement;
        qint64 count;
    };
    // Both steps run on the same controller. The split puts a line feed at 12 and gives "First\n"
    // and " café.\n". The join then finds "First\n" at 7, adds 5 and removes the unit at 12, the
    // same line feed; it names two blocks because both are merged into one.
    const Step steps[] = {
        {"split", QStringLiteral(" café"), 0, 0, QStringLiteral("\n"), 1},
        {"join", QStringLiteral("First\n"), 5, 1, QString(), 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const MarkdownVisualProjection before = controller->projection();
        Dictionary message = editMessage(*controller, displayLocation(*controller, step.at) + step.offset, step.length,
                                         step.replacement, firstParagraph);
        message.insert(QStringLiteral("structural"), true);
        message.insert(QStringLiteral("structuralBlockCount"), step.count);
        const Dictionary reply = controller->applyWebVisualEdit(message);

        const QVariantMap structure = reply.value(QStringLiteral("structure")).toMap();
        const qint64 from = structure.value(QStringLiteral("fromBlock")).toLongLong();
        const qint64 count = structure.value(QStringLiteral("blockCount")).toLongLong();
        ASSERT_LE(from + count, before.blocks.size());
        QString shown;
        for (qsizetype index = 0; index < before.blocks.size(); ++index) {
            const Range block = before.blocks[index].displayRange;
            // The reply's blocks go in once, in front of the first replaced block, and count old
            // blocks are left out from there. With from 2 and count 1, old blocks 0 and 1 are
            // kept, the new ones follow, and old block 3 comes next.
            if (index == from)
                shown += blockTexts(reply.value(QStringLiteral("blocks")).toList());
            if (index < from || index >= from + count)
                shown += QString(before.displayText).sliced(block.location, block.length);
        }
        EXPECT_EQ(shown, displayText(*controller));

        // The structure describes the same change a second time, as one replacement in the whole
        // display text. It is checked without the blocks, so the two descriptions cannot drift
        // apart unnoticed.
        const QVariantMap range = structure.value(QStringLiteral("displayRange")).toMap();
        const qint64 location = range.value(QStringLiteral("location")).toLongLong();
        const QString expected = structure.value(QStringLiteral("expected")).toString();
        EXPECT_EQ(range.value(QStringLiteral("length")).toLongLong(), expected.size());
        EXPECT_EQ(QString(before.displayText).sliced(location, expected.size()), expected);
        EXPECT_EQ(QString(before.displayText)
                      .replace(location, expected.size(), structure.value(QStringLiteral("replacement")).toString()),
                  displayText(*controller));
    }
    // The join has removed what the split inserted, yet both are commits of their own, so the
    // revision is 2 and not back at 0.
    EXPECT_EQ(controller->session().buffer.documentBufferText(), document);
    EXPECT_EQ(controller->session().revision(), 2u);
}

TEST(WebVisualEditMessage, ARefusedCommitKeepsTheDocumentAndThePagesOrder)
{
    // A history that no longer takes edits: the session's own refusal passes on unchanged.
    MarkdownEditingSession closed = MarkdownEditingSession::untitled(QUuid::createUuid(), document);
    closed.history.close();
    const std::unique_ptr<WebVisualEditingController> controller = makeController(std::move(closed));
    const EditState before = stateOf(*controller);
    EXPECT_EQ(outcomeOf(*controller, typingMessage(*controller)),
              DocumentTransactionError(DocumentTransactionError::Case::documentClosed).what());
    EXPECT_TRUE(stateOf(*controller) == before);

    // Once the page says it holds unconfirmed input, even a correct edit is refused.
    const std::unique_ptr<WebVisualEditingController> holding = makeController();
    // Identity, generation and revision are current, and composing and pending report nothing
    // open, so the unconfirmed flag alone is left as the ground for the refusal that follows.
    holding->applyPageState({{QStringLiteral("documentID"), holding->documentIDText()},
                             {QStringLiteral("generation"), holding->generation()},
                             {QStringLiteral("revision"), holding->revisionText()},
                             {QStringLiteral("composing"), false},
                             {QStringLiteral("pending"), qint64(0)},
                             {QStringLiteral("unconfirmed"), true},
                             {QStringLiteral("selection"), rangeObject(0, 0)}});
    ASSERT_TRUE(holding->hasUnconfirmedInput());
    // Taken after the page's report, because that carries a selection of its own, which must not
    // count as a change by the refused edit.
    const EditState held = stateOf(*holding);
    EXPECT_EQ(outcomeOf(*holding, typingMessage(*holding)), "invalidMessage");
    EXPECT_TRUE(stateOf(*holding) == held);
}

TEST(WebVisualEditMessage, TimingsNameThePhasesAnEditReached)
{
    const auto phases = [](const WebVisualEditingController& controller) {
        QStringList names;
        for (const WebVisualEditingController::OperationTiming& timing : controller.lastOperationTimings())
            names.append(timing.phase);
        return names;
    };
    const std::unique_ptr<WebVisualEditingController> controller = makeController(true);
    controller->applyWebVisualEdit(typingMessage(*controller));
    // The list is compared in order, so it also fixes the sequence of the steps: message checks
    // and projection first, then the source, then the commit, and the reply's payload last.
    EXPECT_EQ(phases(*controller),
              (QStringList{"edit_message_validation_and_projection", "edit_source_and_selection_validation",
                           "edit_source_journal_commit", "edit_canonical_payload"}));

    // A refusal after the projection keeps what was recorded until then.
    Dictionary wrong = typingMessage(*controller);
    wrong.insert(QStringLiteral("expected"), QStringLiteral("?"));
    EXPECT_EQ(outcomeOf(*controller, wrong), "inconsistentProjection");
    // One entry, not five: the second edit starts a new list, and its wrong expected text ends it
    // before the later phases.
    EXPECT_EQ(phases(*controller), QStringList{"edit_message_validation_and_projection"});
}

} // namespace
} // namespace lumaroo
