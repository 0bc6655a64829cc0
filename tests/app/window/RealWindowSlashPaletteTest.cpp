// The quick-insert list in the real window, reached as a person reaches it: "/" typed into the source
// editor opens it, the arrows, Return and Escape typed into the same editor drive it, the pointer
// highlights and clicks its rows. The editor keeps the keyboard throughout.

#include "editor/source/MarkdownNSTextView.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "ui/content/ContentView.h"
#include "ui/palette/SlashCommandPalette.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using test::AppFixture;

// Each test builds its own application fixture, opens a document with the caret at its end, types
// a slash and then compares what the key or pointer events left behind. The results are read from
// separate places: the list's state in the sheets, the row widgets, the editor's own text, the
// workspace's session text and sometimes the file on disk. Row indexes run from 0 for heading 1 to
// 7 for image, and the expected indexes depend on that order. A file must be open before the
// helpers that send keys to the editor are used.
SlashCommandPalette& palette(AppFixture& f)
{
    return *f.content().slashPalette();
}

// Asks both the workspace's flag and the widget, so true means they agree that the list is open.
// False says only that at least one of them is off.
bool isListShown(AppFixture& f)
{
    return f.sheets().isSlashCommandVisible() && palette(f).isVisible();
}

// Opens a file holding `text` and puts the caret at its end, in the focused editor.
QString openWithCaretAtEnd(AppFixture& f, const QString& name, const QString& text)
{
    const QString path = f.openFile(name, text.toUtf8());
    MarkdownNSTextView* view = f.editorView();
    EXPECT_NE(view, nullptr);
    // A helper that returns a value cannot use gtest's ASSERT macros, so a missing editor is
    // recorded as a failure above and the function leaves before touching the null pointer.
    if (!view)
        return path;
    view->activateWindow();
    view->setFocus(Qt::MouseFocusReason);
    // A range of length 0 is a bare caret; the offset counts UTF-16 units, as QString::size()
    // does.
    view->setSelectedRange(TextRange{text.size(), 0});
    QCoreApplication::processEvents();
    return path;
}

// Sends the key to the editor view even while the list is open, so a test sees whether the list or
// the text receives it. Pending events run before returning, so callers can check the result at
// once.
void key(AppFixture& f, Qt::Key code)
{
    QTest::keyClick(f.editorView(), code);
    QCoreApplication::processEvents();
}

// The session's copy of the text, held apart from the editor's rawText(). Tests compare both to
// catch an insertion that reaches only one of them.
QString workspaceText(AppFixture& f)
{
    return f.tabs().activeSession().text();
}

// Saves the active tab through the menu and waits for the bytes on disk.
void saveAndExpect(AppFixture& f, const QString& path, const QString& expected)
{
    f.menuAction(QStringLiteral("save:"))->trigger();
    // The comparison is on exact bytes, so a line break added or a trailing space dropped while
    // saving would fail it.
    EXPECT_TRUE(AppFixture::waitFor([&] { return test::readFileBytes(path) == expected.toUtf8(); }))
        << "disk: " << test::readFileBytes(path).toStdString();
}

QString shotsFolder(const test::TemporaryDirectory& scratch)
{
    // A folder named in the environment wins over the scratch folder, so the pictures can be kept
    // after the run.
    const QString folder =
        qEnvironmentVariableIsSet("LUMAROO_SHOTS_DIR") ? qEnvironmentVariable("LUMAROO_SHOTS_DIR") : scratch.path();
    QDir().mkpath(folder);
    return folder;
}

} // namespace

