// Where a writer's keys land: in the find field after a relaunch, in the document after a formatting button and
// at start-up, and nowhere as text while Alt is held. Keys go to whatever has the focus, as a keyboard's do.

#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/MarkdownTextViewCoordinator.h"
#include "editor/source/PasteFriendlyTextField.h"
#include "editor/source/SearchReplaceBar.h"
#include "support/AppFixture.h"
#include "support/Keyboard.h"
#include "support/ToolbarLookup.h"
#include "ui/content/ContentView.h"
#include "ui/content/DocumentTabBar.h"
#include "ui/pane/ArticleTitleHeader.h"
#include "ui/pane/EditorPane.h"
#include "ui/shortcuts/MarkdownShortcutBar.h"
#include "ui/shortcuts/ShortcutButton.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <functional>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using test::AppFixture;
using test::pressKey;
using test::pressKeys;
using test::readFileBytes;

constexpr int msPerKey = 30;

// The window has come up and holds the keyboard.
void waitUntilActive(AppFixture& f)
{
    f.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window()));
    ASSERT_TRUE(AppFixture::waitFor([] { return QApplication::focusWidget() != nullptr; }));
}

// The focused widget and the widgets around it, for a failure's message.
QString focusName()
{
    QStringList chain;
    for (const QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        chain.append(QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName());
    return chain.isEmpty() ? QStringLiteral("(none)") : chain.join(QStringLiteral(" < "));
}

// The editor's typing reaches the workspace, as it would after the editor's pause.
void flushEditor(AppFixture& f)
{
    if (MarkdownTextView* editor = f.content().editorPane()->sourceEditor())
        editor->coordinator()->flushPendingTextCommit();
    QCoreApplication::processEvents();
}

// Saves from the keyboard and waits until the file holds the workspace's text.
void saveWithKeys(AppFixture& f, const QString& path)
{
    pressKey(Qt::Key_S, Qt::ControlModifier);
    const QByteArray expected = f.tabs().activeSession().text().toUtf8();
    EXPECT_TRUE(AppFixture::waitFor([&] { return readFileBytes(path) == expected; }))
        << readFileBytes(path).toStdString();
}

// The text a key typed at the caret makes of `text`.
QString typedAt(const QString& text, TextRange selection, const QString& typed)
{
    return text.left(selection.location) + typed + text.mid(selection.location + selection.length);
}

// A relaunch brings back two files in tabs; the test then searches in the active one.
struct RelaunchedWindow {
    AppFixture f;
    QString first;
    QString second;
    QByteArray firstBytes = "# Field notes\n\nThe heron waits by the reeds at dawn.\n";
    QByteArray secondBytes = "# Shopping\n\n- carrots\n- heron feed\n";

    RelaunchedWindow()
    {
        first = f.openFile(QStringLiteral("notes.md"), firstBytes);
        second = f.openFile(QStringLiteral("shopping.md"), secondBytes);
        f.start();
        const auto restored = [&] {
            int found = 0;
            for (const DocumentSession& session : f.tabs().sessions()) {
                if (session.fileURL == QUrl::fromLocalFile(first) || session.fileURL == QUrl::fromLocalFile(second))
                    ++found;
            }
            return found == 2 && f.tabs().activeSessionIndex() && f.editorView();
        };
        EXPECT_TRUE(AppFixture::waitFor(restored)) << f.tabs().sessions().size();
    }

    // After the search: the find field holds every key, and neither document took one.
    void expectSearchTyped(const QString& word)
    {
        SearchReplaceBar* bar = f.content().editorPane()->findBar();
        EXPECT_EQ(bar->queryField()->text(), word) << "focus: " << focusName().toStdString();
        EXPECT_EQ(f.tabs().activeSession().searchQuery, word);
        flushEditor(f);
        const QString active = f.tabs().activeSession().fileURL == QUrl::fromLocalFile(first)
                                   ? QString::fromUtf8(firstBytes)
                                   : QString::fromUtf8(secondBytes);
        EXPECT_EQ(f.editorView()->rawText(), active);
        EXPECT_EQ(f.tabs().activeSession().text(), active);
        // Escape closes the bar and gives the keys back to the document; a save then writes what it holds.
        pressKey(Qt::Key_Escape);
        EXPECT_FALSE(bar->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(f.editorView())) << focusName().toStdString();
        saveWithKeys(f, f.tabs().activeSession().fileURL->toLocalFile());
        EXPECT_EQ(readFileBytes(first), firstBytes);
        EXPECT_EQ(readFileBytes(second), secondBytes);
    }
};

} // namespace

