/*
 * Drives the Markdown text view with real Qt events in a shown window: keys, input-method commits,
 * drags, mouse and wheel events and menu triggers go in, and raw text, selection, clipboard,
 * scroll offset and callback counts are checked afterwards. Text is loaded through a fake
 * coordinator that acts as the view's owner and can refuse an edit, while undo, slash, find and AI
 * requests surface only as callbacks that the tests count. Suppression windows run on a manual
 * clock, so a test steps time forward instead of waiting. The application clipboard is shared by
 * the tests, which is why the fixture clears it during set-up.
 */
#include "editor/source/MarkdownNSTextView.h"

#include "editor/source/ScrollDiagnosticsLog.h"
#include "editor/source/SourceEditorTestSupport.h"
#include "platform/time/Clock.h"
#include "support/TemporaryDirectory.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {
namespace {

using test::FakeSourceCoordinator;

QString numberedLines(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("line %1 of the text").arg(i);
    return lines.join(u'\n');
}

// The result is in viewport coordinates, as cursorRect gives them, so it fits events sent to the
// viewport. The position has to lie inside the document: QTextCursor refuses one out of range and
// stays at 0, which would silently aim at the start of the text.
QPoint pointAt(const MarkdownPlatformTextView& view, qsizetype position)
{
    QTextCursor cursor(view.document());
    cursor.setPosition(int(position));
    return view.cursorRect(cursor).center();
}

// Plays the enter, move and drop steps of a drag. A refused enter ends it at once, because Qt
// sends no drop to a widget that declined the drag; the answer to the move is not looked at. True
// therefore means that both the enter and the drop were accepted. The events keep only a pointer
// to the data, which must outlive the call.
bool sendDrop(MarkdownPlatformTextView& view, QPoint point, const QMimeData& data)
{
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drop);
    return drop.isAccepted();
}

// The 29 AI entries in the order of the owner's action list, titled by their tag.
MarkdownNSTextView::AIMenuEntries aiEntries()
{
    MarkdownNSTextView::AIMenuEntries entries;
    // Both ends are included, so range(5, 8) gives the four tags 5, 6, 7 and 8.
    const auto range = [](int first, int last) {
        QList<MarkdownNSTextView::AIMenuEntries::Entry> list;
        for (int tag = first; tag <= last; ++tag)
            list.append({tag, QStringLiteral("action %1").arg(tag)});
        return list;
    };
    entries.quickActions = range(0, 4);
    entries.reviewActions = range(5, 8);
    entries.toneActions = range(9, 11);
    entries.styleActions = range(12, 16);
    entries.markdownActions = range(17, 23);
    entries.documentActions = range(24, 27);
    // The groups hold 5 + 4 + 3 + 5 + 7 + 4 = 28 entries with the tags 0 to 27, so the custom
    // instruction takes 28 and the count is 29.
    entries.customInstructionTag = 28;
    entries.actionCount = 29;
    return entries;
}

// Walks the menu depth first and appends in display order, so a comparison with the result checks
// the order as well as the set. An action that opens a submenu is descended into and never
// recorded itself; separators and other actions without data are skipped.
void collectTags(const QMenu& menu, QList<int>& tags)
{
    for (QAction* action : menu.actions()) {
        if (action->menu())
            collectTags(*action->menu(), tags);
        else if (action->data().isValid())
            tags.append(action->data().toInt());
    }
}

// Separators become "-", so one list comparison covers both the entries and their grouping. The
// names are the same object names that findChild looks up in the menu tests.
QStringList actionNames(const QMenu& menu)
{
    QStringList names;
    for (QAction* action : menu.actions())
        names << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
    return names;
}

