/*
 * Drives the text view with real key, mouse, input-method, clipboard and drag events and checks
 * that each edit is put to a delegate before it reaches the document. A recording delegate notes
 * every question and report, and a view subclass supplies the selection data and the drag loop.
 * One table of input paths runs through two tests, one where the owner agrees and one where it
 * refuses. Single tests then cover marked text, exact round trips, changes made past the funnel,
 * and layout and scroll arithmetic. Setup steps must clear the delegate's records before acting,
 * since many checks count entries.
 */
#include "editor/common/MarkdownPlatformTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {

// gtest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of the
// type it prints and not in the unnamed one below.
void PrintTo(const TextRange& range, std::ostream* out)
{
    *out << "{" << range.location << ", " << range.length << "}";
}

// Both texts stand in quotes so that an empty string and trailing spaces show in a failure. The
// origin is printed as its enum number.
void PrintTo(const TextChange& change, std::ostream* out)
{
    *out << "{range {" << change.range.location << ", " << change.range.length << "}, replaced \""
         << change.replacedText.toStdString() << "\", replacement \"" << change.replacement.toStdString()
         << "\", origin " << int(change.origin) << "}";
}

namespace {

using View = MarkdownPlatformTextView;

// Records every question and report, and what the view showed at the moment it asked.
class RecordingDelegate final : public View::Delegate {
public:
    // The answer to every shouldChangeText(). forget() does not reset it, so a test that turns it
    // off and then needs edits again has to turn it back on.
    bool accepts = true;
    bool acceptsMarkedText = true;
    QList<TextChange> asked;
    // Filled in step with asked and selectionWhenAsked: entry i of all three lists belongs to the
    // same question.
    QList<QString> textWhenAsked;
    QList<TextRange> selectionWhenAsked;
    QList<TextChange> changed;
    // An empty optional is the report that the marked text went away, so a composition that is
    // typed once and then committed leaves two entries.
    QList<std::optional<View::MarkedText>> markedTexts;
    QList<TextRange> selections;
    int undos = 0;
    int redos = 0;

    // The order of questions and events, one entry each: "will", "did", "change {location, length}" and
    // "marked {location, length} over {location, length} in <text>".
    QStringList log;
    QList<TextRange> markedTextReplacing;

    // The snapshots are taken inside the question, before the answer is given. They therefore show
    // the view as it was before the change, which is how the tests tell asking first from
    // reporting afterwards.
    bool shouldChangeText(View& view, const TextChange& change) override
    {
        log.append(QStringLiteral("change {%1, %2}").arg(change.range.location).arg(change.range.length));
        asked.append(change);
        textWhenAsked.append(view.documentRawText());
        selectionWhenAsked.append(view.selectedRange());
        return accepts;
    }
    void didChangeText(View&, const TextChange& change) override { changed.append(change); }
    bool shouldSetMarkedText(View& view, const View::MarkedText& proposed, TextRange replaced) override
    {
        // For "xy" proposed over {1, 2} in "abcd" this gives "marked {1, 2} over {1, 2} in abcd";
        // the first length is that of the new text, the second that of the text it replaces. The
        // document text is filled in last, so a percent marker inside it cannot be taken for a
        // place of a later argument.
        log.append(QStringLiteral("marked {%1, %2} over {%3, %4} in %5")
                       .arg(proposed.location)
                       .arg(proposed.text.size())
                       .arg(replaced.location)
                       .arg(replaced.length)
                       .arg(view.documentRawText()));
        markedTextReplacing.append(replaced);
        return acceptsMarkedText;
    }
    void willHandleInputMethodEvent(View&, const QInputMethodEvent&) override { log.append("will"); }
    void didHandleInputMethodEvent(View&) override { log.append("did"); }
    void didChangeMarkedText(View&, const std::optional<View::MarkedText>& marked) override
    {
        markedTexts.append(marked);
    }
    void didChangeSelection(View&, TextRange selection) override { selections.append(selection); }
    // Undo and redo are always on offer here, because triggerMenuAction() insists on an enabled
    // entry and this delegate keeps no history to consult.
    bool canUndo(const View&) const override { return true; }
    bool canRedo(const View&) const override { return true; }
    void undo(View&) override { ++undos; }
    void redo(View&) override { ++redos; }

    // Drops what was recorded and sets the counters to zero, but keeps the two answers, accepts
    // and acceptsMarkedText. Call it after the set-up of a test, so that lists and counts hold
    // only what the tested action caused.
    void forget()
    {
        asked.clear();
        textWhenAsked.clear();
        selectionWhenAsked.clear();
        changed.clear();
        markedTexts.clear();
        selections.clear();
        log.clear();
        markedTextReplacing.clear();
        undos = redos = 0;
    }
};

// A view whose X11 selection and drag loop the test provides, so that the middle click and the drag run
// through real mouse events on any platform.
class TestView final : public View {
public:
    // Stands in for the X11 selection. The view keeps ownership and lends out a raw pointer below;
    // a null pointer means there is nothing to paste.
    std::unique_ptr<QMimeData> selectionData;
    std::optional<QPoint> dropPoint;               // where the drag drops inside this view
    Qt::DropAction actionOutside = Qt::MoveAction; // what a target outside takes when there is no drop point
    // Counts drag loops that were started, whether or not anything was dropped, so zero proves
    // that a press and release counted as a plain click.
    int drags = 0;

protected:
    const QMimeData* selectionClipboardMimeData() const override { return selectionData.get(); }

    // Replaces the blocking drag loop by sending the three events of a drag at once. The events
    // hold only a raw pointer to the data, which stays alive because the unique pointer lives
    // until this method returns. The returned action tells the caller what became of the text it
    // dragged.
    Qt::DropAction execDrag(std::unique_ptr<QMimeData> data, Qt::DropActions actions,
                            Qt::DropAction defaultAction) override
    {
        ++drags;
        // Without a drop point the viewport gets no event at all, and the answer is that of a
        // foreign target. With the default MoveAction the view then has to remove its own text:
        // dragging "XY" out of "abXYcd" leaves "abcd".
        if (!dropPoint)
            return actionOutside;
        // Enter, move and drop follow each other as in a real drag, so the view gets the chance to
        // accept or reject at each stage.
        QDragEnterEvent enter(*dropPoint, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &enter);
        QDragMoveEvent move(*dropPoint, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &move);
        QDropEvent drop(*dropPoint, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        // The event's constructor picks an action of its own from the offered ones and the
        // modifiers; the action the view asked for takes its place, so that a move inside the view
        // arrives as a move.
        drop.setDropAction(defaultAction);
        QApplication::sendEvent(viewport(), &drop);
        // The handler may have changed the action on the event, so it is read back after sending.
        // A drop that was not accepted must come back as IgnoreAction, or the source would believe
        // its text had been taken.
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    }
};

// Everything a refused edit has to leave alone. The view's text and the document's text are kept
// apart, so that a refusal which restores one but not the other shows up.
struct ViewState {
    QString text;
    QString documentText;
    TextRange selection;
    bool documentUndo = false;
    int documentUndoSteps = 0;

    // The defaulted comparison covers each field, so a field added here takes part in the refusal
    // tests as soon as stateOf() fills it.
    bool operator==(const ViewState&) const = default;
};

void PrintTo(const ViewState& state, std::ostream* out)
{
    *out << "\"" << state.text.toStdString() << "\" selection {" << state.selection.location << ", "
         << state.selection.length << "}";
}

// The values are matched to the fields of ViewState by position, so their order here has to follow
// the declaration.
ViewState stateOf(const View& view)
{
    return ViewState{view.rawText(), view.documentRawText(), view.selectedRange(), view.document()->isUndoRedoEnabled(),
                     view.document()->availableUndoSteps()};
}

// The middle of the caret position `position` in viewport coordinates.
QPoint pointAt(const View& view, qsizetype position)
{
    // cursorRect() answers in viewport coordinates. The point therefore fits events sent to
    // viewport(); for an event sent to the view itself the viewport's own position has to be
    // added.
    QTextCursor cursor(view.document());
    cursor.setPosition(int(position));
    return view.cursorRect(cursor).center();
}

// The layout tests reckon with line height plus spacing and not with font metrics: 26 and 8 put
// the tops of two one-line paragraphs 34 apart.
View::Typography typography(qreal lineHeight, qreal spacing, QMarginsF insets)
{
    View::Typography result;
    result.font = QFont(QStringLiteral("DejaVu Sans"), 12);
    result.lineHeight = lineHeight;
    result.paragraphSpacing = spacing;
    result.insets = insets;
    return result;
}

QString numberedLines(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines.join(u'\n');
}

class MarkdownPlatformTextViewTest : public ::testing::Test {
protected:
    // The view is sized and shown because clicks and caret rectangles need a laid-out viewport.
    // The clipboard belongs to the whole process, so it is emptied to keep one test's text from
    // reaching the next.
    void SetUp() override
    {
        view.resize(600, 400);
        view.setDelegate(&delegate);
        view.show();
        QApplication::clipboard()->clear();
    }