TEST(RealWindowFindFocus, CtrlFAfterARelaunchWithRestoredTabsTakesEveryKeyOfTheWord)
{
    RelaunchedWindow w;
    waitUntilActive(w.f);
    pressKey(Qt::Key_F, Qt::ControlModifier);
    pressKeys(QStringLiteral("heron"), msPerKey);
    w.expectSearchTyped(QStringLiteral("heron"));

    // A second search in the same window finds the field ready again, with the old query selected.
    pressKey(Qt::Key_F, Qt::ControlModifier);
    pressKeys(QStringLiteral("reeds"), msPerKey);
    w.expectSearchTyped(QStringLiteral("reeds"));
}

TEST(RealWindowFindFocus, TheToolbarsFindAfterARelaunchTakesEveryKeyOfTheWord)
{
    RelaunchedWindow w;
    waitUntilActive(w.f);
    QToolButton* find = test::mainToolbarButton(w.f, QStringLiteral("toolbar.find"));
    ASSERT_NE(find, nullptr);
    QTest::mouseClick(find, Qt::LeftButton);
    pressKeys(QStringLiteral("heron"), msPerKey);
    w.expectSearchTyped(QStringLiteral("heron"));
}

TEST(RealWindowFormattingFocus, AfterEachFormattingButtonKeysAndUndoReachTheDocument)
{
    AppFixture f;
    const QString path = f.openFile(QStringLiteral("plan.md"), "Plan\n\nfirst line\n");
    waitUntilActive(f);
    MarkdownShortcutBar* bar = f.content().editorPane()->markdownShortcutBar();
    ASSERT_TRUE(bar->isVisible());
    // The caret at the end of "first line".
    QTest::mouseClick(f.editorView()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    pressKey(Qt::Key_End, Qt::ControlModifier);
    pressKey(Qt::Key_Left);

    // Each button's own letters, so that no typing ever equals the text it replaces.
    const std::pair<QString, QString> buttons[] = {{QStringLiteral("H2"), QStringLiteral("zq")},
                                                   {QStringLiteral("toolbar.format.bulletList"), QStringLiteral("wx")},
                                                   {QStringLiteral("slash.quote"), QStringLiteral("mn")},
                                                   {QStringLiteral("B"), QStringLiteral("kv")}};
    for (const auto& [name, letters] : buttons) {
        SCOPED_TRACE(name.toStdString());
        ShortcutButton* button = bar->button(name);
        ASSERT_NE(button, nullptr);
        const QString beforeCommand = f.tabs().activeSession().text();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().text() != beforeCommand; }));
        EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(f.editorView())) << focusName().toStdString();

        // A letter typed now lands at the caret the command left.
        const QString afterCommand = f.tabs().activeSession().text();
        ASSERT_TRUE(AppFixture::waitFor([&] { return f.editorView()->rawText() == afterCommand; }));
        const TextRange caret = f.editorView()->selectedRange();
        pressKeys(letters, msPerKey);
        flushEditor(f);
        const QString typed = typedAt(afterCommand, caret, letters);
        EXPECT_EQ(f.editorView()->rawText(), typed);
        EXPECT_EQ(f.tabs().activeSession().text(), typed);

        // Ctrl+Z takes the typing back, Ctrl+Y and Ctrl+Shift+Z bring it again. Letters typed over a selection
        // the command left are an undo step of their own when the editor hands them over one by one (a busy
        // machine), so the typing may take one Ctrl+Z per letter, never more, and never goes past the command.
        const auto undoTyping = [&] {
            int steps = 0;
            while (steps < letters.size() && f.tabs().activeSession().text() != afterCommand) {
                const QString before = f.tabs().activeSession().text();
                pressKey(Qt::Key_Z, Qt::ControlModifier);
                ++steps;
                EXPECT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().text() != before; }));
            }
            EXPECT_EQ(f.tabs().activeSession().text(), afterCommand);
            return steps;
        };
        const auto redoTyping = [&](int steps, QKeyCombination key) {
            for (int step = 0; step < steps; ++step) {
                const QString before = f.tabs().activeSession().text();
                pressKey(key.key(), key.keyboardModifiers());
                EXPECT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().text() != before; }));
            }
            EXPECT_EQ(f.tabs().activeSession().text(), typed);
        };
        const int steps = undoTyping();
        redoTyping(steps, Qt::ControlModifier | Qt::Key_Y);
        EXPECT_EQ(undoTyping(), steps);
        redoTyping(steps, Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Z);
        EXPECT_TRUE(AppFixture::waitFor([&] { return f.editorView()->rawText() == typed; }));
    }
    saveWithKeys(f, path);
}