// Holds a focused view inside a window, with callbacks that only count. The undo and redo
// callbacks never change the text, so a test of history checks that the request arrived, not that
// anything was reverted.
class MarkdownNSTextViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.setCentralWidget(&view);
        window.resize(500, 300);
        window.show();
        // Window shortcuts fire only in the active window.
        QApplication::setActiveWindow(&window);
        // Key equivalents are sent to the view as the focus widget; without focus the shortcut
        // tests would not show whether the view or the window answers.
        view.setFocus();
        view.callbacks.canPerformHistoryAction = [] { return true; };
        // The comma expression counts the call and then returns true, which tells the view that
        // the step was carried out.
        view.callbacks.onUndo = [this] { return ++undos, true; };
        view.callbacks.onRedo = [this] { return ++redos, true; };
        view.callbacks.onSlashCommand = [this](qsizetype at) {
            ++slashes;
            slashAt = at;
        };
        // The clipboard outlives a single test, and text left by an earlier one would enable the
        // paste entry that a menu test expects to be disabled.
        QApplication::clipboard()->clear();
    }
    // QMainWindow takes ownership of its central widget, yet the fixture holds the view by value.
    // Taking it back ends that ownership before the members are destroyed.
    void TearDown() override { window.takeCentralWidget(); }

    // A range is a location and a length: {0, 4} selects the first four characters and {3, 0} is a
    // caret after the third.
    void load(const QString& text, TextRange selection = {}) { coordinator.open(text, selection); }

    // The order of these members matters. The view is built on the clock and the coordinator on
    // the view, and destruction runs in reverse, so neither outlives what it was given.
    ManualClock clock;
    QMainWindow window;
    MarkdownNSTextView view{clock};
    FakeSourceCoordinator coordinator{view};
    int undos = 0;
    int redos = 0;
    int slashes = 0;
    // Starts at -1, which is no text position, so a palette request that never came cannot pass
    // for one at the start of the text.
    qsizetype slashAt = -1;
};

// ---------------------------------------------------------------------------------------------------------
// Route input

TEST_F(MarkdownNSTextViewTest, WithInputOffTheWindowGetsTheShortcutsAndNothingChangesTheText)
{
    // The window gets an action on the same key as the view's copy. Whichever of the two reacts
    // shows who owned the shortcut.
    load("some text", {0, 4});
    QAction windowCopy(&window);
    windowCopy.setShortcut(QKeySequence::Copy);
    window.addAction(&windowCopy);
    int windowCopies = 0;
    QObject::connect(&windowCopy, &QAction::triggered, [&] { ++windowCopies; });
    view.setAcceptsRouteInput(false);
    EXPECT_TRUE(view.isReadOnly());
    EXPECT_EQ(view.textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_FALSE(view.testAttribute(Qt::WA_InputMethodEnabled));

    // With input off the view does not claim the key, so the window's action fires.
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(windowCopies, 1);

    // From here each way of editing is tried in turn: typing, paste, undo, input method, cut and
    // drop. The clipboard is filled first so that the paste has something it could insert.
    test::setClipboardText("pasted");
    QTest::keyClicks(&view, "typed");
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    test::sendInputMethod(view, "pre", "commit");
    EXPECT_FALSE(view.pasteMarkdown());
    view.cutMarkdownSelection();
    QMimeData dropped;
    dropped.setText("dropped");
    EXPECT_FALSE(sendDrop(view, pointAt(view, 2), dropped));
    // Hands the callback over directly, past the key handling, and the counter still stays at 0.
    // The check for input is thus made in performHistoryAction too.
    view.performHistoryAction(view.callbacks.onUndo);
    EXPECT_EQ(view.rawText(), "some text");
    EXPECT_EQ(undos, 0);
    EXPECT_TRUE(coordinator.participant->sourceParticipantSnapshotState());

    // The copy action still copies, and select all still selects.
    view.copyMarkdownSelection();
    EXPECT_EQ(QApplication::clipboard()->text(), "some");
    view.selectAll();
    EXPECT_EQ(view.selectedRange(), (TextRange{0, 9}));
}

// ---------------------------------------------------------------------------------------------------------
// Key equivalents and history

TEST_F(MarkdownNSTextViewTest, KeyEquivalentsAreClaimedFromTheWindowAndAnsweredByTheView)
{
    load("alpha beta", {0, 5});
    QAction windowCopy(&window);
    windowCopy.setShortcut(QKeySequence::Copy);
    window.addAction(&windowCopy);
    int windowCopies = 0;
    QObject::connect(&windowCopy, &QAction::triggered, [&] { ++windowCopies; });
    int finds = 0;
    view.callbacks.onFind = [&] { ++finds; };

    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    // The reverse of the case with input off: the view claims the key, and the window's action on
    // the same shortcut stays silent.
    EXPECT_EQ(windowCopies, 0);
    EXPECT_EQ(QApplication::clipboard()->mimeData()->formats(), QStringList{"text/plain"});
    EXPECT_EQ(QApplication::clipboard()->text(), "alpha");

    QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(finds, 1);
    // Cutting the selected "alpha" leaves " beta", five characters long, which is why select all
    // then reports {0, 5}.
    QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(view.rawText(), " beta");
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view.selectedRange(), (TextRange{0, 5}));
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(std::pair(undos, redos), std::pair(1, 1));
    // Ctrl+Alt+Z is no history key.
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(std::pair(undos, redos), std::pair(1, 1));
}