TEST(RealWindowSlashPalette, ASlashAtTheStartOrAfterWhiteSpaceOpensTheListAtItsFirstRow)
{
    AppFixture f;
    struct Case {
        const char* name;
        QString text;
        bool opens;
    };
    const Case cases[] = {
        {"empty", QString(), true},
        {"after-space", QStringLiteral("see "), true},
        {"after-line-break", QStringLiteral("intro\n"), true},
        {"after-letter", QStringLiteral("and"), false},
    };
    // The cases share one window, each with a file of its own, so a list left open by one case
    // would spoil the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openWithCaretAtEnd(f, QString::fromLatin1(c.name) + QStringLiteral(".md"), c.text);
        // Left on another row when it last closed: opening starts at the top again.
        f.sheets().setSlashCommandSelectionIndex(5);
        f.typeKeys(QStringLiteral("/"));
        QCoreApplication::processEvents();
        EXPECT_EQ(isListShown(f), c.opens);
        EXPECT_EQ(f.editorView()->rawText(), c.text + u'/') << "the slash is typed either way";
        if (!c.opens) {
            // With no list, Return is a line break again.
            key(f, Qt::Key_Return);
            EXPECT_EQ(f.editorView()->rawText(), c.text + QStringLiteral("/\n"));
            continue;
        }
        // The index was set to 5 before the slash was typed, so 0 here proves that opening resets
        // it.
        EXPECT_EQ(f.sheets().slashCommandSelectionIndex(), 0);
        EXPECT_TRUE(palette(f).row(SlashCommand::heading1)->isHighlighted());
        EXPECT_EQ(QApplication::focusWidget(), f.editorView()) << "the editor keeps the keyboard";
        const QRect area = palette(f).geometry();
        EXPECT_EQ(area.width(), 320);
        EXPECT_EQ(area.top(), 74);
        // Whole-pixel centring can be off by one: in a content width of 1001 the centre is x =
        // 500, while a list 320 wide placed at 340 has its centre at 499.
        EXPECT_NEAR(area.center().x(), f.content().rect().center().x(), 1);
        // A list lower than its size hint would cut off rows.
        EXPECT_GE(area.height(), palette(f).sizeHint().height());
        key(f, Qt::Key_Escape);
    }
}

TEST(RealWindowSlashPalette, TheArrowsWrapAroundTheListAndLeaveTheCaretWhereItIs)
{
    AppFixture f;
    openWithCaretAtEnd(f, QStringLiteral("arrows.md"), QStringLiteral("one\ntwo\n"));
    f.typeKeys(QStringLiteral("/"));
    ASSERT_TRUE(isListShown(f));

    // Up from row 0 wraps to the last of the eight rows, index 7; the Down that follows wraps back
    // to 0.
    key(f, Qt::Key_Up);
    EXPECT_EQ(f.sheets().slashCommandSelectionIndex(), 7);
    EXPECT_TRUE(palette(f).row(SlashCommand::image)->isHighlighted());
    EXPECT_FALSE(palette(f).row(SlashCommand::heading1)->isHighlighted());
    key(f, Qt::Key_Down);
    EXPECT_EQ(f.sheets().slashCommandSelectionIndex(), 0);
    key(f, Qt::Key_Down);
    key(f, Qt::Key_Down);
    EXPECT_EQ(f.sheets().slashCommandSelectionIndex(), 2);
    // The text before the slash has 8 characters, so the caret stands at 9, behind the slash,
    // although the arrows would normally move it between lines.
    EXPECT_EQ(f.editorView()->selectedRange(), (TextRange{9, 0}));
    EXPECT_EQ(f.editorView()->rawText(), QStringLiteral("one\ntwo\n/"));
}

TEST(RealWindowSlashPalette, ReturnInsertsTheHighlightedCommandInPlaceOfTheSlashAndNoLineBreak)
{
    AppFixture f;
    const QString path = openWithCaretAtEnd(f, QStringLiteral("return.md"), QStringLiteral("Intro\n"));
    f.typeKeys(QStringLiteral("/"));
    ASSERT_TRUE(isListShown(f));
    key(f, Qt::Key_Down);
    key(f, Qt::Key_Return);
    // After a slash the heading is a bare marker with the caret behind it, ready for the title.
    EXPECT_EQ(workspaceText(f), QStringLiteral("Intro\n## "));
    EXPECT_EQ(f.editorView()->rawText(), QStringLiteral("Intro\n## "));
    // "Intro" and its line break take 6 characters and the marker with its space takes 3, so the
    // caret is at 9.
    EXPECT_EQ(f.editorView()->selectedRange(), (TextRange{9, 0}));
    EXPECT_FALSE(isListShown(f));
    EXPECT_EQ(f.status().statusMessage(), QStringLiteral("Inserted ") + slashCommandTitle(SlashCommand::heading2));
    f.typeKeys(QStringLiteral("Title"));
    saveAndExpect(f, path, QStringLiteral("Intro\n## Title"));

    // The table comes with its first column title selected, so typing replaces it.
    key(f, Qt::Key_Return);
    // The first Return ends the title's line and the second leaves an empty one, so the next slash
    // stands at the start of a line.
    key(f, Qt::Key_Return);
    f.typeKeys(QStringLiteral("/"));
    ASSERT_TRUE(isListShown(f));
    key(f, Qt::Key_Up);
    // Two steps up from row 0 go to 7 and then to 6, the table.
    key(f, Qt::Key_Up);
    key(f, Qt::Key_Return);
    // The column titles are looked up as localized strings, so the expected text and the
    // selection's length follow the language in use.
    const QString column1 = localizedString(QStringLiteral("snippet.tableColumn1"));
    const QString table = u'\n' + QStringLiteral("| ") + column1 + QStringLiteral(" | ") +
                          localizedString(QStringLiteral("snippet.tableColumn2")) + QStringLiteral(" | ") +
                          localizedString(QStringLiteral("snippet.tableColumn3")) +
                          QStringLiteral(" |\n| --- | --- | --- |\n|  |  |  |\n");
    const QString before = QStringLiteral("Intro\n## Title\n\n");
    EXPECT_EQ(workspaceText(f), before + table);
    EXPECT_EQ(f.editorView()->rawText(), before + table);
    // The 3 skips the line break, the pipe and the space that open the table. The text before it
    // has 16 characters, so the selection starts at 19.
    EXPECT_EQ(f.editorView()->selectedRange(), (TextRange{before.size() + 3, column1.size()}));
    EXPECT_FALSE(isListShown(f));
}