TEST(RealWindowFormattingFocus, EditUndoAndRedoActOnTheDocumentWhereverTheFocusIsButInAField)
{
    AppFixture f;
    const QString path = f.openFile(QStringLiteral("plan.md"), "Plan\n");
    waitUntilActive(f);
    QTest::mouseClick(f.editorView()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    pressKey(Qt::Key_End, Qt::ControlModifier);
    pressKeys(QStringLiteral("more"), msPerKey);
    flushEditor(f);
    ASSERT_EQ(f.tabs().activeSession().text(), QStringLiteral("Plan\nmore"));

    // The keyboard focus on a control that is no text: the menu's Undo and Redo still reach the document.
    QToolButton* tab = f.tabSelectButtons().value(0);
    ASSERT_NE(tab, nullptr);
    tab->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(tab));
    // A busy machine may hand the letters over one by one, each its own undo step: one step per letter at most.
    const auto stepTo = [&](const QString& target, const std::function<void()>& step) {
        int steps = 0;
        while (steps < 4 && f.tabs().activeSession().text() != target) {
            const QString before = f.tabs().activeSession().text();
            step();
            ++steps;
            EXPECT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().text() != before; }));
        }
        EXPECT_EQ(f.tabs().activeSession().text(), target);
        return steps;
    };
    const int steps = stepTo(QStringLiteral("Plan\n"), [&] { f.menuAction(QStringLiteral("undo:"))->trigger(); });
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.editorView()->rawText() == QStringLiteral("Plan\n"); }));
    EXPECT_EQ(stepTo(QStringLiteral("Plan\nmore"), [&] { f.menuAction(QStringLiteral("redo:"))->trigger(); }), steps);
    EXPECT_EQ(stepTo(QStringLiteral("Plan\n"), [&] { pressKey(Qt::Key_Z, Qt::ControlModifier); }), steps);
    EXPECT_EQ(stepTo(QStringLiteral("Plan\nmore"), [&] { pressKey(Qt::Key_Y, Qt::ControlModifier); }), steps);
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.editorView()->rawText() == QStringLiteral("Plan\nmore"); }));

    // Inside a text field they act on the field and leave the document alone.
    pressKey(Qt::Key_F, Qt::ControlModifier);
    pressKeys(QStringLiteral("abc"), msPerKey);
    PasteFriendlyTextField* field = f.content().editorPane()->findBar()->queryField();
    ASSERT_EQ(field->text(), QStringLiteral("abc")) << focusName().toStdString();
    f.menuAction(QStringLiteral("undo:"))->trigger();
    EXPECT_EQ(field->text(), QString());
    f.menuAction(QStringLiteral("redo:"))->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    EXPECT_EQ(f.tabs().activeSession().text(), QStringLiteral("Plan\nmore"));
    EXPECT_EQ(f.editorView()->rawText(), QStringLiteral("Plan\nmore"));
    pressKey(Qt::Key_Escape);
    saveWithKeys(f, path);
    EXPECT_EQ(readFileBytes(path), QByteArray("Plan\nmore"));
}

