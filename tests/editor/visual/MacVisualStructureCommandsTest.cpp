/*
 * Checks the commands that change quotes and lists in the visual editor, given by Return, Tab and
 * Backtab, by an input method, by a click on a task box and from the context menu. show() puts a
 * Markdown source into a harness, whose structureCommand holds the answer a command gets: a
 * prepared change or a thrown refusal. The harness logs requests in calls, as text such as "list
 * 1", and reported errors in errors. Tests set structureCommand before they send the input, then
 * compare the log, the text, the selection and the surface's state.
 */
#include "VisualSurfaceHarness.h"

#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "platform/localization/Localization.h"
#include "workspace/visual/MarkdownVisualEditorContentParticipant.h"
#include "workspace/visual/MarkdownVisualParticipantError.h"

#include <QAction>
#include <QApplication>
#include <QInputMethodEvent>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace lumaroo {
namespace {

using ParticipantError = MarkdownVisualParticipantError;
using ListCommandRefusal = MarkdownVisualEditorContentParticipant::ListCommandRefusal;
using ListReason = MarkdownListEditingCommand::UnsupportedReason;

// A paragraph, a list and a quote in one text, so a test picks the kind of block by where it puts
// the caret.
const QString listAndQuote = QStringLiteral("Plain text\n\n- one\n- two\n\n> quoted\n");

// Holds the harness together with counts of the two "unsupported" callbacks. The callbacks keep a
// pointer to this object, so it has to stay at one address while the surface can call them.
struct Shown {
    std::shared_ptr<VisualSurfaceHarness> harness;
    int unsupportedQuote = 0;
    int unsupportedList = 0;