TEST(RealWindowSlashPalette, APointedRowIsTheOneReturnOrAClickInserts)
{
    AppFixture f;
    const QString path = openWithCaretAtEnd(f, QStringLiteral("pointer.md"), QStringLiteral("Intro\n"));
    f.typeKeys(QStringLiteral("/"));
    ASSERT_TRUE(isListShown(f));
    QTest::mouseMove(palette(f).row(SlashCommand::quote), QPoint(50, 10));
    QTest::mouseMove(palette(f).row(SlashCommand::quote), QPoint(60, 12));
    // Index 3 is the quote row, after the three headings. Hover may be handled on a later turn of
    // the event loop, hence the wait.
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.sheets().slashCommandSelectionIndex() == 3; }));
    EXPECT_TRUE(palette(f).row(SlashCommand::quote)->isHighlighted());
    key(f, Qt::Key_Return);
    EXPECT_EQ(workspaceText(f), QStringLiteral("Intro\n> "));
    EXPECT_EQ(f.editorView()->rawText(), QStringLiteral("Intro\n> "));
    EXPECT_FALSE(isListShown(f));
    saveAndExpect(f, path, QStringLiteral("Intro\n> "));

    // A click: an empty code block on lines of its own with the caret inside, and the keyboard still in the
    // editor.
    openWithCaretAtEnd(f, QStringLiteral("click.md"), QStringLiteral("Intro "));
    f.typeKeys(QStringLiteral("/"));
    ASSERT_TRUE(isListShown(f));
    QTest::mouseClick(palette(f).row(SlashCommand::codeBlock), Qt::LeftButton, {}, QPoint(60, 12));
    QCoreApplication::processEvents();
    EXPECT_EQ(workspaceText(f), QStringLiteral("Intro \n```\n\n```"));
    EXPECT_EQ(f.editorView()->rawText(), workspaceText(f));
    // "Intro " is 6 characters, the line break makes 7, the three backticks 10 and their line
    // break 11: the caret is on the empty line between the fences.
    EXPECT_EQ(f.editorView()->selectedRange(), (TextRange{11, 0}));
    EXPECT_FALSE(isListShown(f));
    // A mouse click can move the focus to the widget it hits, so this is checked apart from the
    // key-driven cases.
    EXPECT_EQ(QApplication::focusWidget(), f.editorView());
}

TEST(RealWindowSlashPalette, AListOpeningUnderARestingPointerStartsAtTheTopAndFollowsTheArrows)
{
    AppFixture f;
    openWithCaretAtEnd(f, QStringLiteral("resting.md"), QString());
    f.typeKeys(QStringLiteral("/"));
    ASSERT_TRUE(isListShown(f));
    // Two steps, so that the pointer really moves even when it already rested there.
    QTest::mouseMove(palette(f).row(SlashCommand::quote), QPoint(50, 10));
    QTest::mouseMove(palette(f).row(SlashCommand::quote), QPoint(60, 12));
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.sheets().slashCommandSelectionIndex() == 3; }));
    key(f, Qt::Key_Escape);
    ASSERT_FALSE(isListShown(f));

    // The pointer stays where the quote row was; the list comes back under it.
    f.typeKeys(QStringLiteral(" /"));
    ASSERT_TRUE(isListShown(f));
    // Gives a late hover event time to arrive; if the resting pointer counted as pointing, the
    // index would jump to 3.
    QTest::qWait(50);
    EXPECT_EQ(f.sheets().slashCommandSelectionIndex(), 0);
    key(f, Qt::Key_Down);
    key(f, Qt::Key_Down);
    // The same pause after the arrows: the pointer must not pull the highlight back to the quote
    // row.
    QTest::qWait(50);
    EXPECT_EQ(f.sheets().slashCommandSelectionIndex(), 2);
    key(f, Qt::Key_Return);
    // The first slash, left by Escape, and the space stay; only the second slash is replaced. As
    // its line already holds text, the heading is put on a new line, unlike after "Intro" and a
    // line break, where none is added.
    EXPECT_EQ(workspaceText(f), QStringLiteral("/ \n### "));
}