TEST_F(MarkdownNSTextViewTest, HistoryActionsWaitForAConfirmedContentAndNoComposition)
{
    load("abc", {3, 0});
    // A preedit string with an empty commit starts a composition and leaves it open. Undo must
    // neither reach the callback nor end the composition.
    test::sendInputMethod(view, "pinyin", QString());
    ASSERT_TRUE(view.hasMarkedText());
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undos, 0);
    EXPECT_TRUE(view.hasMarkedText());
    // An event with neither preedit nor commit text closes the composition, so it no longer blocks
    // the second half of the test.
    test::sendInputMethod(view, QString(), QString());

    bool confirmed = false;
    view.callbacks.canPerformHistoryAction = [&] { return confirmed; };
    // Two conditions are kept apart here. canUndoDocument enables the menu entry, while
    // canPerformHistoryAction is asked when the entry is triggered: the same QAction does nothing
    // at first and works once confirmed turns true, without the menu being built again.
    view.callbacks.canUndoDocument = [] { return true; };
    std::unique_ptr<QMenu> menu(view.createContextMenu());
    QAction* undo = menu->findChild<QAction*>("undo");
    ASSERT_TRUE(undo->isEnabled());
    undo->trigger();
    EXPECT_EQ(undos, 0);
    confirmed = true;
    undo->trigger();
    EXPECT_EQ(undos, 1);
}

// ---------------------------------------------------------------------------------------------------------
// Typed text

TEST_F(MarkdownNSTextViewTest, ASlashAtTheStartOrAfterWhiteSpaceOpensThePalette)
{
    struct Case {
        QString text;
        qsizetype caret;
        bool opens;
    };
    // Only the character before the caret decides. At 0 the palette opens even with "x" following,
    // and a slash after another slash does not open it.
    const QList<Case> cases = {
        {"", 0, true},   {"a ", 2, true},  {"a\n", 2, true}, {"a\t", 2, true},
        {"a", 1, false}, {"a/", 2, false}, {"x", 0, true},
    };
    for (const Case& c : cases) {
        // Loading afresh removes the slash typed for the previous case.
        load(c.text, {c.caret, 0});
        slashes = 0;
        QTest::keyClicks(&view, "/");
        EXPECT_EQ(slashes, c.opens ? 1 : 0) << c.text.toStdString() << " @" << c.caret;
        if (c.opens) {
            // The reported position is that of the slash itself, which is where the caret stood
            // before typing, not the caret after it.
            EXPECT_EQ(slashAt, c.caret) << "the list is told where its slash is";
        }
    }
    // An input method's commit of "/" never opens it.
    load("", {0, 0});
    slashes = 0;
    test::sendInputMethod(view, QString(), "/");
    EXPECT_EQ(view.rawText(), "/");
    EXPECT_EQ(slashes, 0);
}

TEST_F(MarkdownNSTextViewTest, ReadingIntentIsReportedBeforeTheEventIsHandled)
{
    load("abc", {0, 0});
    QStringList seen;
    // Recording the text at the moment of the call exposes the order. The key press must see
    // "abc", since a report made after the insertion would see "xabc". Three entries also show one
    // report for each of the key, the click and the wheel.
    view.callbacks.onUserReadingIntent = [&] { seen << view.rawText(); };
    QTest::keyClick(&view, Qt::Key_X);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, pointAt(view, 2));
    // An angle delta of -120 is one notch of an ordinary wheel, turned towards the user.
    QWheelEvent wheel(QPointF(10, 10), view.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
    EXPECT_EQ(seen, (QStringList{"abc", "xabc", "xabc"}));
}