    // Installs the text and then drops whatever the installation reported. A failed assertion in
    // here ends only this helper, not the test that called it.
    void load(const QString& text, TextRange selection)
    {
        ASSERT_TRUE(view.setRawText(text, selection));
        delegate.forget();
    }

    // Declared before the view, so it is destroyed after it: the view's pointer to its delegate
    // stays valid until the view is gone.
    RecordingDelegate delegate;
    TestView view;
};

// ---------------------------------------------------------------------------------------------------------
// Every input path: the owner is asked first, the change is exactly what it was asked about, and a refusal
// leaves text, selection and undo state as they were.

struct InputPath {
    // Also becomes part of the gtest name, so it has to be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    QString text;
    TextRange selection;
    // One user action that asks the owner exactly once; both tests below assert that count. An
    // action that asks twice or not at all needs a test of its own.
    std::function<void(TestView&)> act;
    // The range counts UTF-16 units in the text before the action, and the replaced text is what
    // stands there. Replacing that range in text by the replacement has to give textAfter.
    TextChange expected;
    QString textAfter;
};

void PrintTo(const InputPath& path, std::ostream* out)
{
    *out << path.name;
}

// The replacement start counts from the caret, not from the start of the text: with the caret at 3
// in "abcd", start -2 and length 2 mean the range {1, 2}, that is "bc". The event goes to the view
// itself, unlike mouse events, which go to the viewport.
void sendInputMethod(View& view, const QString& preedit, const QString& commit, int replacementStart = 0,
                     int replacementLength = 0)
{
    QInputMethodEvent event(preedit, {});
    // Called even when the commit is empty, because the replacement range travels with the commit
    // string. That is how a pre-edit alone can replace text that is already there.
    event.setCommitString(commit, replacementStart, replacementLength);
    QApplication::sendEvent(&view, &event);
}

void setClipboardText(const QString& text)
{
    // The clipboard takes ownership of the data object, so it is allocated here and never deleted.
    auto* data = new QMimeData;
    data->setText(text);
    QApplication::clipboard()->setMimeData(data);
}

// Enters, moves over and drops on the view as a drag from elsewhere does; answers whether the drop was taken.
bool sendDrop(View& view, QPoint point, const QMimeData& data, Qt::DropActions actions)
{
    // The events keep a pointer to the data without owning it. They are sent synchronously, so the
    // caller's object only has to live until this function returns.
    QDragEnterEvent enter(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    QDragMoveEvent move(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    QDropEvent drop(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drop);
    // Read from the drop event alone: a view may accept the drag while it hovers and still turn
    // down the drop once the owner refuses.
    return drop.isAccepted();
}

// Offers both copy and move, so the view may choose, and drops at a caret position of the text as
// it stands before the drop.
void dropText(View& view, qsizetype position, const QString& text)
{
    QMimeData data;
    data.setText(text);
    sendDrop(view, pointAt(view, position), data, Qt::CopyAction | Qt::MoveAction);
}

// Presses on the selection, moves past the drag distance and lets the test's drag loop drop at `target`.
void dragSelection(TestView& view, std::optional<qsizetype> target)
{
    // The press lands one character into the selection: for {2, 2} in "abXYcdef" that is position
    // 3, between X and Y. Keep the selection at two characters or more, so that this point lies
    // inside it and not on its edge.
    const TextRange selection = view.selectedRange();
    const QPoint start = pointAt(view, selection.location + 1);
    // The target is a position in the text before the move and is turned into a point before the
    // press, while the layout still matches it. Target 6 in "abXYcdef" lies after the d, and the
    // moved text ends up there: "abcdXYef".
    view.dropPoint = target ? std::optional<QPoint>(pointAt(view, *target)) : std::nullopt;
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, start);
    // Five pixels beyond the platform's drag distance. A shorter way would still count as a click
    // and start no drag.
    const QPoint away = start + QPoint(QApplication::startDragDistance() + 5, 0);
    // A move event has no button of its own but lists the left one as held; that state is what
    // tells a drag from the mouse merely passing over.
    QMouseEvent move(QEvent::MouseMove, away, view.viewport()->mapToGlobal(away), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    // Ends the press, so that no button is left held in the view when the checks run.
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, away);
}

// Looks the entry up by object name, which does not change with the language of the menu.
// Triggering a disabled action does nothing, so the enabled check makes that case fail here and
// not in some later comparison. The menu is destroyed on return, after the action has run.
void triggerMenuAction(View& view, const char* name)
{
    std::unique_ptr<QMenu> menu(view.createContextMenu());
    QAction* action = menu->findChild<QAction*>(QString::fromLatin1(name));
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
}

using O = TextChangeOrigin;

// The table is built on the first call, so it is ready whenever gtest asks for it, whatever the
// order in which static objects are set up.
const QList<InputPath>& inputPaths()
{
    // A move inside the view is one change over the whole span it touches, not a deletion and an
    // insertion. Dragging {2, 2} of "abXYcdef" to 6 replaces "XYcd" at {2, 4} by "cdXY"; dragging
    // {4, 2} of "abcdXYef" back to 1 replaces "bcdXY" at {1, 5} by "XYbcd". The owner is thus
    // asked once and can never agree to half a move.
    static const QList<InputPath> paths = {
        {"TypedKey",
         "ab",
         {1, 0},
         [](TestView& v) { QTest::keyClick(&v, Qt::Key_X); },
         {{1, 0}, "", "x", O::Typing},
         "axb"},
        {"TypedKeyOverSelection",
         "abcd",
         {1, 2},
         [](TestView& v) { QTest::keyClick(&v, Qt::Key_Z); },
         {{1, 2}, "bc", "z", O::Typing},
         "azd"},
        {"TypedKeyInOverwriteMode",
         "abc",
         {1, 0},
         [](TestView& v) {
             // In overwrite mode a key at a caret takes the character after it, and the owner has
             // to be told so: X at {1, 0} in "abc" is a change over {1, 1} from "b" to "x", not an
             // insertion.
             v.setOverwriteMode(true);
             QTest::keyClick(&v, Qt::Key_X);
             v.setOverwriteMode(false);
         },
         {{1, 1}, "b", "x", O::Typing},
         "axc"},
        {"Return",
         "ab",
         {1, 0},
         [](TestView& v) { QTest::keyClick(&v, Qt::Key_Return); },
         {{1, 0}, "", "\n", O::Typing},
         "a\nb"},
        {"ShiftReturnIsAPlainLineBreak",
         "ab",
         {1, 0},
         [](TestView& v) { QTest::keyClick(&v, Qt::Key_Return, Qt::ShiftModifier); },
         {{1, 0}, "", "\n", O::Typing},
         "a\nb"},
        {"Tab",
         "ab",
         {1, 0},
         [](TestView& v) { QTest::keyClick(&v, Qt::Key_Tab); },
         {{1, 0}, "", "\t", O::Typing},
         "a\tb"},
        {"Backspace",
         "abc",
         {2, 0},
         [](TestView& v) { QTest::keyClick(&v, Qt::Key_Backspace); },
         {{1, 1}, "b", "", O::Deletion},
         "ac"},
        {"BackspaceTakesAWholeEmoji",
         QString::fromUtf8("a😀"),
         {3, 0},
         [](TestView& v) { QTest::keyClick(&v, Qt::Key_Backspace); },
         {{1, 2}, QString::fromUtf8("😀"), "", O::Deletion},
         "a"},
        {"BackspaceTakesACombiningMarkAlone",
         QString::fromUtf8("e\u0301x"),
         {2, 0},
         [](TestView& v) { QTest::keyClick(&v, Qt::Key_Backspace); },
         {{1, 1}, QString::fromUtf8("\u0301"), "", O::Deletion},
         "ex"},
        {"DeleteTakesAWholeCluster",
         QString::fromUtf8("ae\u0301x"),
         {1, 0},
         [](TestView& v) { QTest::keyClick(&v, Qt::Key_Delete); },
         {{1, 2}, QString::fromUtf8("e\u0301"), "", O::Deletion},
         "ax"},
        {"DeleteSelection",
         "abcd",
         {1, 2},
         [](TestView& v) { QTest::keyClick(&v, Qt::Key_Delete); },
         {{1, 2}, "bc", "", O::Deletion},
         "ad"},
        {"DeleteStartOfWord",
         "one two",
         {7, 0},
         [](TestView& v) { QTest::keyClick(&v, Qt::Key_Backspace, Qt::ControlModifier); },
         {{4, 3}, "two", "", O::Deletion},
         "one "},
        {"DeleteEndOfWord",
         "one two",
         {0, 0},
         [](TestView& v) { QTest::keyClick(&v, Qt::Key_Delete, Qt::ControlModifier); },
         {{0, 4}, "one ", "", O::Deletion},
         "two"},
        {"CtrlKDeletesToTheEndOfTheLine",
         "one two\nthree",
         {4, 0},
         [](TestView& v) { QTest::keyClick(&v, Qt::Key_K, Qt::ControlModifier); },
         {{4, 3}, "two", "", O::Deletion},
         "one \nthree"},
        {"CtrlKAtTheEndOfALineJoinsTheNext",
         "one\ntwo",
         {3, 0},
         [](TestView& v) { QTest::keyClick(&v, Qt::Key_K, Qt::ControlModifier); },
         {{3, 1}, "\n", "", O::Deletion},
         "onetwo"},
        {"InputMethodCommit",
         "ab",
         {1, 0},
         [](TestView& v) { sendInputMethod(v, "", QString::fromUtf8("你好")); },
         {{1, 0}, "", QString::fromUtf8("你好"), O::InputMethod},
         QString::fromUtf8("a你好b")},
        {"InputMethodCommitOverSelection",
         "abcd",
         {1, 2},
         [](TestView& v) { sendInputMethod(v, "", "X"); },
         {{1, 2}, "bc", "X", O::InputMethod},
         "aXd"},
        {"InputMethodDeleteSurrounding",
         "abcd",
         {3, 0},
         [](TestView& v) { sendInputMethod(v, "", "", -2, 2); },
         {{1, 2}, "bc", "", O::InputMethod},
         "ad"},
        {"InputMethodReplaceSurrounding",
         "abcd",
         {3, 0},
         [](TestView& v) { sendInputMethod(v, "", "Y", -1, 1); },
         {{2, 1}, "c", "Y", O::InputMethod},
         "abYd"},
        {"CompositionReplacesTheSelection",
         "abcd",
         {1, 2},
         [](TestView& v) { sendInputMethod(v, "ni", ""); },
         {{1, 2}, "bc", "", O::InputMethod},
         "ad"},
        {"PasteKey",
         "ab",
         {1, 0},
         [](TestView& v) {
             // The pair of carriage return and newline becomes one newline before the owner is
             // asked, so four pasted characters are offered as three.
             setClipboardText("P\r\nQ");
             QTest::keyClick(&v, Qt::Key_V, Qt::ControlModifier);
         },
         {{1, 0}, "", "P\nQ", O::Paste},
         "aP\nQb"},
        {"PasteShiftInsert",
         "ab",
         {0, 1},
         [](TestView& v) {
             // Qt's own plain-text conversion turns a no-break space into an ordinary one, so this
             // row fails if the paste goes through it.
             setClipboardText(QString::fromUtf8("x\u00a0y"));
             QTest::keyClick(&v, Qt::Key_Insert, Qt::ShiftModifier);
         },
         {{0, 1}, "a", QString::fromUtf8("x\u00a0y"), O::Paste},
         QString::fromUtf8("x\u00a0yb")},
        {"PasteMethod",
         "ab",
         {2, 0},
         [](TestView& v) {
             // A lone carriage return becomes a newline and the null character is dropped, so five
             // characters arrive as "c\nde". The string is put together in pieces because a
             // literal would end at the null.
             setClipboardText(QString("c\rd") + QChar(0) + "e");
             v.paste();
         },
         {{2, 0}, "", "c\nde", O::Paste},
         "abc\nde"},
        {"PasteThroughQTextEditSlot",
         "ab",
         {2, 0},
         [](TestView& v) {
             setClipboardText("!");
             // The cast calls QTextEdit's own slot, which is not virtual. A paste that arrives
             // this way still has to be asked about and carry the paste origin.
             static_cast<QTextEdit&>(v).paste();
         },
         {{2, 0}, "", "!", O::Paste},
         "ab!"},
        {"PasteMenu",
         "ab",
         {1, 0},
         [](TestView& v) {
             setClipboardText("-");
             triggerMenuAction(v, "paste");
         },
         {{1, 0}, "", "-", O::Paste},
         "a-b"},
        {"MiddleClickPastesTheSelectionWhereClicked",
         "abcd",
         {0, 0},
         [](TestView& v) {
             // The caret stands at 0 and the click falls at 3, so the result "abcSd" shows that
             // the paste follows the click and not the caret.
             v.selectionData = std::make_unique<QMimeData>();
             v.selectionData->setText("S");
             QTest::mouseClick(v.viewport(), Qt::MiddleButton, Qt::NoModifier, pointAt(v, 3));
         },
         {{3, 0}, "", "S", O::SelectionPaste},
         "abcSd"},
        {"Drop", "abcd", {0, 0}, [](TestView& v) { dropText(v, 2, "D"); }, {{2, 0}, "", "D", O::Drop}, "abDcd"},
        {"DragMoveForward",
         "abXYcdef",
         {2, 2},
         [](TestView& v) { dragSelection(v, 6); },
         {{2, 4}, "XYcd", "cdXY", O::DragMove},
         "abcdXYef"},
        {"DragMoveBackward",
         "abcdXYef",
         {4, 2},
         [](TestView& v) { dragSelection(v, 1); },
         {{1, 5}, "bcdXY", "XYbcd", O::DragMove},
         "aXYbcdef"},
        {"DragMovedOutOfTheView",
         "abXYcd",
         {2, 2},
         [](TestView& v) { dragSelection(v, std::nullopt); },
         {{2, 2}, "XY", "", O::DragMove},
         "abcd"},
        {"CutKey",
         "abcd",
         {1, 2},
         [](TestView& v) { QTest::keyClick(&v, Qt::Key_X, Qt::ControlModifier); },
         {{1, 2}, "bc", "", O::Cut},
         "ad"},
        {"CutMenu", "abcd", {0, 1}, [](TestView& v) { triggerMenuAction(v, "cut"); }, {{0, 1}, "a", "", O::Cut}, "bcd"},
        {"DeleteMenu",
         "abcd",
         {2, 2},
         [](TestView& v) { triggerMenuAction(v, "delete"); },
         {{2, 2}, "cd", "", O::Deletion},
         "ab"},
    };
    return paths;
}

// Joins the fixture with the table, so each test below runs once for every row, with a new view
// and delegate.
class InputPathTest : public MarkdownPlatformTextViewTest, public ::testing::WithParamInterface<InputPath> {};

TEST_P(InputPathTest, AsksTheOwnerFirstAndAppliesExactlyWhatItAsked)
{
    const InputPath& path = GetParam();
    load(path.text, path.selection);
    const ViewState before = stateOf(view);
    // The document already holds the change when it is announced, and the owner has not heard of it yet.
    QList<TextChange> announced;
    QObject::connect(&view, &View::documentTextChanged, [&](const TextChange& change) {
        announced.append(change);
        EXPECT_EQ(view.documentRawText(), path.textAfter);
        EXPECT_TRUE(delegate.changed.isEmpty());
    });

    path.act(view);

    // Comparing the whole list also fixes the count: a path that reached its result in two
    // document changes would fail here, even with the right text at the end.
    EXPECT_EQ(announced, QList<TextChange>{path.expected});
    // An assertion and not an expectation, because first() below must not be called on an empty
    // list.
    ASSERT_EQ(delegate.asked.size(), 1);
    EXPECT_EQ(delegate.asked.first(), path.expected);
    // Asked while nothing had changed yet.
    EXPECT_EQ(delegate.textWhenAsked.first(), before.text);
    EXPECT_EQ(delegate.selectionWhenAsked.first(), before.selection);
    ASSERT_EQ(delegate.changed.size(), 1);
    EXPECT_EQ(delegate.changed.first(), path.expected);
    EXPECT_EQ(view.rawText(), path.textAfter);
    EXPECT_EQ(view.documentRawText(), path.textAfter);
    // The document's own undo has to stay off after every path, since a second history beside the
    // owner's could bring back text the owner knows nothing of.
    EXPECT_FALSE(view.document()->isUndoRedoEnabled());
    EXPECT_EQ(view.document()->availableUndoSteps(), 0);
}

TEST_P(InputPathTest, ARefusalLeavesTextSelectionAndUndoStateUntouched)
{
    const InputPath& path = GetParam();
    load(path.text, path.selection);
    delegate.accepts = false;
    // Only the cut rows are checked against this text at the end, because the paste rows put their
    // own text on the clipboard as part of the action. A cut that wrote the clipboard before
    // asking would lose it even though the owner refused.
    setClipboardText("clipboard before");
    const ViewState before = stateOf(view);

    path.act(view);

    ASSERT_EQ(delegate.asked.size(), 1);
    EXPECT_EQ(delegate.asked.first(), path.expected);
    EXPECT_TRUE(delegate.changed.isEmpty());
    // No report at all is allowed, so moving the caret first and putting it back after the refusal
    // would fail, although the state compares equal.
    EXPECT_TRUE(delegate.selections.isEmpty());
    EXPECT_EQ(stateOf(view), before);
    EXPECT_EQ(delegate.undos + delegate.redos, 0);
    if (path.expected.origin == O::Cut) {
        EXPECT_EQ(QApplication::clipboard()->text(), "clipboard before");
    }
}

// The name generator gives each case the row's name in place of a number, so a failing path can be
// read from the test name and run alone.
INSTANTIATE_TEST_SUITE_P(MarkdownPlatformTextView, InputPathTest, ::testing::ValuesIn(inputPaths()),
                         [](const ::testing::TestParamInfo<InputPath>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------------

TEST_F(MarkdownPlatformTextViewTest, UndoAndRedoKeysAndMenuGoToTheOwnerAndTheDocumentKeepsNoUndo)
{
    load("abc", {3, 0});
    QTest::keyClick(&view, Qt::Key_D);
    ASSERT_EQ(view.rawText(), "abcd");
    EXPECT_EQ(view.document()->availableUndoSteps(), 0);

    // Every key the platform binds to undo and redo (they differ between key schemes).
    const QList<QKeySequence> undoKeys = QKeySequence::keyBindings(QKeySequence::Undo);
    const QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    ASSERT_FALSE(undoKeys.isEmpty());
    ASSERT_FALSE(redoKeys.isEmpty());
    // A platform may bind several key sequences to undo, so all of them are sent and the expected
    // count is the size of the list, not one. The menu entries then add one more each.
    for (const QKeySequence& key : undoKeys)
        QTest::keySequence(&view, key);
    for (const QKeySequence& key : redoKeys)
        QTest::keySequence(&view, key);
    EXPECT_EQ(delegate.undos, undoKeys.size());
    EXPECT_EQ(delegate.redos, redoKeys.size());
    triggerMenuAction(view, "undo");
    triggerMenuAction(view, "redo");
    EXPECT_EQ(delegate.undos, undoKeys.size() + 1);
    EXPECT_EQ(delegate.redos, redoKeys.size() + 1);
    EXPECT_EQ(delegate.asked.size(), 1); // the typed "d" only
    EXPECT_EQ(view.rawText(), "abcd");

    // QTextEdit's own undo, reached through the base class, finds nothing to undo.
    static_cast<QTextEdit&>(view).undo();
    EXPECT_EQ(view.rawText(), "abcd");
    EXPECT_EQ(view.documentRawText(), "abcd");
}

TEST_F(MarkdownPlatformTextViewTest, NonAsciiKeysAreTypedThroughTheFunnel)
{
    load("", {0, 0});
    // The emoji is two UTF-16 units and the combining mark joins the character before it. Each key
    // still has to be one question carrying its full text, so a pair must not be split nor a mark
    // be dropped.
    const QStringList keys = {QString::fromUtf8("é"),      QString::fromUtf8("中"),     QString::fromUtf8("😀"),
                              QString::fromUtf8("\u0301"), QString::fromUtf8("\u00a0"), QString::fromUtf8("ß")};
    for (const QString& key : keys)
        QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_unknown, key, Qt::NoModifier);

    EXPECT_EQ(view.rawText(), keys.join(QString()));
    EXPECT_EQ(view.documentRawText(), keys.join(QString()));
    ASSERT_EQ(delegate.asked.size(), keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i)
        EXPECT_EQ(delegate.asked[i].replacement, keys[i]);
}

TEST_F(MarkdownPlatformTextViewTest, KeysThatChangeNothingAreNotOfferedAsChanges)
{
    load("ab\ncd", {1, 0});
    QTest::keyClick(&view, Qt::Key_Right);
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    // Puts the caret at the very start after select-all; otherwise Backspace would delete the
    // whole text. Here it has nothing to remove, so the owner is not asked.
    view.setSelectedRange({0, 0});
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_TRUE(delegate.asked.isEmpty());
    EXPECT_EQ(view.rawText(), "ab\ncd");
}

TEST_F(MarkdownPlatformTextViewTest, CopyKeepsTheExactText)
{
    // Seven UTF-16 units, among them the two that Qt's plain-text conversion changes: the no-break
    // space would become a space and U+2028 a newline.
    load(QString::fromUtf8("a\u00a0b\u2028c\nd"), {0, 7});
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("a\u00a0b\u2028c\nd"));
    EXPECT_TRUE(delegate.asked.isEmpty());
}

TEST_F(MarkdownPlatformTextViewTest, MiddleClickUsesThePlatformSelectionWhereThereIsOne)
{
    QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard->supportsSelection())
        GTEST_SKIP() << "this platform has no X11 selection; the middle-click path is covered through the view's "
                        "selection source in InputPathTest";
    // A plain view, because TestView answers with its own selection data and never looks at the
    // platform's.
    View plain;
    RecordingDelegate recorder;
    plain.setDelegate(&recorder);
    plain.resize(400, 200);
    plain.show();
    ASSERT_TRUE(plain.setRawText("abcd"));
    clipboard->setText("S", QClipboard::Selection);
    QTest::mouseClick(plain.viewport(), Qt::MiddleButton, Qt::NoModifier, pointAt(plain, 2));
    ASSERT_EQ(recorder.asked.size(), 1);
    EXPECT_EQ(recorder.asked.first().origin, O::SelectionPaste);
    EXPECT_EQ(plain.rawText(), "abScd");
}

TEST_F(MarkdownPlatformTextViewTest, MiddleClickEntryPastesTheSelectionAtAPosition)
{
    load("abcd", {0, 0});
    view.selectionData = std::make_unique<QMimeData>();
    view.selectionData->setText("S");
    // The text has four characters, so 9 is out of range while 4, the end of the text, is a valid
    // place that appends. Once the selection holds no data, the call changes nothing and says so.
    EXPECT_EQ(view.pasteSelectionAt(9), View::ChangeOutcome::OutOfRange);
    EXPECT_EQ(view.pasteSelectionAt(4), View::ChangeOutcome::Applied);
    EXPECT_EQ(view.rawText(), "abcdS");
    view.selectionData.reset();
    EXPECT_EQ(view.pasteSelectionAt(0), View::ChangeOutcome::Unchanged);
}

TEST_F(MarkdownPlatformTextViewTest, ADropOnTheDraggedTextItselfChangesNothing)
{
    load("abXYZcd", {2, 3});
    // The target 3 lies within the dragged range {2, 3}, so the text would land where it already
    // is. The drag count shows that a drag really ran and that the owner was not asked about an
    // empty change.
    dragSelection(view, 3);
    EXPECT_EQ(view.drags, 1);
    EXPECT_TRUE(delegate.asked.isEmpty());
    EXPECT_EQ(view.rawText(), "abXYZcd");
}

TEST_F(MarkdownPlatformTextViewTest, AClickOnTheSelectionWithoutDraggingPlacesTheCaret)
{
    load("abcdef", {1, 4});
    // A press on selected text may be the start of a drag, so the selection has to survive it.
    // Released without a move, it ends as a click and leaves the caret at 3.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, pointAt(view, 3));
    EXPECT_EQ(view.drags, 0);
    EXPECT_EQ(view.selectedRange(), (TextRange{3, 0}));
    EXPECT_TRUE(delegate.asked.isEmpty());
}

TEST_F(MarkdownPlatformTextViewTest, ADropWithoutTextIsNotTaken)
{
    load("abcd", {0, 0});
    QMimeData data;
    // The data carries only a file address. It must not end up in the document as typed text, and
    // the source has to learn that nothing was taken.
    data.setUrls({QUrl::fromLocalFile("/tmp/picture.png")});
    EXPECT_FALSE(sendDrop(view, pointAt(view, 2), data, Qt::CopyAction));
    EXPECT_TRUE(delegate.asked.isEmpty());
    EXPECT_EQ(view.rawText(), "abcd");
}

TEST_F(MarkdownPlatformTextViewTest, ARefusedDropIsNotAcceptedSoTheSourceKeepsItsText)
{
    load("abcd", {0, 0});
    delegate.accepts = false;
    QMimeData data;
    data.setText("moved");
    // The source of a move deletes its text once the drop is accepted, so an accepted but refused
    // drop would lose it on both sides. The single question shows that the owner's refusal was the
    // reason, not missing text.
    EXPECT_FALSE(sendDrop(view, pointAt(view, 2), data, Qt::MoveAction));
    EXPECT_EQ(delegate.asked.size(), 1);
    EXPECT_EQ(view.rawText(), "abcd");
}

// ---------------------------------------------------------------------------------------------------------
// Marked text

TEST_F(MarkdownPlatformTextViewTest, MarkedTextStaysOutOfTheDocumentAndIsReported)
{
    load("ab", {1, 0});
    sendInputMethod(view, "ni", "");
    ASSERT_TRUE(view.hasMarkedText());
    EXPECT_EQ(*view.markedText(), (View::MarkedText{1, "ni"}));
    // The pre-edit is shown by the layout only. Neither text may contain it, and the owner is
    // asked about a change only when the commit arrives.
    EXPECT_EQ(view.rawText(), "ab");
    EXPECT_EQ(view.documentRawText(), "ab");
    EXPECT_TRUE(delegate.asked.isEmpty());
    EXPECT_TRUE(delegate.changed.isEmpty());

    sendInputMethod(view, "nih", "");
    EXPECT_EQ(*view.markedText(), (View::MarkedText{1, "nih"}));

    sendInputMethod(view, "", QString::fromUtf8("你"));
    EXPECT_FALSE(view.hasMarkedText());
    EXPECT_EQ(view.rawText(), QString::fromUtf8("a你b"));
    // The caret stood at 1 and the committed character is one UTF-16 unit long, so it ends at 2,
    // whatever the length of the pre-edit was.
    EXPECT_EQ(view.selectedRange(), (TextRange{2, 0}));
    ASSERT_EQ(delegate.asked.size(), 1);
    EXPECT_EQ(delegate.asked.first().origin, O::InputMethod);

    ASSERT_EQ(delegate.markedTexts.size(), 3);
    EXPECT_EQ(delegate.markedTexts[0], (View::MarkedText{1, "ni"}));
    EXPECT_EQ(delegate.markedTexts[1], (View::MarkedText{1, "nih"}));
    EXPECT_EQ(delegate.markedTexts[2], std::nullopt);
    // The pre-edit left no trace in the layout.
    EXPECT_TRUE(view.document()->findBlock(1).layout()->preeditAreaText().isEmpty());
}

TEST_F(MarkdownPlatformTextViewTest, TheOwnerHearsOfACommittedCompositionWithNoMarkedTextLeft)
{
    struct Probe final : View::Delegate {
        QList<bool> markedDuringChange;
        bool shouldChangeText(View&, const TextChange&) override { return true; }
        // Looks at the marked text from within the report. It has to be gone by then, or an owner
        // that reads the view here would see the composition beside the text it turned into.
        void didChangeText(View& changed, const TextChange&) override { markedDuringChange << changed.hasMarkedText(); }
    } probe;
    view.setDelegate(&probe);
    ASSERT_TRUE(view.setRawText("ab", {1, 0}));
    sendInputMethod(view, "ni", "");
    sendInputMethod(view, "", QString::fromUtf8("你"));
    EXPECT_EQ(probe.markedDuringChange, QList<bool>{false});
    // The probe is a local object, so the fixture's delegate is put back before the probe goes out
    // of scope.
    view.setDelegate(&delegate);
}

TEST_F(MarkdownPlatformTextViewTest, ACommitThatStartsANewLineLeavesNoPreeditBehind)
{
    load("ab", {1, 0});
    sendInputMethod(view, "x", "");
    sendInputMethod(view, "", "x\n");
    EXPECT_EQ(view.rawText(), "ax\nb");
    EXPECT_FALSE(view.hasMarkedText());
    // The newline splits the block that carried the pre-edit, so every block is looked at: a
    // leftover could sit in either half.
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        EXPECT_TRUE(block.layout()->preeditAreaText().isEmpty());
}

TEST_F(MarkdownPlatformTextViewTest, ARefusedCommitEndsTheCompositionWithoutText)
{
    load("ab", {1, 0});
    sendInputMethod(view, "ni", "");
    // Turned off only after the composition has started, so the refusal meets the commit. The
    // composition still has to end, with the caret back at 1 and nothing inserted.
    delegate.accepts = false;
    sendInputMethod(view, "", QString::fromUtf8("你"));
    EXPECT_EQ(view.rawText(), "ab");
    EXPECT_EQ(view.documentRawText(), "ab");
    EXPECT_EQ(view.selectedRange(), (TextRange{1, 0}));
    EXPECT_FALSE(view.hasMarkedText());
}

TEST_F(MarkdownPlatformTextViewTest, TheOwnerMayKeepACompositionFromShowing)
{
    load("ab", {1, 0});
    // This answer concerns showing the composition, not changing the text. As nothing was ever
    // shown, there is no report of it going away either.
    delegate.acceptsMarkedText = false;
    sendInputMethod(view, "ni", "");
    EXPECT_FALSE(view.hasMarkedText());
    EXPECT_TRUE(delegate.markedTexts.isEmpty());
}

// The owner hears of a composition before the text it replaces goes away, and of each input-method event's
// start and end around everything the event changes.
TEST_F(MarkdownPlatformTextViewTest, APreeditReplacingTextIsAskedForBeforeTheTextIsRemoved)
{
    // Each case runs twice, first agreed to and then refused. For the second case the caret is at
    // 2, so start -1 and length 1 mean {1, 1}, the "b": the log has to show the marked-text
    // question while "abcd" is still whole, and only then the change.
    struct Case {
        const char* name;
        TextRange selection;
        int replacementStart;
        int replacementLength;
        QStringList log;
        QString textAfter;
        View::MarkedText marked;
    };
    const QList<Case> cases = {
        {"over a selection",
         {1, 2},
         0,
         0,
         {"will", "marked {1, 2} over {1, 2} in abcd", "change {1, 2}", "did"},
         "ad",
         {1, "xy"}},
        {"over the input method's replacement range",
         {2, 0},
         -1,
         1,
         {"will", "marked {1, 2} over {1, 1} in abcd", "change {1, 1}", "did"},
         "acd",
         {1, "xy"}},
        {"at a caret", {2, 0}, 0, 0, {"will", "marked {2, 2} over {2, 0} in abcd", "did"}, "abcd", {2, "xy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load("abcd", c.selection);
        delegate.forget();
        sendInputMethod(view, "xy", "", c.replacementStart, c.replacementLength);
        EXPECT_EQ(delegate.log, c.log);
        EXPECT_EQ(view.rawText(), c.textAfter);
        EXPECT_EQ(view.markedText(), c.marked);

        // Refused, the composition does not start and the text it would replace stays.
        sendInputMethod(view, "", "");
        // The empty event just above ends the composition of the agreed run; loading the text
        // again then gives the refused run the same start.
        load("abcd", c.selection);
        delegate.forget();
        delegate.acceptsMarkedText = false;
        sendInputMethod(view, "xy", "", c.replacementStart, c.replacementLength);
        // Has to be turned on by hand, since forget() leaves the answers alone and the next case
        // begins with an agreed run.
        delegate.acceptsMarkedText = true;
        EXPECT_TRUE(delegate.asked.isEmpty());
        EXPECT_EQ(view.rawText(), "abcd");
        EXPECT_EQ(view.selectedRange(), c.selection);
        EXPECT_FALSE(view.hasMarkedText());
    }
}

TEST_F(MarkdownPlatformTextViewTest, ACommitAndANewPreeditInOneEventAreOneEventForTheOwner)
{
    load("ab", {1, 0});
    sendInputMethod(view, "g", "");
    delegate.forget();
    sendInputMethod(view, "n", "x");
    // The commit comes first: "x" goes in at 1 and makes "axb" with the caret at 2, and only there
    // does the new pre-edit "n" begin. One pair of "will" and "did" encloses both, so an owner can
    // treat the event as a single step.
    EXPECT_EQ(delegate.log, (QStringList{"will", "change {1, 0}", "marked {2, 1} over {2, 0} in axb", "did"}));
    // The pre-edit was reported gone before the commit was asked for.
    ASSERT_EQ(delegate.markedTexts.size(), 2);
    EXPECT_EQ(delegate.markedTexts[0], std::nullopt);
    EXPECT_EQ(delegate.markedTexts[1], (View::MarkedText{2, "n"}));
}

// Keys, Return and input-method commits pass through one overridable step before the funnel; deletions do not.
TEST_F(MarkdownPlatformTextViewTest, TypedAndCommittedTextPassesThroughTheTypedTextStep)
{
    struct Typed {
        TextRange range;
        QString text;
        TextChangeOrigin origin;
        std::optional<TextRange> selectionAfter;
    };
    // Records what reaches the typed-text step and then hands on a changed text. The upper-case
    // letters in the result prove that the override decides what goes into the funnel, and is not
    // merely told.
    class RuledView final : public View {
    public:
        QList<Typed> typed;

    protected:
        ChangeOutcome insertTypedText(TextRange range, const QString& text, TextChangeOrigin origin,
                                      std::optional<TextRange> selectionAfter) override
        {
            typed.append({range, text, origin, selectionAfter});
            // A rule of this editor: every typed string is shouted.
            return insertTypedTextPlainly(range, text.toUpper(), origin, selectionAfter);
        }
    };
    RuledView ruled;
    ruled.resize(400, 300);
    ruled.setDelegate(&delegate);
    ruled.show();
    ASSERT_TRUE(ruled.setRawText("abcd", {1, 0}));

    QTest::keyClick(&ruled, Qt::Key_X);
    QTest::keyClick(&ruled, Qt::Key_Return);
    QTest::keyClick(&ruled, Qt::Key_Backspace);
    sendInputMethod(ruled, "", "y");
    ruled.setSelectedRange({0, 2});
    sendInputMethod(ruled, "", "z");

    // Five inputs but four entries, because Backspace does not pass through this step.
    ASSERT_EQ(ruled.typed.size(), 4);
    EXPECT_EQ(ruled.typed[0].range, (TextRange{1, 0}));
    EXPECT_EQ(ruled.typed[0].text, "x");
    EXPECT_EQ(ruled.typed[0].origin, O::Typing);
    EXPECT_EQ(ruled.typed[1].text, "\n");
    EXPECT_EQ(ruled.typed[1].origin, O::Typing);
    // "abcd" with X at 1 becomes "aXbcd"; Return and Backspace cancel out and leave the caret at
    // 2, where the commit goes in. The caret wanted after one character is 3.
    EXPECT_EQ(ruled.typed[2].range, (TextRange{2, 0}));
    EXPECT_EQ(ruled.typed[2].origin, O::InputMethod);
    EXPECT_EQ(ruled.typed[2].selectionAfter, (TextRange{3, 0}));
    // A commit over a selection replaces it in one change.
    EXPECT_EQ(ruled.typed[3].range, (TextRange{0, 2}));
    EXPECT_EQ(ruled.typed[3].text, "z");
    EXPECT_EQ(ruled.rawText(), "ZYbcd");
    ruled.setDelegate(nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Exact text

TEST_F(MarkdownPlatformTextViewTest, TextsRoundTripExactly)
{
    // Characters that Qt's plain-text conversion changes or that span several UTF-16 units,
    // besides empty text and bare newlines. The null character is joined on separately because a
    // literal would end there.
    const QStringList texts = {
        QString(),
        "\n",
        "\n\n\n",
        "line\n",
        QString::fromUtf8("no-break\u00a0space and\u00a0\u00a0two"),
        QString::fromUtf8("line\u2028separator\u2028\u2028twice"),
        QString::fromUtf8("emoji 😀👩‍👩‍👧 flags 🇯🇵 skin 👍🏽"),
        QString::fromUtf8("中文，日本語のテキスト、한국어"),
        QString::fromUtf8("combining e\u0301 a\u0308\u0323 and zero\u200bwidth\u200djoiner"),
        QString::fromUtf8("tabs\tand\ttrailing spaces   \n  indented\n"),
        QString::fromUtf8("object\ufffcreplacement and bom\ufeff"),
        QString("nul") + QChar(0) + "inside",
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_TRUE(view.setRawText(text));
        EXPECT_EQ(view.rawText(), text);
        EXPECT_EQ(view.documentRawText(), text);
        EXPECT_TRUE(View::unrepresentableCharacterOffsets(text).isEmpty());

        // The same text typed through the funnel into an empty view.
        ASSERT_TRUE(view.setRawText(QString()));
        // The same text takes the second way in, through the funnel. Inserting an empty text into
        // an empty view is no change, so that one case answers Unchanged.
        EXPECT_EQ(view.replaceText({0, 0}, text, O::Command),
                  text.isEmpty() ? View::ChangeOutcome::Unchanged : View::ChangeOutcome::Applied);
        EXPECT_EQ(view.documentRawText(), text);
    }
}

TEST_F(MarkdownPlatformTextViewTest, TextsWithCharactersQtWouldTurnIntoParagraphBreaksAreRefused)
{
    load("kept", {0, 0});
    // The offsets count UTF-16 units. In "crlf\r\nand cr\r" the carriage returns stand at 4 and
    // 12, and the newline at 5 is not listed because it can be held. U+FDD0 and U+FDD1 are among
    // them because Qt's text documents use them to mark the start and end of a frame.
    struct Case {
        QString text;
        QList<qsizetype> offsets;
    };
    const QList<Case> cases = {
        {QString::fromUtf8("a\u2029b"), {1}},
        {QString::fromUtf8("\ufdd0x\ufdd1"), {0, 2}},
        {"crlf\r\nand cr\r", {4, 12}},
    };
    QSignalSpy refusals(&view, &View::unrepresentableInputRefused);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(View::unrepresentableCharacterOffsets(c.text), c.offsets);
        EXPECT_FALSE(view.setRawText(c.text));
        EXPECT_FALSE(view.installReplacement({0, 0}, c.text));
        EXPECT_EQ(view.replaceText({0, 0}, c.text, O::Command), View::ChangeOutcome::Unrepresentable);
        EXPECT_EQ(view.rawText(), "kept");
        EXPECT_EQ(view.documentRawText(), "kept");
    }
    // Three calls are refused for each case but only one signal is counted, so the number equals
    // that of the cases. The owner is not asked, since its consent could not make such a text fit.
    EXPECT_EQ(refusals.size(), cases.size());
    EXPECT_TRUE(delegate.asked.isEmpty());

    // Pasted text has its line endings made plain; a paragraph separator cannot be, and is refused.
    setClipboardText(QString::fromUtf8("para\u2029graph"));
    view.paste();
    EXPECT_EQ(view.rawText(), "kept");
    EXPECT_EQ(refusals.size(), cases.size() + 1);
}

TEST_F(MarkdownPlatformTextViewTest, ChangesThatBypassTheFunnelAreReportedAsUnfunnelled)
{
    load("abc", {3, 0});
    QSignalSpy announced(&view, &View::documentTextChanged);
    auto& base = static_cast<QTextEdit&>(view);
    // The base-class method goes around the funnel, so nobody can be asked. The view can only
    // report the change once it has happened, and the origin tells the owner that it had no say.
    base.insertPlainText("de");
    EXPECT_EQ(announced.size(), 1);
    ASSERT_EQ(delegate.changed.size(), 1);
    EXPECT_EQ(delegate.changed.first(), (TextChange{{3, 0}, "", "de", O::Unfunnelled}));
    EXPECT_EQ(view.rawText(), "abcde");

    QTextCursor cursor(view.document());
    cursor.setPosition(1);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    base.setTextCursor(cursor);
    base.cut();
    ASSERT_EQ(delegate.changed.size(), 2);
    EXPECT_EQ(delegate.changed.last(), (TextChange{{1, 3}, "bcd", "", O::Unfunnelled}));
    EXPECT_EQ(view.rawText(), "ae");
    EXPECT_TRUE(delegate.asked.isEmpty());
}

TEST_F(MarkdownPlatformTextViewTest, QTextEditsSetPlainTextIsReportedAndKeepsTheLook)
{
    view.setTypography(typography(20, 5, QMarginsF(10, 30, 10, 30)));
    load("old", {0, 0});
    static_cast<QTextEdit&>(view).setPlainText("new\ntext");
    // QTextEdit clears and then inserts; the reports, applied in turn, lead from the old text to the new.
    ASSERT_FALSE(delegate.changed.isEmpty());
    QString replayed = "old";
    // Each report has to fit the text left by the one before it: the replaced text is checked
    // against the replay before the replacement goes in. An owner that follows the reports in this
    // way ends with the same text as the view.
    for (const TextChange& change : delegate.changed) {
        EXPECT_EQ(change.origin, O::Unfunnelled);
        EXPECT_EQ(replayed.mid(change.range.location, change.range.length), change.replacedText);
        replayed.replace(change.range.location, change.range.length, change.replacement);
    }
    EXPECT_EQ(replayed, "new\ntext");
    EXPECT_EQ(view.rawText(), "new\ntext");
    // The top inset of 30 and one step of 20 + 5 put the second block at 55, so the blocks made by
    // setPlainText() have the view's line height and spacing.
    EXPECT_EQ(view.blockBoundingRect(1).top(), 30 + 25);
    EXPECT_EQ(view.document()->availableUndoSteps(), 0);
}

TEST_F(MarkdownPlatformTextViewTest, OwnerInstallsAreAnnouncedAsDocumentChangesWithoutAskingTheOwner)
{
    load("abc", {0, 0});
    QSignalSpy announced(&view, &View::documentTextChanged);
    ASSERT_TRUE(view.installReplacement({1, 1}, "XY"));
    ASSERT_TRUE(view.setRawText("new"));
    ASSERT_EQ(announced.size(), 2);
    EXPECT_EQ(announced.at(0).at(0).value<TextChange>(), (TextChange{{1, 1}, "b", "XY", O::Command}));
    // Installing a whole text is announced as one replacement from the first to the last
    // character: the four of "aXYc", as the installation before left it, by "new".
    EXPECT_EQ(announced.at(1).at(0).value<TextChange>(), (TextChange{{0, 4}, "aXYc", "new", O::Command}));
    EXPECT_TRUE(delegate.asked.isEmpty());
}

TEST_F(MarkdownPlatformTextViewTest, FormatChangesAreNotReportedAsTextChanges)
{
    load("abc\ndef", {0, 0});
    QSignalSpy announced(&view, &View::documentTextChanged);
    QTextCursor cursor(view.document());
    cursor.setPosition(1);
    // The range from 1 to 6 crosses the newline at 3, so blocks on both sides are reformatted.
    // QTextDocument signals a contents change for formatting too, and the view has to tell that
    // apart from a change of text.
    cursor.setPosition(6, QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.mergeCharFormat(bold);
    QTextBlockFormat indented;
    indented.setIndent(2);
    cursor.mergeBlockFormat(indented);
    view.setTypography(typography(30, 4, QMarginsF(5, 5, 5, 5)));
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_TRUE(delegate.changed.isEmpty());
    EXPECT_EQ(view.rawText(), "abc\ndef");
}

TEST_F(MarkdownPlatformTextViewTest, AnOwnerThatChangesTheTextWhileAskedRefusesTheStaleChange)
{
    struct Reentrant final : View::Delegate {
        bool shouldChangeText(View& view, const TextChange&) override
        {
            view.installReplacement({0, 0}, "owner ");
            return true;
        }
        void didChangeText(View&, const TextChange&) override { ++changes; }
        int changes = 0;
    } owner;
    view.setDelegate(&owner);
    ASSERT_TRUE(view.setRawText("text", {4, 0}));
    // The delegate says yes, but it has inserted "owner " in the meantime, so position 4 no longer
    // means the end of the text. Applied as asked, the change would give "owne!r text"; it
    // therefore counts as refused and is not reported.
    EXPECT_EQ(view.replaceText({4, 0}, "!", O::Command), View::ChangeOutcome::RefusedByOwner);
    EXPECT_EQ(view.rawText(), "owner text");
    EXPECT_EQ(owner.changes, 0);
}

TEST_F(MarkdownPlatformTextViewTest, AReadOnlyViewTakesNoInput)
{
    load("abc", {1, 0});
    view.setReadOnly(true);
    QTest::keyClick(&view, Qt::Key_X);
    QTest::keyClick(&view, Qt::Key_Backspace);
    sendInputMethod(view, "", "y");
    // Being read-only holds for the owner's own replaceText() as well as for keys and input
    // methods, and it is decided before anyone is asked.
    EXPECT_EQ(view.replaceText({0, 0}, "z", O::Command), View::ChangeOutcome::NotEditable);
    EXPECT_TRUE(delegate.asked.isEmpty());
    EXPECT_EQ(view.rawText(), "abc");
}

TEST_F(MarkdownPlatformTextViewTest, SelectionChangesAreReportedOnceAndAfterTheTextChange)
{
    load("abc", {0, 0});
    QTest::keyClick(&view, Qt::Key_Right);
    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_EQ(delegate.selections.size(), 2);
    EXPECT_EQ(delegate.selections[0], (TextRange{1, 0}));
    EXPECT_EQ(delegate.selections[1], (TextRange{1, 1}));

    struct Order final : View::Delegate {
        QStringList events;
        bool shouldChangeText(View&, const TextChange&) override { return true; }
        void didChangeText(View&, const TextChange&) override { events << "text"; }
        void didChangeSelection(View&, TextRange) override { events << "selection"; }
    } order;
    view.setDelegate(&order);
    QTest::keyClick(&view, Qt::Key_Q);
    // The Q replaces the selected "b" and puts the caret at 2. The text report has to come first,
    // since the new selection only makes sense to an owner that already has the new text.
    EXPECT_EQ(order.events, (QStringList{"text", "selection"}));
    EXPECT_EQ(view.selectedRange(), (TextRange{2, 0}));
}

// ---------------------------------------------------------------------------------------------------------
// Typography, layout and scrolling

TEST_F(MarkdownPlatformTextViewTest, LengthsAreKeptInUnitsOfASixtyFourthOfAPixel)
{
    // Rounded to the nearest sixty-fourth: 26.3 * 64 = 1683.2 becomes 1683 and gives 26.296875,
    // while 8.2 * 64 = 524.8 becomes 525 and gives 8.203125. Sums of such values are exact in a
    // double, which lets the layout tests compare with equality.
    view.setTypography(typography(26.3, 8.2, QMarginsF(24.01, 56, 24.01, 96.5)));
    EXPECT_EQ(view.typography().lineHeight, 26.296875);
    EXPECT_EQ(view.typography().paragraphSpacing, 8.203125);
    EXPECT_EQ(view.typography().insets, QMarginsF(24.015625, 56, 24.015625, 96.5));
}

TEST_F(MarkdownPlatformTextViewTest, AnInsetChangeMovesTheTextWithoutReformattingBlocks)
{
    view.setTypography(typography(26, 8, QMarginsF(24, 56, 24, 56)));
    load(numberedLines(50), {0, 0});
    // A block format set by hand survives an inset change: only the frame moved.
    QTextCursor cursor(view.document()->findBlockByNumber(3));
    QTextBlockFormat marked = cursor.blockFormat();
    // Works as a tracer: formatting the block afresh would wipe the property, so finding the 7
    // later proves that the block was left alone.
    marked.setProperty(QTextFormat::UserProperty, 7);
    cursor.setBlockFormat(marked);

    view.setTextInsets(QMarginsF(100, 96, 100, 96));
    EXPECT_EQ(view.typography().insets, QMarginsF(100, 96, 100, 96));
    EXPECT_EQ(view.document()->findBlockByNumber(3).blockFormat().property(QTextFormat::UserProperty).toInt(), 7);
    EXPECT_EQ(view.blockBoundingRect(0).top(), 96);
    // The left inset is shared between the viewport's margin and the block's place inside the
    // viewport, so only the sum of the two can be compared with it.
    EXPECT_EQ(view.viewportMargins().left() + view.blockBoundingRect(0).left(), 100);
    EXPECT_EQ(view.blockBoundingRect(1).top(), 96 + 34);

    // setTypography with only new insets takes the same path.
    view.setTypography(typography(26, 8, QMarginsF(30, 60, 30, 60)));
    EXPECT_EQ(view.document()->findBlockByNumber(3).blockFormat().property(QTextFormat::UserProperty).toInt(), 7);
    EXPECT_EQ(view.blockBoundingRect(0).top(), 60);
}

TEST_F(MarkdownPlatformTextViewTest, ClicksAndTheWheelInTheSideInsetsActOnTheText)
{
    view.setTypography(typography(26, 8, QMarginsF(80, 20, 80, 20)));
    load(numberedLines(200), {0, 0});
    // Makes sure that x = 10 really falls beside the viewport, in the inset, so the click and the
    // wheel below reach the view itself.
    ASSERT_GT(view.viewport()->x(), 60);
    // A click left of the column puts the caret at the start of the line beside it.
    const int lineY = view.viewport()->y() + int(view.blockBoundingRect(3).center().y());
    // Sent to the view and not to its viewport, which is why the viewport's y was added to the
    // line's height.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(10, lineY));
    EXPECT_EQ(view.selectedRange(), (TextRange{view.document()->findBlockByNumber(3).position(), 0}));
    QWheelEvent wheel(QPointF(10, 50), view.mapToGlobal(QPointF(10, 50)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    EXPECT_GT(view.verticalScrollOffset(), 0);
}

TEST_F(MarkdownPlatformTextViewTest, TheCaretWidthSurvivesInstallingNewText)
{
    view.setCaretWidth(0);
    load("first", {0, 0});
    EXPECT_EQ(view.cursorWidth(), 0);
    // The second load replaces a text that is already there, so the width has to outlast each
    // installation and not only the first.
    load("second", {0, 0});
    EXPECT_EQ(view.cursorWidth(), 0);
}

TEST_F(MarkdownPlatformTextViewTest, BlockTopsEqualTheComputedSumForThousandsOfBlocks)
{
    const View::Typography look = typography(26.3, 8.2, QMarginsF(24, 56, 24, 96));
    view.setTypography(look);
    const int blocks = 3000;
    load(numberedLines(blocks), {0, 0});
    // Read back from the view, which has rounded the lengths: 26.296875 + 8.203125 makes a step of
    // exactly 34.5, so block 2999 starts at 56 + 2999 * 34.5 = 103521.5. The unrounded 26.3 and
    // 8.2 would not match.
    const qreal top = view.typography().insets.top();
    const qreal step = view.typography().lineHeight + view.typography().paragraphSpacing;

    for (int i = 0; i < blocks; ++i) {
        const QRectF rect = view.blockBoundingRect(i);
        ASSERT_EQ(rect.top(), top + i * step) << "block " << i;
        ASSERT_EQ(rect.height(), step) << "block " << i;
    }
    EXPECT_EQ(view.blockBoundingRectAt(view.textLength()).bottom(), top + blocks * step);
    EXPECT_EQ(view.viewportMargins().left() + view.blockBoundingRect(0).left(), 24);

    // Typing a line break, pasting lines and installing new text keep the look on every block.
    QTextCursor cursor(view.document());
    view.setSelectedRange({view.document()->findBlockByNumber(10).position() + 2, 0});
    QTest::keyClick(&view, Qt::Key_Return);
    setClipboardText("pasted\none\ntwo");
    view.paste();
    // Return splits one block and adds one; the three pasted lines add two more, because the first
    // of them continues the block with the caret. The loop below then finds the same step across
    // old and new blocks.
    EXPECT_EQ(view.document()->blockCount(), blocks + 3);
    for (int i = 0; i < blocks + 3; ++i)
        ASSERT_EQ(view.blockBoundingRect(i).top(), top + i * step) << "block " << i;
}

TEST_F(MarkdownPlatformTextViewTest, AWrappedParagraphIsItsLinesTimesTheLineHeight)
{
    view.setTypography(typography(20, 6, QMarginsF(24, 10, 24, 10)));
    load(QString("short\n") + QString("word ").repeated(400) + "\nend", {0, 0});
    const QTextBlock wrapped = view.document()->findBlockByNumber(1);
    // Called for its effect, not its result: asking for a later block has the wrapped one laid
    // out, and only then does its line count mean anything.
    view.blockBoundingRect(2);
    const int lines = wrapped.layout()->lineCount();
    ASSERT_GT(lines, 1);
    EXPECT_EQ(view.blockBoundingRect(1).height(), lines * 20.0 + 6);
    EXPECT_EQ(view.blockBoundingRect(1).bottom(), view.blockBoundingRect(2).top());
    // The inset of 10, the first paragraph with 20 + 6, then the wrapped one. The spacing counts
    // once for each paragraph and not for each line: three lines would be 66 high.
    EXPECT_EQ(view.blockBoundingRect(2).top(), 10 + 26 + lines * 20.0 + 6);
}

TEST_F(MarkdownPlatformTextViewTest, TypographyChangesApplyToEveryBlockAndInsetsSetTheTextWidth)
{
    load(numberedLines(50), {0, 0});
    view.setTypography(typography(30, 10, QMarginsF(100, 20, 150, 20)));
    EXPECT_EQ(view.blockBoundingRect(49).top(), 20 + 49 * 40.0);
    const qreal areaWidth = view.visibleAreaSize().width();
    const QTextLine line = view.document()->firstBlock().layout()->lineAt(0);
    // The width left for a line is the visible area less both side insets, here 100 + 150.
    EXPECT_EQ(line.width(), areaWidth - 250);
    EXPECT_EQ(view.document()->defaultFont(), view.typography().font);
}

TEST_F(MarkdownPlatformTextViewTest, AScrollToAnyPixelOffsetIsKept)
{
    view.setTypography(typography(26.3, 8.2, QMarginsF(24, 56, 24, 96)));
    const int blocks = 5000;
    load(numberedLines(blocks), {0, 0});
    // Lays out everything up to the last block, and the next line lets the scroll bar take up the
    // new size. Without both, the maximum could be too small and the larger offsets would be cut
    // to it.
    view.blockBoundingRect(blocks - 1);
    QApplication::processEvents();
    const int maximum = view.verticalScrollBar()->maximum();
    ASSERT_GT(maximum, 100000);
    const auto caretTop = [&](int blockNumber) {
        QTextCursor cursor(view.document());
        cursor.setPosition(view.document()->findBlockByNumber(blockNumber).position());
        return view.cursorRect(cursor).top();
    };
    // Where a block's caret sits below the block's top, measured unscrolled.
    const qreal caretOffset = caretTop(0) - view.blockBoundingRect(0).top();

    const qreal step = view.typography().lineHeight + view.typography().paragraphSpacing;
    for (int offset : {1, 37, 1001, 12345, 99999, maximum - 1, maximum}) {
        SCOPED_TRACE(offset);
        view.setVerticalScrollOffset(offset);
        QApplication::processEvents();
        EXPECT_EQ(view.verticalScrollOffset(), offset);
        // The viewport shows the document moved by exactly the offset, not by whole lines.
        const int block = std::clamp(int((offset - 56) / step), 0, blocks - 1);
        // For offset 12345 the block is (12345 - 56) / 34.5, so 356, whose top at 12338 lies 7
        // above the viewport's edge. Offsets smaller than the inset of 56 are clamped to block 0.
        // The half pixel allows for the whole-number caret rectangle.
        EXPECT_NEAR(caretTop(block), view.blockBoundingRect(block).top() + caretOffset - offset, 0.5);
    }
}

TEST_F(MarkdownPlatformTextViewTest, ASelectionSetWithTheViewportKeptDoesNotScroll)
{
    load(numberedLines(2000), {0, 0});
    view.blockBoundingRect(1999);
    view.setVerticalScrollOffset(40);
    const qsizetype far = view.document()->findBlockByNumber(1500).position();
    // With the flag the selection may lie far outside the viewport; without it, as in the call
    // further down, the view scrolls to the caret.
    view.setSelectedRange({far, 3}, true);
    EXPECT_EQ(view.verticalScrollOffset(), 40);
    EXPECT_EQ(view.selectedRange(), (TextRange{far, 3}));
    view.setSelectedRange({far, 0});
    EXPECT_GT(view.verticalScrollOffset(), 40);
}

TEST_F(MarkdownPlatformTextViewTest, TypingUsesTheTypingFormatNotTheNeighboursFormat)
{
    load("ab", {1, 0});
    QTextCursor cursor(view.document());
    cursor.setPosition(0);
    cursor.setPosition(1, QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // Makes the "a" before the caret bold. Qt gives inserted text the format of the character
    // before it unless told otherwise, so the X would turn bold as well.
    cursor.mergeCharFormat(bold);
    QTest::keyClick(&view, Qt::Key_X);
    QTextCursor typed(view.document());
    // charFormat() describes the character before the cursor, so position 2 asks about the X at
    // index 1, and position 3 below about the Y after it.
    typed.setPosition(2);
    EXPECT_NE(typed.charFormat().fontWeight(), QFont::Bold);

    QTextCharFormat italic;
    italic.setFontItalic(true);
    view.setTypingFormat(italic);
    QTest::keyClick(&view, Qt::Key_Y);
    typed.setPosition(3);
    EXPECT_TRUE(typed.charFormat().fontItalic());
}

} // namespace
} // namespace lumaroo

namespace lumaroo {

// Paragraphs take their direction from their first strong character; a document without right-to-left
// text answers "left to right" once for all of them, and gives that up the moment such text arrives,
// however it arrives.
TEST_F(MarkdownPlatformTextViewTest, ParagraphsRunRightToLeftWheneverTheTextHasRightToLeftCharacters)
{
    const QString hebrew = QString::fromUtf8("שלום");
    const QString arabic = QString::fromUtf8("مرحبا");
    // Takes two UTF-16 units, so a search that looks at single units would miss it. The emoji in
    // the first text checks the opposite: not every such pair means right-to-left.
    const QString phoenician = QString::fromUtf8("\U00010900"); // beyond the basic plane
    const auto lastBlockDirection = [this] { return view.document()->lastBlock().textDirection(); };

    load(QStringLiteral("# Title\n\n- item ") + QString::fromUtf8("é中😀"), {0, 0});
    // One fixed direction for the whole document spares Qt from working it out for each paragraph.
    // Once right-to-left text is present, the automatic setting lets every paragraph decide for
    // itself again.
    EXPECT_EQ(view.document()->defaultTextOption().textDirection(), Qt::LeftToRight);
    EXPECT_EQ(lastBlockDirection(), Qt::LeftToRight);

    load(QStringLiteral("# Title\n\n") + hebrew, {0, 0});
    EXPECT_EQ(view.document()->defaultTextOption().textDirection(), Qt::LayoutDirectionAuto);
    EXPECT_EQ(lastBlockDirection(), Qt::RightToLeft);

    for (const QString& typed : {arabic, phoenician}) {
        // Each round starts from a text without right-to-left characters, so the switch has to
        // come from the typed character and not from the round before.
        load(QStringLiteral("text\n"), {5, 0});
        QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_unknown, typed, Qt::NoModifier);
        ASSERT_EQ(view.rawText(), QStringLiteral("text\n") + typed);
        EXPECT_EQ(lastBlockDirection(), Qt::RightToLeft) << typed.toStdString();
    }

    // A change made on the document behind the funnel's back counts too.
    load(QStringLiteral("text\n"), {5, 0});
    // Writes straight into the document, so the view cannot learn of the new text from the funnel
    // and has to notice it from the document's own change.
    QTextCursor(view.document()->lastBlock()).insertText(hebrew);
    EXPECT_EQ(lastBlockDirection(), Qt::RightToLeft);
}

// An editor that cannot always vouch for its selection: it makes no clipboard data for it.
class UnvouchedSelectionView final : public View {
public:
    bool makesData = false;
    int dataRequests = 0;

protected:
    QMimeData* createMimeDataFromSelection() const override
    {
        // The overridden method is const, so the count needs the cast. The views made in the test
        // are not const themselves, which makes writing through it well defined.
        ++const_cast<UnvouchedSelectionView*>(this)->dataRequests;
        return makesData ? View::createMimeDataFromSelection() : nullptr;
    }
};

TEST(MarkdownPlatformTextViewClipboard, WithoutDataCopyAndCutLeaveTheClipboardAndTheTextAlone)
{
    RecordingDelegate delegate;
    UnvouchedSelectionView view;
    view.resize(400, 200);
    view.setDelegate(&delegate);
    view.show();
    ASSERT_TRUE(view.setRawText(QStringLiteral("abcd"), {1, 2}));
    delegate.forget();
    QApplication::clipboard()->setText(QStringLiteral("kept"));

    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier);
    view.cut();
    view.copy();
    triggerMenuAction(view, "cut");
    // Two keys, two direct calls and the menu entry: each asks once for the data. Getting none, a
    // cut has to stop before it asks the owner, since it would otherwise delete text that was
    // never copied.
    EXPECT_EQ(view.dataRequests, 5);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
    EXPECT_TRUE(delegate.asked.isEmpty());
    EXPECT_EQ(view.rawText(), QStringLiteral("abcd"));

    // With data, the owner is asked first and the clipboard is written only once it agreed.
    view.makesData = true;
    // The data exists now, so the owner's refusal alone has to keep the clipboard as it was. Once
    // it agrees, the same key writes "bc" and removes it from the text.
    delegate.accepts = false;
    QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(delegate.asked.size(), 1);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
    delegate.accepts = true;
    QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("bc"));
    EXPECT_EQ(view.rawText(), QStringLiteral("ad"));
}

} // namespace lumaroo