    MacVisualWorkspaceTextView& view() const { return harness->view(); }
    MacVisualNativeSurface& surface() const { return harness->surface(); }
    // The caret right after the first `text` of the display.
    void caretAfter(const QString& text) const
    {
        const qsizetype at = view().rawText().indexOf(text);
        // A failed assertion leaves only this method; the test goes on with the old caret.
        ASSERT_GE(at, 0) << text.toStdString();
        view().setSelectedRange(TextRange{at + text.size(), 0});
    }
};

std::unique_ptr<Shown> show(const QString& source)
{
    auto shown = std::make_unique<Shown>();
    shown->harness = VisualSurfaceHarness::make(source);
    shown->view().show();
    shown->view().setFocus();
    QApplication::processEvents();
    shown->harness->registeredAs =
        MarkdownEditorContentBoundary::Registration{QUuid::createUuid(), QUuid::createUuid()};
    Shown* raw = shown.get();
    shown->surface().onUnsupportedQuote = [raw] { ++raw->unsupportedQuote; };
    shown->surface().onUnsupportedList = [raw] { ++raw->unsupportedList; };
    return shown;
}

// Makes an answer that refuses. The error is kept by value and a copy is thrown at each call under
// its own type, so one answer serves several commands and the matching catch clause is found.
template <typename Error>
std::function<MarkdownVisualPreparedNativeChange(const QString&, VisualStructureCommand)> refusing(Error error)
{
    return [error](const QString&, VisualStructureCommand) -> MarkdownVisualPreparedNativeChange { throw error; };
}

TEST(MacVisualStructureCommands, RefusalsReachTheRightCallbackAndLeaveTheTextAlone)
{
    struct Case {
        const char* name;
        const char* caretAfter;
        std::function<MarkdownVisualPreparedNativeChange(const QString&, VisualStructureCommand)> answer;
        int unsupportedQuote;
        int unsupportedList;
        int errors;
    };
    // Three outcomes are told apart. A change the visual editor cannot make goes to the callback
    // for the kind of block; a step that has no meaning there, such as outdenting at the top
    // level, is dropped in silence; and a changed owner is reported as an error.
    const QList<Case> cases = {
        {"list needs the source", "one", refusing(ParticipantError(ParticipantError::Case::unsupportedDisplayChange)),
         0, 1, 0},
        {"list container too large", "one", refusing(ListCommandRefusal(ListReason::containerTooLarge)), 0, 1, 0},
        {"list with mixed line endings", "one", refusing(ListCommandRefusal(ListReason::mixedLineEndings)), 0, 1, 0},
        {"no previous sibling", "one", refusing(ListCommandRefusal(ListReason::noPreviousSibling)), 0, 0, 0},
        {"already top level", "one", refusing(ListCommandRefusal(ListReason::alreadyTopLevel)), 0, 0, 0},
        {"list owner changed", "one", refusing(ParticipantError(ParticipantError::Case::ownerChanged)), 0, 0, 1},
        {"quote needs the source", "quoted",
         refusing(ParticipantError(ParticipantError::Case::unsupportedDisplayChange)), 1, 0, 0},
        {"quote owner changed", "quoted", refusing(ParticipantError(ParticipantError::Case::ownerChanged)), 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Eight cases and three keys make 24 runs, each with a new view. The answer ignores which
        // command was asked for, so all three keys meet the same refusal.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Tab, Qt::Key_Backtab}) {
            const std::unique_ptr<Shown> shown = show(listAndQuote);
            shown->harness->structureCommand = c.answer;
            shown->caretAfter(QString::fromUtf8(c.caretAfter));
            const QString before = shown->view().rawText();
            // Text and generation are both recorded, since equal text alone would not show a
            // change that was made and taken back.
            const quint64 generation = shown->view().textGeneration();
            QTest::keyClick(&shown->view(), key);
            // A single call means that a refused command does not fall back to typing a line break
            // or tab.
            EXPECT_EQ(shown->harness->calls.size(), 1) << shown->harness->calls.join(u'|').toStdString();
            EXPECT_EQ(shown->unsupportedQuote, c.unsupportedQuote);
            EXPECT_EQ(shown->unsupportedList, c.unsupportedList);
            EXPECT_EQ(shown->harness->errors.size(), c.errors);
            EXPECT_EQ(shown->view().rawText(), before);
            EXPECT_EQ(shown->view().textGeneration(), generation);
            EXPECT_EQ(shown->surface().nativeDepth(), 0);
        }
    }
}

TEST(MacVisualStructureCommands, KeysOutsideQuotesAndListsTypeOnlyTheLineBreak)
{
    const std::unique_ptr<Shown> shown = show(listAndQuote);
    shown->caretAfter(QStringLiteral("Plain"));
    const QString before = shown->view().rawText();
    // In a paragraph both keys are swallowed: they add no text and send no request to the harness.
    QTest::keyClick(&shown->view(), Qt::Key_Tab);
    QTest::keyClick(&shown->view(), Qt::Key_Backtab);
    EXPECT_EQ(shown->view().rawText(), before) << "Tab never types a tab character";
    EXPECT_TRUE(shown->harness->calls.isEmpty()) << shown->harness->calls.join(u'|').toStdString();

    // A tab an input method commits is text, typed as any other.
    QInputMethodEvent commit(QString(), {});
    commit.setCommitString(QStringLiteral("\t"));
    QApplication::sendEvent(&shown->view(), &commit);
    // The caret after "Plain" is at 5, the offset in the logged range. value(0) gives an empty
    // string when nothing was logged, so a missing call fails the check without a crash.
    EXPECT_EQ(shown->harness->calls.value(0), QStringLiteral("propose {5, 0} \t"));

    shown->harness->calls.clear();
    shown->caretAfter(QStringLiteral("text"));
    QTest::keyClick(&shown->view(), Qt::Key_Return);
    EXPECT_TRUE(shown->harness->calls.value(0).startsWith(QStringLiteral("propose ")))
        << "Return in a paragraph is typed";
    EXPECT_FALSE(shown->harness->calls.join(u'|').contains(QStringLiteral("list")));
}

TEST(MacVisualStructureCommands, ALineBreakOrTabCommittedInAListIsItsCommand)
{
    const std::unique_ptr<Shown> shown = show(listAndQuote);
    shown->harness->structureCommand = refusing(ListCommandRefusal(ListReason::invalidSelection));
    shown->caretAfter(QStringLiteral("two"));
    const QString before = shown->view().rawText();
    for (const QString& text : {QStringLiteral("\r\n"), QStringLiteral("\t")}) {
        QInputMethodEvent commit(QString(), {});
        commit.setCommitString(text);
        QApplication::sendEvent(&shown->view(), &commit);
    }
    // CR LF counts as one line break and gives one call. The number is the command: 0 for Return
    // and 1 for indent, the same as for the indentList item of the menu.
    EXPECT_EQ(shown->harness->calls, QStringList({QStringLiteral("list 0"), QStringLiteral("list 1")}));
    EXPECT_EQ(shown->view().rawText(), before) << "a refused Return inserts nothing";
}

TEST(MacVisualStructureCommands, OpenInputWaitsAndAnUnchangedDisplayOnlyMovesTheSelection)
{
    const std::unique_ptr<Shown> shown = show(listAndQuote);
    shown->harness->composes = true;
    shown->caretAfter(QStringLiteral("one"));
    QInputMethodEvent preedit(QStringLiteral("ka"), {});
    QApplication::sendEvent(&shown->view(), &preedit);
    ASSERT_TRUE(shown->view().hasMarkedText());
    const QString composing = shown->view().rawText();
    // Both commands return false and each reports an error. The log below shows that the list
    // command was refused before a plan was asked for.
    EXPECT_FALSE(shown->surface().runListCommand(VisualStructureCommand::indent));
    EXPECT_FALSE(shown->surface().runQuoteCommand(VisualStructureCommand::indent));
    EXPECT_EQ(shown->harness->errors.size(), 2);
    EXPECT_EQ(
        QString(shown->harness->errors.value(0)),
        QString::fromUtf8(
            MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::inputInProgress).what()));
    EXPECT_EQ(shown->view().rawText(), composing);
    EXPECT_FALSE(shown->harness->calls.join(u'|').contains(QStringLiteral("list")));
    QInputMethodEvent cancel(QString(), {});
    QApplication::sendEvent(&shown->view(), &cancel);