// ---------------------------------------------------------------------------------------------------------
// Paste, copy and cut

TEST_F(MarkdownNSTextViewTest, PasteNormalisesLineEndingsAndLeavesTheCaretAfterTheText)
{
    load("[]", {1, 0});
    test::setClipboardText("one\r\ntwo\rthree");
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(view.rawText(), "[one\ntwo\nthree]");
    // Thirteen characters went in at position 1, each line ending counted as one, so the caret
    // stands at 14, just before the closing bracket.
    EXPECT_EQ(view.selectedRange(), (TextRange{14, 0}));
    EXPECT_TRUE(coordinator.participant->isContentConfirmed());

    auto* html = new QMimeData;
    html->setHtml("<p>Rich <b>bold</b></p>");
    html->setText("Rich bold");
    test::setClipboard(html);
    // The clipboard now offers HTML and plain text together. The bold markers in the result show
    // that the HTML was used and converted.
    view.setSelectedRange({0, 0});
    EXPECT_TRUE(view.pasteMarkdown());
    EXPECT_TRUE(view.rawText().startsWith("Rich **bold**["));
}

TEST_F(MarkdownNSTextViewTest, TextTheDocumentCannotHoldIsRefusedWhole)
{
    load("kept", {4, 0});
    QSignalSpy refused(&view, &MarkdownPlatformTextView::unrepresentableInputRefused);
    // U+2029 is the paragraph separator QTextDocument uses internally, so it cannot be kept as a
    // character of the text. Nothing is inserted, not even the "a" before it, and the signal
    // reports the refusal once. The paste still returns true because it was dealt with.
    test::setClipboardText(QStringLiteral("a\u2029b"));
    EXPECT_TRUE(view.pasteMarkdown());
    EXPECT_EQ(view.rawText(), "kept");
    EXPECT_EQ(refused.size(), 1);
    // HTML paragraphs arrive as line breaks, not as the paragraph separators of the HTML import.
    auto* html = new QMimeData;
    // The byte 0xFF never occurs in valid UTF-8, so this plain text candidate is damaged.
    html->setData("text/plain;charset=utf-8", "bad \xff");
    html->setHtml("<p>one</p><p>two</p>");
    test::setClipboard(html);
    EXPECT_TRUE(view.pasteMarkdown());
    EXPECT_EQ(view.rawText(), "keptone\n\ntwo");
}