TEST(RealWindowSlashPalette, EscapeClosesTheListAndTheSlashStays)
{
    AppFixture f;
    const QString path = openWithCaretAtEnd(f, QStringLiteral("escape.md"), QStringLiteral("a "));
    f.typeKeys(QStringLiteral("/"));
    ASSERT_TRUE(isListShown(f));
    // Moves the highlight first, so the later text also shows that Escape drops the choice instead
    // of inserting heading 2.
    key(f, Qt::Key_Down);
    key(f, Qt::Key_Escape);
    EXPECT_FALSE(isListShown(f));
    EXPECT_EQ(f.editorView()->rawText(), QStringLiteral("a /"));
    // Closed, the keys are the editor's again.
    key(f, Qt::Key_Return);
    f.typeKeys(QStringLiteral("b"));
    EXPECT_EQ(f.editorView()->rawText(), QStringLiteral("a /\nb"));
    saveAndExpect(f, path, QStringLiteral("a /\nb"));
}

TEST(RealWindowSlashPalette, ARefusedInsertionKeepsTheListWithItsHighlight)
{
    AppFixture f;
    // Without an image dialog the image entry cannot be served: it is faded and Return on it does nothing.
    f.commands().services().showInsertImageDialog = nullptr;
    openWithCaretAtEnd(f, QStringLiteral("refused.md"), QString());
    f.typeKeys(QStringLiteral("/"));
    ASSERT_TRUE(isListShown(f));
    EXPECT_FALSE(palette(f).row(SlashCommand::image)->isEnabled());
    // Up wraps from row 0 to the image row at 7, so the arrows can still land on a disabled row.
    key(f, Qt::Key_Up);
    key(f, Qt::Key_Return);
    EXPECT_TRUE(isListShown(f));
    EXPECT_EQ(f.sheets().slashCommandSelectionIndex(), 7);
    // Neither a snippet nor a line break was added: the open list takes the Return even when it
    // refuses the command.
    EXPECT_EQ(f.editorView()->rawText(), QStringLiteral("/"));
    // The list still answers: the first row inserts.
    key(f, Qt::Key_Down);
    key(f, Qt::Key_Return);
    EXPECT_EQ(workspaceText(f), QStringLiteral("# "));
    EXPECT_FALSE(isListShown(f));
}

TEST(RealWindowSlashPalette, TheListInEachThemeWithArcticFrostsHighlight)
{
    AppFixture f;
    const test::TemporaryDirectory scratch;
    const QString shots = shotsFolder(scratch);
    openWithCaretAtEnd(f, QStringLiteral("themes.md"), QStringLiteral("# Notes\n\nSome text under the list.\n\n"));
    f.typeKeys(QStringLiteral("/"));
    ASSERT_TRUE(isListShown(f));
    // Puts the highlight on heading 2, the row whose colour is sampled below.
    key(f, Qt::Key_Down);
    for (InterfaceTheme theme : interfaceThemeAllCases) {
        const QString name = interfaceThemeRawValue(theme);
        SCOPED_TRACE(name.toStdString());
        // The theme changes through the stored setting while the list is open, so the list has to
        // take on new colours without closing.
        f.app->defaults().set(QStringLiteral("interfaceTheme"), UserDefaultsValue(name));
        QCoreApplication::processEvents();
        ASSERT_TRUE(isListShown(f));
        const QImage window = f.content().grab().toImage();
        EXPECT_TRUE(window.save(shots + QStringLiteral("/slash-palette-%1.png").arg(name)));
        if (theme != InterfaceTheme::arcticFrost)
            continue;
        SlashCommandRow* row = palette(f).row(SlashCommand::heading2);
        // A point 4 pixels from the row's right edge at half its height, chosen to read the row's
        // background, then translated into the content view's coordinates.
        const QPoint inRow = row->mapTo(&f.content(), QPoint(row->width() - 4, row->height() / 2));
        // The picture is addressed in device pixels: at a ratio of 2, the point (100, 50) is read
        // at (200, 100).
        EXPECT_EQ(window.pixelColor(inRow * window.devicePixelRatio()).name(), QStringLiteral("#dceeff"));
    }
}

} // namespace lumaroo