    // The participant's plan shows the same text with the caret elsewhere.
    const std::unique_ptr<Shown> plain = show(listAndQuote);
    const MarkdownVisualProjection same = plain->harness->projection();
    plain->harness->structureCommand = [same](const QString&, VisualStructureCommand) {
        return MarkdownVisualPreparedNativeChange{same, DocumentTextRange{2, 0}};
    };
    // The caret starts after "two", away from offset 2, so the move made by the command can be
    // seen.
    plain->caretAfter(QStringLiteral("two"));
    const quint64 generation = plain->view().textGeneration();
    EXPECT_TRUE(plain->surface().runListCommand(VisualStructureCommand::toggleTask));
    EXPECT_EQ(plain->view().textGeneration(), generation);
    EXPECT_EQ(plain->view().selectedRange(), (TextRange{2, 0}));
    EXPECT_FALSE(plain->surface().applyingPreparedCommand);
    EXPECT_EQ(plain->surface().nativeDepth(), 0);
}

TEST(MacVisualStructureCommands, APreparedDisplayReplacesOnlyWhatDiffers)
{
    const std::unique_ptr<Shown> shown = show(listAndQuote);
    // The source after Return: an empty item follows "one", which adds a bullet, a space and a
    // line end to the display.
    const MarkdownVisualProjection next(QStringLiteral("Plain text\n\n- one\n- \n- two\n\n> quoted\n"));
    shown->harness->structureCommand = [next](const QString&, VisualStructureCommand) {
        // If the match starts at n, the bullet is at n + 1 and its space at n + 2, so the caret
        // goes to n + 3, right before the line end of the empty item.
        return MarkdownVisualPreparedNativeChange{next,
                                                  DocumentTextRange{next.displayText.flat().indexOf(u"\n\u2022 \n") + 3, 0}};
    };
    QList<TextChange> changes;
    QObject::connect(&shown->view(), &MarkdownPlatformTextView::documentTextChanged,
                     [&](const TextChange& change) { changes.append(change); });
    shown->caretAfter(QStringLiteral("one"));
    QTest::keyClick(&shown->view(), Qt::Key_Return);
    EXPECT_EQ(shown->view().rawText(), next.displayText.flat());
    ASSERT_EQ(changes.size(), 1);
    // The three new characters fit below 6, while a rewrite of the whole display would be far
    // longer.
    EXPECT_LT(changes[0].replacement.size(), 6) << "the whole text was replaced";
    EXPECT_EQ(changes[0].origin, TextChangeOrigin::Command);
    EXPECT_EQ(shown->surface().nativeDepth(), 0);
}

TEST(MacVisualStructureCommands, AClickOnATaskBoxTogglesItAndOtherBoxesAreText)
{
    const std::unique_ptr<Shown> shown = show(QStringLiteral("Box ☐ in text\n\n- [ ] task\n"));
    shown->harness->structureCommand = refusing(ListCommandRefusal(ListReason::invalidSelection));
    const QString& text = shown->view().rawText();
    // Clicks halfway between the caret positions before and after the character, so the click
    // falls on the box itself: positions 40 and 52 give 46. The rectangles are in viewport
    // coordinates, which is why the viewport gets the click.
    const auto clickOn = [&](qsizetype index) {
        QTextCursor cursor(shown->view().document());
        cursor.setPosition(int(index));
        const QRect left = shown->view().cursorRect(cursor);
        cursor.setPosition(int(index + 1));
        const QRect right = shown->view().cursorRect(cursor);
        QTest::mouseClick(shown->view().viewport(), Qt::LeftButton, {},
                          QPoint((left.center().x() + right.center().x()) / 2, left.center().y()));
    };
    clickOn(text.indexOf(QChar(0x2610)));
    EXPECT_TRUE(shown->harness->calls.isEmpty()) << "a box in a paragraph is only text";

    // The paragraph holds the first box and the list item the last. Both show as the same
    // character, so only the place tells them apart.
    const qsizetype box = text.lastIndexOf(QChar(0x2610));
    clickOn(box);
    EXPECT_EQ(shown->harness->calls, QStringList{QStringLiteral("list 3")});
    const std::optional<MarkdownVisualProjection::Run> marker = [&]() -> std::optional<MarkdownVisualProjection::Run> {
        for (const MarkdownVisualProjection::Run& run : shown->harness->projection().runs) {
            if (run.style == MarkdownVisualProjection::RunStyle::listMarker)
                return run;
        }
        return std::nullopt;
    }();
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(shown->view().selectedRange(), (TextRange{marker->displayRange.end(), 0}))
        << "the caret waits after the marker";
}

