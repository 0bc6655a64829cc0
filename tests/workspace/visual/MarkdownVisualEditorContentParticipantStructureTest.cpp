/*
 * Runs the list and quote commands through the participant and checks the source they produce. A
 * command is prepared first, which stages a formatting edit and returns the display and selection
 * to show; the test puts these into the view, and submitPendingEdit then confirms the view and
 * commits. A command that cannot be carried out throws during preparation and leaves nothing
 * staged. The last tests call the structure context directly, to see which block a display
 * position belongs to.
 */
#include "markdown/structure/MarkdownListEditingCommand.h"
#include "workspace/visual/VisualParticipantFixture.h"

#include "workspace/visual/MarkdownVisualStructureContext.h"

namespace lumaroo {
namespace {

using namespace test;
using Command = VisualStructureCommand;
using ListReason = MarkdownListEditingCommand::UnsupportedReason;

// Picks the participant method to call, since quotes and lists share one command type and the
// command alone does not say which is meant.
enum class Kind { quote, list };

// What a command threw: the participant's and the projection's errors by name, a list refusal by its reason.
std::string commandRefusal(const std::function<void()>& action)
{
    // The list refusal is caught by its own type first, because its reason would be lost in the
    // general handler. That handler has to describe the error on the spot, as the current
    // exception exists only while it is being handled. An empty result means that nothing was
    // thrown.
    try {
        action();
    } catch (const Participant::ListCommandRefusal& refusal) {
        return "list:" + std::to_string(int(refusal.reason));
    } catch (...) {
        return describe(std::current_exception());
    }
    return {};
}

// Must build the same text as commandRefusal does for a list refusal; change the two together.
std::string refused(ListReason reason)
{
    return "list:" + std::to_string(int(reason));
}

MarkdownVisualPreparedNativeChange prepare(VisualParticipantFixture& f, Kind kind, Command command)
{
    return kind == Kind::quote ? f.participant->prepareQuoteNativeChange(command)
                               : f.participant->prepareListNativeChange(command);
}

// The view shows the prepared display as the surface puts it there: the text (when it changes) first, then the
// selection.
void show(VisualParticipantFixture& f, const MarkdownVisualPreparedNativeChange& prepared)
{
    // The generation rises only when the text differs. Some commands leave the display text as it
    // is, and raising the generation for them would hide whether the participant accepts an
    // unchanged view.
    if (!(f.surface->view.displayText == QString(prepared.projection.displayText))) {
        f.surface->view.displayText = prepared.projection.displayText;
        ++f.surface->view.generation;
    }
    // Set in both cases and without a new generation, since moving the caret is not a text change.
    f.surface->view.selection = prepared.selection;
}

// Builds a projection of its own because the fixture needs the display caret when it is
// constructed, before it has a projection to ask.
qsizetype displayAt(const QString& source, qsizetype sourceOffset)
{
    return MarkdownVisualProjection(source).convertLocation(sourceOffset, false);
}

DocumentEditTransaction lastTransaction(VisualParticipantFixture& f)
{
    // As with any last element, this needs a history with at least one commit in it.
    return f.tab(f.id).editingState.session.history.undoGroups().last()->value.edits.last()->value.transaction;
}

// Checks the state between the two halves of a command as well as its result: after preparation
// the edit is pending but source and revision are unchanged, and only the submission writes the
// planned source.
TEST(MarkdownVisualEditorContentParticipantStructure, CommandsCommitOneFormattingEditAndShowThePlannedDisplay)
{
    struct Case {
        const char* name;
        Kind kind;
        Command command;
        QString source;
        // Counted in the source, markers and indentation included, and converted to the display
        // before use.
        qsizetype sourceCaret;
        QString expected;
    };
    // In "- onetwo" offset 5 lies behind the marker, the space and "one", so Return splits the
    // item into "one" and "two". In "- one\n  - two\n" the first line takes 6 characters and the
    // nested marker with its indentation 4 more, so offset 11 is one letter into "two".
    const QList<Case> cases = {
        {"Return at the end of a list item", Kind::list, Command::enter, QStringLiteral("- one\n"), 5,
         QStringLiteral("- one\n- \n")},
        {"Return in the middle of a list item", Kind::list, Command::enter, QStringLiteral("- onetwo\n"), 5,
         QStringLiteral("- one\n- two\n")},
        {"Tab on a second item", Kind::list, Command::indent, QStringLiteral("- one\n- two\n"), 9,
         QStringLiteral("- one\n  - two\n")},
        {"Shift+Tab on a nested item", Kind::list, Command::outdent, QStringLiteral("- one\n  - two\n"), 11,
         QStringLiteral("- one\n- two\n")},
        {"task click on an open task", Kind::list, Command::toggleTask, QStringLiteral("- [ ] task\n"), 6,
         QStringLiteral("- [x] task\n")},
        {"task click on a completed task", Kind::list, Command::toggleTask, QStringLiteral("- [x] task\n"), 6,
         QStringLiteral("- [ ] task\n")},
        {"Return at the end of a quote", Kind::quote, Command::enter, QStringLiteral("> quote\n"), 7,
         QStringLiteral("> quote\n> \n")},
        {"Tab in a quote", Kind::quote, Command::indent, QStringLiteral("> quote\n"), 4, QStringLiteral("> > quote\n")},
        {"Shift+Tab in a nested quote", Kind::quote, Command::outdent, QStringLiteral(">> quote\n"), 5,
         QStringLiteral("> quote\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisualParticipantFixture f(c.source, displayAt(c.source, c.sourceCaret));
        const quint64 before = f.revision();
        const MarkdownVisualPreparedNativeChange prepared = prepare(f, c.kind, c.command);
        // Nothing is committed and the view is untouched until the surface shows the prepared display.
        EXPECT_EQ(f.source(), c.source);
        EXPECT_EQ(f.revision(), before);
        ASSERT_TRUE(f.participant->pending().has_value());
        // The plan is already complete at this point: its projection holds the source that the
        // commit will write.
        EXPECT_EQ(QString(prepared.projection.source), c.expected);

        show(f, prepared);
        const MarkdownVisualSubmission submission = f.participant->submitPendingEdit(f.uptime += 1);
        EXPECT_EQ(submission.outcome, MarkdownVisualSubmission::Outcome::committed);
        EXPECT_FALSE(submission.deferredError);
        EXPECT_EQ(f.source(), c.expected);
        // Commands are recorded as formatting, which keeps them apart from typed text and input
        // method edits in the history.
        EXPECT_EQ(lastTransaction(f).origin, DocumentEditOrigin::formatting);
        EXPECT_FALSE(f.participant->pending().has_value());
        EXPECT_EQ(QString(f.participant->projection().source), c.expected);
    }
}

// List commands that do not fit the item give a list reason, while the quote commands and the
// split above a nested child give unsupportedDisplayChange. Either way the error comes from the
// preparation, before anything is staged.
TEST(MarkdownVisualEditorContentParticipantStructure, RefusalsLeaveTheDocumentAndNothingStaged)
{
    struct Case {
        const char* name;
        Kind kind;
        Command command;
        QString source;
        // Given in the display, unlike the source caret of the commands that succeed, so rows with
        // a place further down convert it themselves.
        DocumentTextRange displaySelection;
        std::string expected;
    };
    const QString twoQuotes = QStringLiteral("> one\n> two\n\nafter\n");
    const MarkdownVisualProjection quotes(twoQuotes);
    const qsizetype containerEnd = quotes.blocks.at(1).displayRange.end();
    const QList<Case> cases = {
        {"Tab on the first top-level item",
         Kind::list,
         Command::indent,
         QStringLiteral("- one\n- two\n"),
         {2, 0},
         refused(ListReason::noPreviousSibling)},
        {"Shift+Tab on a top-level item",
         Kind::list,
         Command::outdent,
         QStringLiteral("- one\n- two\n"),
         {displayAt(QStringLiteral("- one\n- two\n"), 9), 0},
         refused(ListReason::alreadyTopLevel)},
        {"task click on a plain item",
         Kind::list,
         Command::toggleTask,
         QStringLiteral("- one\n"),
         {2, 0},
         refused(ListReason::notTaskItem)},
        {"Return in a plain paragraph",
         Kind::list,
         Command::enter,
         QStringLiteral("plain\n"),
         {2, 0},
         refused(ListReason::notListItem)},
        {"Return splitting an item above its children",
         Kind::list,
         Command::enter,
         QStringLiteral("- onetwo\n  - child\n"),
         {displayAt(QStringLiteral("- onetwo\n  - child\n"), 5), 0},
         named(ParticipantCase::unsupportedDisplayChange)},
        {"Tab with part of a quote container selected",
         Kind::quote,
         Command::indent,
         twoQuotes,
         {0, 2},
         named(ParticipantCase::unsupportedDisplayChange)},
        {"Return in a quote line that is not a quote",
         Kind::quote,
         Command::enter,
         QStringLiteral("plain\n"),
         {2, 0},
         named(ParticipantCase::unsupportedDisplayChange)},
        {"Tab beyond the deepest quote",
         Kind::quote,
         Command::indent,
         QStringLiteral(">>>>>>>> deep\n"),
         {2, 0},
         named(ParticipantCase::unsupportedDisplayChange)},
    };
    // Guards the row that selects {0, 2}: it tests a partial selection only as long as the
    // container reaches beyond display offset 2.
    ASSERT_GT(containerEnd, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisualParticipantFixture f(c.source);
        f.surface->select(c.displaySelection);
        const quint64 before = f.revision();
        EXPECT_EQ(commandRefusal([&] { prepare(f, c.kind, c.command); }), c.expected);
        EXPECT_FALSE(f.participant->pending().has_value());
        EXPECT_EQ(f.source(), c.source);
        EXPECT_EQ(f.revision(), before);
    }
}

// The counterpart to the refused partial selection: once the selection covers the container to its
// end, both lines gain a level and the paragraph after it stays untouched.
TEST(MarkdownVisualEditorContentParticipantStructure, TabOverAWholeQuoteContainerIndentsEveryLine)
{
    const QString source = QStringLiteral("> one\n> two\n\nafter\n");
    const MarkdownVisualProjection projection(source);
    qsizetype end = 0;
    // Takes the end from the projection and lets the last matching block win, so the selection
    // reaches the end of the quote without a fixed number. Without a match the end would stay 0
    // and the selection would be a mere caret.
    for (const MarkdownVisualProjection::Block& block : projection.blocks) {
        if (block.kind == MarkdownVisualProjection::BlockKind::blockquote)
            end = block.displayRange.end();
    }
    VisualParticipantFixture f(source);
    f.surface->select({0, end});
    const MarkdownVisualPreparedNativeChange prepared = f.participant->prepareQuoteNativeChange(Command::indent);
    show(f, prepared);
    f.participant->submitPendingEdit(f.uptime += 1);
    EXPECT_EQ(f.source(), QStringLiteral("> > one\n> > two\n\nafter\n"));
}

// A second command is refused while the first is staged, and the first must survive that refusal
// and still commit.
TEST(MarkdownVisualEditorContentParticipantStructure, ACommandWaitsForTheStagedEditAndForTheSameDocument)
{
    // Display offset 5 is the end of the first item, so Return adds an empty item between "one"
    // and "two".
    VisualParticipantFixture f(QStringLiteral("- one\n- two\n"), 5);
    const MarkdownVisualPreparedNativeChange first = f.participant->prepareListNativeChange(Command::enter);
    EXPECT_EQ(commandRefusal([&] { f.participant->prepareListNativeChange(Command::enter); }),
              named(ParticipantCase::submissionAlreadyInProgress));
    show(f, first);
    f.participant->submitPendingEdit(f.uptime += 1);
    EXPECT_EQ(f.source(), QStringLiteral("- one\n- \n- two\n"));

    // A composition open in the view is input the command must not cut through.
    f.surface->view.hasMarkedText = true;
    // The marked text in the view is enough for the refusal; the participant was never told of a
    // composition through beginComposition.
    EXPECT_EQ(commandRefusal([&] { f.participant->prepareListNativeChange(Command::enter); }),
              named(BoundaryCase::inputInProgress));
    f.surface->view.hasMarkedText = false;
    EXPECT_FALSE(f.participant->pending().has_value());
}

// Typed edits need a view with a new generation. A command whose planned text equals the current
// one cannot get that, so the pending edit itself carries the permission to confirm without it.
TEST(MarkdownVisualEditorContentParticipantStructure, ANestingThatShowsTheSameTextCommitsWithAnUnchangedView)
{
    // Nesting an item shows the same display text: the view only moves its caret, and that view confirms the edit.
    const QString source = QStringLiteral("- one\n- two\n");
    VisualParticipantFixture f(source, displayAt(source, 9));
    const quint64 generation = f.surface->view.generation;
    const MarkdownVisualPreparedNativeChange prepared = f.participant->prepareListNativeChange(Command::indent);
    ASSERT_TRUE(f.participant->pending().has_value());
    EXPECT_TRUE(f.participant->pending()->allowsUnchangedNativeGeneration);
    show(f, prepared);
    // Makes sure that show really found the same text; otherwise the commit below would prove
    // nothing about an unchanged view.
    EXPECT_EQ(f.surface->view.generation, generation);
    EXPECT_EQ(f.participant->submitPendingEdit(f.uptime += 1).outcome, MarkdownVisualSubmission::Outcome::committed);
    EXPECT_EQ(f.source(), QStringLiteral("- one\n  - two\n"));

    // A toggled box changes the text, so only a changed view can confirm it.
    const QString task = QStringLiteral("- [ ] task\n");
    // A second fixture, so that the toggle starts from a document without earlier edits.
    VisualParticipantFixture g(task, displayAt(task, 6));
    g.participant->prepareListNativeChange(Command::toggleTask);
    ASSERT_TRUE(g.participant->pending().has_value());
    EXPECT_FALSE(g.participant->pending()->allowsUnchangedNativeGeneration);
}

// Asks about the position behind the last display character. With a final line break that position
// lies on the empty line after the block, so it belongs to neither quote nor list; without one it
// is the end of the block itself.
TEST(MarkdownVisualStructureContext, TheLastBlockOwnsTheDocumentEndOnlyWithoutAFinalLineBreak)
{
    struct Case {
        const char* name;
        QString source;
        bool quote;
        bool list;
    };
    const QList<Case> cases = {
        {"quote without final line break", QStringLiteral("> quote"), true, false},
        {"quote with final line break", QStringLiteral("> quote\n"), false, false},
        {"list without final line break", QStringLiteral("- item"), false, true},
        {"list with final line break", QStringLiteral("- item\n"), false, false},
        {"paragraph", QStringLiteral("plain"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MarkdownVisualProjection projection(c.source);
        // The count of display characters is also the offset just behind the last of them, which
        // is where a caret at the document end stands.
        const qsizetype end = projection.displayUTF16Count;
        EXPECT_EQ(MarkdownVisualStructureContext::isInQuote(projection, end), c.quote);
        EXPECT_EQ(MarkdownVisualStructureContext::isInList(projection, end), c.list);
    }
    // Inside the block, before its end, the caret belongs to it either way.
    EXPECT_TRUE(MarkdownVisualStructureContext::isInList(MarkdownVisualProjection(QStringLiteral("- item\n")), 2));
    EXPECT_TRUE(MarkdownVisualStructureContext::isInQuote(MarkdownVisualProjection(QStringLiteral("> q\n")), 0));
}

// Finds the open box by its character in the display and expects the run at that place to carry it
// in its marker text.
TEST(MarkdownVisualStructureContext, TheListMarkerRunHoldsTheTaskBox)
{
    // The plain first line gives the last check a position outside any list: display offset 1 lies
    // within "text" and must yield no marker run.
    const MarkdownVisualProjection projection(QStringLiteral("text\n- [ ] task\n"));
    const QString display = projection.displayText;
    const qsizetype box = display.indexOf(QChar(0x2610));
    // indexOf returns -1 when the box is not shown, and the lookup below needs a real position.
    ASSERT_GE(box, 0);
    const std::optional<MarkdownVisualProjection::Run> run =
        MarkdownVisualStructureContext::listMarkerRun(projection, box);
    // Two separate checks, since a run can be found and still have no marker text.
    ASSERT_TRUE(run.has_value());
    ASSERT_TRUE(run->listMarkerText.has_value());
    EXPECT_TRUE(run->listMarkerText->contains(QChar(0x2610)));
    EXPECT_FALSE(MarkdownVisualStructureContext::listMarkerRun(projection, 1).has_value());
}

} // namespace
} // namespace lumaroo