TEST(RealWindowFormattingFocus, RedoCarriesEveryStandardRedoKeyOfThePlatform)
{
    AppFixture f;
    QAction* redo = f.menuAction(QStringLiteral("redo:"));
    ASSERT_NE(redo, nullptr);
    const QList<QKeySequence> keys = redo->shortcuts();
    for (const QKeySequence& standard : QKeySequence::keyBindings(QKeySequence::Redo))
        EXPECT_TRUE(keys.contains(standard)) << standard.toString().toStdString();
    EXPECT_TRUE(keys.contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)));
    EXPECT_EQ(redo->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)) << "the one the menu shows";
}

TEST(RealWindowStartupFocus, AFirstLaunchPutsTheKeysInTheDocumentAndAltTypesNothing)
{
    AppFixture f;
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSessionIndex() && f.editorView(); }));
    waitUntilActive(f);
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(f.editorView())) << focusName().toStdString();
    const QString text = f.tabs().activeSession().text();
    ArticleTitleHeader* title = f.content().editorPane()->titleField();
    const QString heading = title->text();

    // Alt+F opens the File menu; Escape closes it again.
    pressKey(Qt::Key_F, Qt::AltModifier, QStringLiteral("f"));
    EXPECT_TRUE(AppFixture::waitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }));
    while (QApplication::activePopupWidget() || qobject_cast<QMenuBar*>(QApplication::focusWidget()))
        pressKey(Qt::Key_Escape);
    // Letters no menu takes type nothing either, in the document or in the title field.
    pressKey(Qt::Key_J, Qt::AltModifier, QStringLiteral("j"));
    pressKey(Qt::Key_Q, Qt::AltModifier | Qt::ShiftModifier, QStringLiteral("Q"));
    QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(title->width() - 4, title->height() / 2));
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(title));
    pressKey(Qt::Key_J, Qt::AltModifier, QStringLiteral("j"));
    pressKey(Qt::Key_1, Qt::AltModifier, QStringLiteral("1"));
    flushEditor(f);
    EXPECT_EQ(title->text(), heading);
    EXPECT_EQ(f.tabs().activeSession().text(), text);
    EXPECT_EQ(f.editorView()->rawText(), text);
}

TEST(RealWindowStartupFocus, AltWithALetterTypesNothingInTheEditorTheTitleOrTheFindField)
{
    AppFixture f;
    const QByteArray bytes = "# Plan\n\nwords\n";
    const QString path = f.openFile(QStringLiteral("plan.md"), bytes);
    waitUntilActive(f);
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(f.editorView())) << focusName().toStdString();
    for (const Qt::Key key : {Qt::Key_Q, Qt::Key_J, Qt::Key_Z, Qt::Key_7})
        pressKey(key, Qt::AltModifier, QString(QChar(char16_t(key)).toLower()));
    ArticleTitleHeader* title = f.content().editorPane()->titleField();
    QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(title->width() - 4, title->height() / 2));
    pressKey(Qt::Key_J, Qt::AltModifier, QStringLiteral("j"));
    pressKey(Qt::Key_F, Qt::ControlModifier);
    PasteFriendlyTextField* field = f.content().editorPane()->findBar()->queryField();
    ASSERT_TRUE(AppFixture::waitFor([&] { return QApplication::focusWidget() == field; })) << focusName().toStdString();
    pressKey(Qt::Key_J, Qt::AltModifier, QStringLiteral("j"));
    pressKeys(QStringLiteral("or"), msPerKey);
    EXPECT_EQ(field->text(), QStringLiteral("or"));
    EXPECT_EQ(title->text(), QStringLiteral("Plan"));
    pressKey(Qt::Key_Escape);
    flushEditor(f);
    EXPECT_EQ(f.tabs().activeSession().text(), QString::fromUtf8(bytes));
    EXPECT_EQ(f.editorView()->rawText(), QString::fromUtf8(bytes));
    saveWithKeys(f, path);
    EXPECT_EQ(readFileBytes(path), bytes);
}

} // namespace lumaroo