TEST(MacVisualStructureCommands, TheContextMenuEndsWithTheSixCommandsInOrder)
{
    const std::unique_ptr<Shown> shown = show(listAndQuote);
    int links = 0;
    shown->surface().onEditOrCreateLink = [&] { ++links; };
    // Names the last seven entries, a separator and the six commands, so entries above them do not
    // matter. Object names are compared because the labels depend on the language. The max keeps
    // the start at 0 in a shorter menu.
    const auto tail = [](QMenu& menu) {
        QStringList names;
        const QList<QAction*> actions = menu.actions();
        for (qsizetype i = std::max<qsizetype>(0, actions.size() - 7); i < actions.size(); ++i)
            names.append(actions[i]->isSeparator() ? QStringLiteral("-") : actions[i]->objectName());
        return names;
    };
    const QStringList expected = {QStringLiteral("-"),
                                  QStringLiteral("indentQuote"),
                                  QStringLiteral("outdentQuote"),
                                  QStringLiteral("indentList"),
                                  QStringLiteral("outdentList"),
                                  QStringLiteral("toggleTask"),
                                  QStringLiteral("editLinkTarget")};
    std::unique_ptr<QMenu> menu(shown->view().createContextMenu());
    EXPECT_EQ(tail(*menu), expected);
    const QList<QAction*> actions = menu->actions();
    EXPECT_EQ(actions.last()->text(), localizedString(QStringLiteral("visual.link.editOrCreate")));
    for (qsizetype i = actions.size() - 6; i < actions.size(); ++i)
        EXPECT_TRUE(actions[i]->isEnabled()) << actions[i]->objectName().toStdString();

    // Each item runs its command.
    shown->harness->structureCommand = refusing(ListCommandRefusal(ListReason::invalidSelection));
    shown->caretAfter(QStringLiteral("one"));
    // All structure commands are refused, so the text stays the same from one item to the next.
    for (qsizetype i = actions.size() - 6; i < actions.size(); ++i)
        actions[i]->trigger();
    // Five items end in the log; the sixth, the link item, goes to its own callback and is counted
    // in links. The quote commands are asked for even though the caret is in the list.
    EXPECT_EQ(shown->harness->calls,
              QStringList({QStringLiteral("quote 1"), QStringLiteral("quote 2"), QStringLiteral("list 1"),
                           QStringLiteral("list 2"), QStringLiteral("list 3")}));
    EXPECT_EQ(links, 1);

    // While a composition is open the list items wait; without input the link item does too.
    shown->harness->composes = true;
    QInputMethodEvent preedit(QStringLiteral("ka"), {});
    QApplication::sendEvent(&shown->view(), &preedit);
    std::unique_ptr<QMenu> composing(shown->view().createContextMenu());
    const QList<QAction*> items = composing->actions();
    // Counted from the end, 4, 3 and 2 are indentList, outdentList and toggleTask, and last() is
    // the link item.
    EXPECT_FALSE(items[items.size() - 4]->isEnabled());
    EXPECT_FALSE(items[items.size() - 3]->isEnabled());
    EXPECT_FALSE(items[items.size() - 2]->isEnabled());
    EXPECT_TRUE(items.last()->isEnabled());
    QInputMethodEvent cancel(QString(), {});
    QApplication::sendEvent(&shown->view(), &cancel);
    // The composition is closed first, so that the link item is disabled by this flag alone.
    shown->surface().routeInputEnabled = false;
    std::unique_ptr<QMenu> off(shown->view().createContextMenu());
    EXPECT_FALSE(off->actions().last()->isEnabled());
}

} // namespace
} // namespace lumaroo