TEST_F(MarkdownNSTextViewTest, PastedImagesGoToTheCallbackOrAreSwallowed)
{
    load("text", {4, 0});
    QImage image(3, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    auto* data = new QMimeData;
    data->setImageData(image);
    test::setClipboard(data);

    // No image callback is set yet. The paste counts as handled although nothing is inserted; the
    // return value says whether there was something to deal with, not whether the text changed.
    EXPECT_TRUE(view.pasteMarkdown());
    EXPECT_EQ(view.rawText(), "text");

    QList<QImage> pasted;
    view.callbacks.onPasteImages = [&](const QList<QImage>& images) { pasted = images; };
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(pasted.size(), 1);
    EXPECT_EQ(pasted.first().size(), QSize(3, 3));
    EXPECT_EQ(view.rawText(), "text");

    QApplication::clipboard()->clear();
    // An empty clipboard gives false, in contrast to the swallowed image above.
    EXPECT_FALSE(view.pasteMarkdown());
}

TEST_F(MarkdownNSTextViewTest, CopyAndCutOfAnEmptySelectionLeaveTheClipboard)
{
    load("abc", {1, 0});
    test::setClipboardText("before");
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    EXPECT_EQ(view.rawText(), "abc");

    view.setSelectedRange({1, 2});
    // A refused cut must leave the clipboard alone as well as the text; otherwise the old
    // clipboard content would be lost for a cut that never took place.
    coordinator.routeInputEnabled = false; // the owner refuses the cut
    view.cutMarkdownSelection();
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    EXPECT_EQ(view.rawText(), "abc");
    coordinator.routeInputEnabled = true;
    view.cutMarkdownSelection();
    EXPECT_EQ(QApplication::clipboard()->text(), "bc");
    EXPECT_EQ(view.rawText(), "a");
    EXPECT_EQ(view.selectedRange(), (TextRange{1, 0}));
}

// ---------------------------------------------------------------------------------------------------------
// Drops

TEST_F(MarkdownNSTextViewTest, DroppedURLsGoToTheOwnerAndTextDropsAreInserted)
{
    load("drop here", {0, 0});
    QList<QUrl> dropped;
    view.callbacks.onDroppedFiles = [&](const QList<QUrl>& urls) { dropped = urls; };

    // A local file and a web address are mixed on purpose: both have to arrive in one call and in
    // their order.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a.png"), QUrl("https://example.org/b")});
    EXPECT_TRUE(sendDrop(view, pointAt(view, 4), files));
    EXPECT_EQ(dropped, (QList<QUrl>{QUrl::fromLocalFile("/tmp/a.png"), QUrl("https://example.org/b")}));
    EXPECT_EQ(view.rawText(), "drop here");

    // A link dragged from a browser carries its text too; the URL wins.
    dropped.clear();
    QMimeData link;
    link.setUrls({QUrl("https://example.org/c")});
    link.setText("https://example.org/c");
    EXPECT_TRUE(sendDrop(view, pointAt(view, 4), link));
    EXPECT_EQ(dropped.size(), 1);
    EXPECT_EQ(view.rawText(), "drop here");

    dropped.clear();
    QMimeData text;
    text.setText("!");
    EXPECT_TRUE(sendDrop(view, pointAt(view, 4), text));
    EXPECT_TRUE(dropped.isEmpty());
    // The caret was loaded at 0, yet the "!" lands at 4, between "drop" and the space. A text drop
    // goes to the place under the pointer.
    EXPECT_EQ(view.rawText(), "drop! here");
}

// ---------------------------------------------------------------------------------------------------------
// Scrolling

class ScrollingTextViewTest : public MarkdownNSTextViewTest {
protected:
    void SetUp() override
    {
        MarkdownNSTextViewTest::SetUp();
        load(numberedLines(400), {0, 0});
        // Lets pending layout and scroll bar updates run, so that later offsets are measured on a
        // settled view.
        QApplication::processEvents();
    }
    int offset() const { return view.verticalScrollBar()->value(); }
};

TEST_F(ScrollingTextViewTest, TheNavigationWindowKeepsTypingFromScrollingUntilItExpires)
{
    view.setSelectedRange({view.textLength(), 0}, true); // the caret far below the viewport
    // Passing true above changes the selection without scrolling to it. The tests rely on this to
    // put the caret out of sight.
    ASSERT_EQ(offset(), 0);
    view.previewNavSuppressSelectionScroll(0.65);
    view.previewNavSuppressSelectionScroll(0.1); // a shorter window does not shorten it
    // At 0.6 the window of 0.65 is still open, whereas a window cut down to 0.1 would have ended
    // and typing would scroll. Another 0.1 brings the clock to 0.7, past the end, and the next key
    // reveals the caret.
    clock.advance(0.6);
    QTest::keyClick(&view, Qt::Key_X);
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(offset(), 0);
    clock.advance(0.1);
    QTest::keyClick(&view, Qt::Key_Y);
    EXPECT_GT(offset(), 0);
    EXPECT_TRUE(view.rawText().endsWith("xy"));
}

TEST_F(ScrollingTextViewTest, SuppressedRevealsAreTracedWhenDiagnosticsAreOn)
{
    test::TemporaryDirectory folder;
    bool on = false;
    ScrollDiagnosticsLog log(
        folder.filePath("scroll.log"), [&] { return on; }, clock);
    view.scrollDiagnostics = &log;
    view.setSelectedRange({5, 0}, true);
    view.previewNavSuppressSelectionScroll(0.65);
    QTest::keyClick(&view, Qt::Key_Q); // off: nothing is written
    on = true;
    QTest::keyClick(&view, Qt::Key_Q);
    view.previewNavSuppressSelectionScroll(0.5);
    // The file is read only after pending writes are finished, or lines could be missing.
    log.waitForWrites();
    QFile file(log.logFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Two entries, each ended by a line break, split into three parts, of which the last is empty.
    // The first key and the first suppression call came while logging was off and left no line.
    ASSERT_EQ(lines.size(), 3);
    // The range is written as location+length: the caret started at 5 and two typed characters
    // moved it to 7. Comparing only the end leaves out whatever stands before the tag.
    EXPECT_TRUE(lines.at(0).endsWith("[LumarooScroll] textView.scrollRangeToVisible.suppressed reason=previewNavWindow "
                                     "range=7+0"));
    EXPECT_TRUE(lines.at(1).endsWith("[LumarooScroll] textView.previewNavSuppressSelectionScroll duration=0.50"));
    // The log is a local object while the view lives on in the fixture, so the pointer has to be
    // cleared before the log goes away.
    view.scrollDiagnostics = nullptr;
}

TEST_F(ScrollingTextViewTest, AFarProgrammaticSelectionKeepsTheViewportWhileSuppressed)
{
    view.verticalScrollBar()->setValue(300);
    view.suppressesProgrammaticSelectionScroll = true;
    // The text ends in "text", so this selects its "ex". Typing z replaces both letters and leaves
    // "tzt".
    view.setSelectedRange({view.textLength() - 3, 2});
    QTest::keyClick(&view, Qt::Key_Z); // typing at the far selection does not reveal it either
    EXPECT_NEAR(offset(), 300, 1);
    EXPECT_TRUE(view.rawText().endsWith("tzt"));

    view.suppressesProgrammaticSelectionScroll = false;
    // The same range is reachable once the flag is off, which shows that the flag alone had held
    // the viewport.
    view.scrollRangeToVisible(view.selectedRange());
    EXPECT_GT(offset(), 300);
}

// ---------------------------------------------------------------------------------------------------------
// Context menu

TEST_F(MarkdownNSTextViewTest, TheMenuOffersAIActionsOnlyForASelectionWithACallback)
{
    load("some words", {0, 0});
    std::unique_ptr<QMenu> plain(view.createContextMenu());
    EXPECT_EQ(actionNames(*plain),
              (QStringList{"undo", "redo", "-", "cut", "copy", "paste", "selectAll", "-", "findReplace"}));
    // Undo is disabled because no canUndoDocument callback is set, cut and copy because the
    // selection is empty, and paste because the clipboard was cleared.
    EXPECT_FALSE(plain->findChild<QAction*>("undo")->isEnabled());
    EXPECT_FALSE(plain->findChild<QAction*>("cut")->isEnabled());
    EXPECT_FALSE(plain->findChild<QAction*>("copy")->isEnabled());
    EXPECT_FALSE(plain->findChild<QAction*>("paste")->isEnabled());

    view.setSelectedRange({0, 4});
    // A selection alone does not bring the AI submenu; the callback has to be set too.
    std::unique_ptr<QMenu> noCallback(view.createContextMenu());
    EXPECT_EQ(actionNames(*noCallback).first(), "undo");

    QList<int> chosen;
    view.callbacks.onAIAction = [&](int tag) { chosen.append(tag); };
    view.aiMenuEntries = aiEntries();
    test::setClipboardText("x");
    std::unique_ptr<QMenu> menu(view.createContextMenu());
    EXPECT_EQ(actionNames(*menu).mid(0, 3), (QStringList{"ai", "-", "undo"}));
    EXPECT_TRUE(menu->findChild<QAction*>("paste")->isEnabled());
    QMenu* ai = menu->actions().first()->menu();
    ASSERT_NE(ai, nullptr);
    QList<int> tags;
    collectTags(*ai, tags);
    QList<int> expected;
    for (int tag = 0; tag < 29; ++tag)
        expected.append(tag);
    EXPECT_EQ(tags, expected);
    // Five quick actions, five group menus, a separator and the custom instruction.
    ASSERT_EQ(ai->actions().size(), 12);
    EXPECT_TRUE(ai->actions().at(10)->isSeparator());
    EXPECT_EQ(ai->actions().at(11)->data().toInt(), 28);

    // Index 2 is a quick action and carries tag 2, index 11 is the custom instruction with tag 28.
    ai->actions().at(2)->trigger();
    ai->actions().at(11)->trigger();
    // The menu itself offers no such tags, so the handler is called directly. 29 equals the action
    // count and is the first value past the end, -1 the last before the start; neither may reach
    // the callback.
    QAction outOfRange;
    outOfRange.setData(29);
    view.handleAIMenuItem(&outOfRange);
    outOfRange.setData(-1);
    view.handleAIMenuItem(&outOfRange);
    EXPECT_EQ(chosen, (QList<int>{2, 28}));
}

TEST_F(MarkdownNSTextViewTest, WithInputOffOnlyCopyAndSelectAllDoAnything)
{
    load("menu text", {0, 4});
    QList<int> chosen;
    int finds = 0;
    int settings = 0;
    view.callbacks.onAIAction = [&](int tag) { chosen.append(tag); };
    view.callbacks.onFind = [&] { ++finds; };
    view.callbacks.onShowAISettings = [&] { ++settings; };
    view.aiMenuEntries = aiEntries();
    test::setClipboardText("clip");
    view.setAcceptsRouteInput(false);
    // Built while input is off, and the AI entries are still listed. QAction::trigger does nothing
    // on a disabled action, so the checks below hold whether an entry is disabled or its handler
    // declines.
    std::unique_ptr<QMenu> menu(view.createContextMenu());
    QMenu* ai = menu->actions().first()->menu();
    ASSERT_NE(ai, nullptr);
    ai->actions().first()->trigger();
    menu->findChild<QAction*>("aiSettings")->trigger();
    menu->findChild<QAction*>("findReplace")->trigger();
    menu->findChild<QAction*>("cut")->trigger();
    menu->findChild<QAction*>("paste")->trigger();
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(finds + settings, 0);
    EXPECT_EQ(view.rawText(), "menu text");
    menu->findChild<QAction*>("copy")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "menu");
    menu->findChild<QAction*>("selectAll")->trigger();
    EXPECT_EQ(view.selectedRange(), (TextRange{0, 9}));

    // The same entries now reach their callbacks, so the silence before came from the input state
    // and not from missing connections.
    view.setAcceptsRouteInput(true);
    std::unique_ptr<QMenu> enabled(view.createContextMenu());
    enabled->findChild<QAction*>("aiSettings")->trigger();
    enabled->findChild<QAction*>("findReplace")->trigger();
    EXPECT_EQ(std::pair(finds, settings), std::pair(1, 1));
}

// ---------------------------------------------------------------------------------------------------------
// Selection anchor

TEST_F(ScrollingTextViewTest, TheAnchorFollowsTheSelectionsFirstLineAndVanishesFarAway)
{
    // A bare caret has no anchor, because there is no selection to attach it to.
    EXPECT_FALSE(view.selectionAnchorPoint().has_value());
    view.setSelectedRange({0, 0});
    // "short" and its line break fill positions 0 to 5, so the long line of 1000 characters begins
    // at 6, where the selection below starts.
    view.insertPastedText(QStringLiteral("short\n") + QStringLiteral("word ").repeated(200) + u'\n');
    view.verticalScrollBar()->setValue(0);
    view.setSelectedRange({6, 300}, true);
    const std::optional<QPointF> anchor = view.selectionAnchorPoint();
    ASSERT_TRUE(anchor.has_value());
    QTextCursor start(view.document());
    start.setPosition(int(view.selectedRange().location));
    // cursorRect counts from the viewport while the anchor is in the view's own coordinates, hence
    // the shift by the viewport's position.
    const QRect caret = view.cursorRect(start).translated(view.viewport()->pos());
    // The first line's rectangle is wider than 236 px, so the anchor sits 118 px right of its left edge.
    EXPECT_NEAR(anchor->x(), caret.left() + 118, 2);

    // The viewport is still at the top, so a selection near the end of the 400 lines lies far
    // outside it.
    view.setSelectedRange({view.textLength() - 10, 5}, true);
    EXPECT_FALSE(view.selectionAnchorPoint().has_value());
}

} // namespace
} // namespace lumaroo
