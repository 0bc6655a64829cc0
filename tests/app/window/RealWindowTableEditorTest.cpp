// The table editor reached from the real window: the Markdown shortcut bar's table button asks the workspace,
// the window's sheets present the sheet, and what the sheet applies reaches the editor and, once saved, the
// file. Keys are real key events in the sheet's fields.

#include "app/window/MainWindow.h"
#include "editor/source/MarkdownNSTextView.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "ui/content/ContentView.h"
#include "ui/content/MainWindowSheets.h"
#include "ui/pane/EditorPane.h"
#include "ui/sheets/TableEditorSheet.h"
#include "ui/shortcuts/MarkdownShortcutBar.h"
#include "ui/shortcuts/ShortcutButton.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::AppFixture;

// Fills every header and cell with text that names its own place, so a cell that lands in the
// wrong row or column shows in a comparison: table(12, 2) has headers "h0" to "h11" and ends with
// the cell "1.11".
MarkdownTableModel table(int columns, int rows)
{
    MarkdownTableModel model;
    for (int column = 0; column < columns; ++column) {
        model.headers.append(QStringLiteral("h%1").arg(column));
        model.alignments.append(MarkdownTableAlignment::automatic);
    }
    for (int row = 0; row < rows; ++row) {
        QStringList cells;
        for (int column = 0; column < columns; ++column)
            cells.append(QStringLiteral("%1.%2").arg(row).arg(column));
        model.rows.append(cells);
    }
    return model;
}

// One running app with one file, Table.md, open in it; each test or case builds its own, so no
// text or sheet carries over. An ASSERT inside its void methods leaves only that method: the
// failure is recorded, but the calling test goes on to its next line.
struct TableWindow {
    AppFixture f;
    QString path;

    explicit TableWindow(const QString& text) { path = f.openFile(QStringLiteral("Table.md"), text.toUtf8()); }

    // Puts an empty selection, a caret, at the location. The events are processed before
    // returning, so whatever the move has queued is done when the table button is pressed next.
    void select(qint64 location)
    {
        MarkdownNSTextView* view = f.editorView();
        ASSERT_NE(view, nullptr);
        view->setFocus();
        view->setSelectedRange(TextRange{location, 0}, true);
        QCoreApplication::processEvents();
    }

    // Null both when no sheet is presented for the table editor and when the presented one is of
    // another type, so the tests also use it to check that the sheet is gone.
    TableEditorSheet* sheet()
    {
        return qobject_cast<TableEditorSheet*>(
            f.content().sheets()->presentedSheet(&MainWindowSheetMakers::tableEditor));
    }

    // Presses the table button as a person does; the sheet it brings, or null.
    TableEditorSheet* pressTableButton()
    {
        ShortcutButton* button = f.content().editorPane()->markdownShortcutBar()->button(QStringLiteral("slash.table"));
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
        // method returns a pointer; the null check below does the leaving instead.
        EXPECT_NE(button, nullptr);
        if (!button)
            return nullptr;
        EXPECT_TRUE(button->isVisible());
        EXPECT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
        return sheet();
    }

    // The text everywhere it is kept: the workspace's session, the editor and, once saved, the file.
    void expectText(const QString& expected, const char* entry)
    {
        // The session is compared without waiting, so the text must have reached it before this
        // call; the editor and the file may follow later and are waited for.
        EXPECT_EQ(f.tabs().activeSession().text(), expected) << entry;
        EXPECT_TRUE(AppFixture::waitFor([&] { return f.editorView()->rawText() == expected; }))
            << entry << ": the editor shows " << f.editorView()->rawText().toStdString();
        QAction* save = f.menuAction(QStringLiteral("save:"));
        ASSERT_NE(save, nullptr);
        // QAction::trigger() does nothing on a disabled action, so the menu items are validated
        // against the changed document before Save is triggered.
        f.app->menus().validateMenuItems();
        save->trigger();
        EXPECT_TRUE(AppFixture::waitFor([&] { return test::readFileBytes(path) == expected.toUtf8(); }))
            << entry << ": the file holds " << test::readFileBytes(path).toStdString();
    }
};

TEST(RealWindowTableEditor, ReturnInACellAppliesTheEditedTableInPlaceOfTheFormerOne)
{
    // Twelve columns: more than the sheet lets a table grow to, applied whole.
    const MarkdownTableModel model = table(12, 2);
    const QString before = QStringLiteral("Intro\n\n");
    const QString after = QStringLiteral("\n\nOutro\n");
    TableWindow w(before + model.markdown() + after);
    // "Intro\n\n" is 7 characters long, so the table starts at 7 and the caret at 10 stands within
    // its header row. That makes the button open the existing table for editing and not start a
    // new one.
    w.select(before.size() + 3);
    TableEditorSheet* sheet = w.pressTableButton();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget()->window(), &w.f.window());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->width(), 960);
    EXPECT_EQ(sheet->titleLabel()->text(), localizedString(QStringLiteral("table.editor.titleEdit")));
    EXPECT_FALSE(sheet->addColumnButton()->isEnabled());

    // Fields are indexed by row, then column: the last cell of the last row, which holds "1.11".
    // The typed keys follow that text, giving "1.11 | new".
    QLineEdit* cell = sheet->cellFields()[1][11];
    cell->setFocus();
    QTest::keyClicks(cell, QStringLiteral(" | new"));
    QTest::keyClick(cell, Qt::Key_Return);

    MarkdownTableModel expected = model;
    expected.rows[1][11] = QStringLiteral("1.11 | new");
    // Nothing is waited for after Return: the request, the sheet, the status message and the
    // selection must all have changed by the time the key event is handled.
    EXPECT_FALSE(w.f.sheets().tableEditorRequest());
    EXPECT_EQ(w.sheet(), nullptr);
    EXPECT_EQ(w.f.status().statusMessage(), localizedString(QStringLiteral("status.tableApplied")));
    const QString text = before + expected.markdown() + after;
    // After applying, the caret stands directly behind the table, before the blank line that leads
    // to "Outro", with nothing selected.
    EXPECT_EQ(w.f.tabs().activeSession().selectedTextRange,
              (DocumentTextRange{before.size() + expected.markdown().size(), 0}));
    w.expectText(text, "edited table");
    // Cuts exactly the table's characters out of the text and parses its lines again. An unescaped
    // pipe would split the last cell in two, and the result would no longer equal the expected
    // model.
    const std::optional<MarkdownTableModel> written =
        MarkdownTableModel::parse(text.mid(before.size(), expected.markdown().size()).split(u'\n'));
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, expected) << "the pipe in the cell is escaped and read back";
}

TEST(RealWindowTableEditor, ApplyWithoutAnEditLeavesTheSavedFileAsItWas)
{
    // Ragged rows, CJK cells and a row whose extra pipe implies a column: the model would write all of it otherwise.
    const QString text = QStringLiteral("前文\n\n| 名前 | 都市 |\n|---|:-:|\n| 山田 | 東京 | 余り |\n| 李 |\n\n後文\n");
    TableWindow w(text);
    // Read before the sheet opens, so that any later write to the file shows as a newer time.
    const QDateTime modified = QFileInfo(w.path).lastModified();
    w.select(text.indexOf(QStringLiteral("| 名前")) + 2);
    TableEditorSheet* sheet = w.pressTableButton();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleLabel()->text(), localizedString(QStringLiteral("table.editor.titleEdit")));
    // Two body rows, although one has three cells and the other a single one under a header of
    // two.
    ASSERT_EQ(sheet->cellFields().size(), 2);
    EXPECT_EQ(sheet->cellFields()[1][0]->text(), QStringLiteral("李"));
    const QString status = w.f.status().statusMessage();

    QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
    EXPECT_EQ(w.sheet(), nullptr);
    EXPECT_FALSE(w.f.sheets().tableEditorRequest());
    EXPECT_EQ(w.f.status().statusMessage(), status);
    for (const char* moment : {"at once", "after the autosave delay"}) {
        SCOPED_TRACE(moment);
        // Compared as strings, since comparing the char pointers would compare addresses. qWait
        // counts milliseconds, so the factor of 2000 waits twice a delay given in seconds, leaving
        // time for an autosave to have run.
        if (QLatin1String(moment) != QLatin1String("at once"))
            QTest::qWait(int(WorkspaceDocumentSaves::autoSaveDelay * 2000));
        EXPECT_EQ(w.f.tabs().activeSession().text(), text);
        EXPECT_EQ(w.f.editorView()->rawText(), text);
        EXPECT_FALSE(w.f.tabs().activeSession().isDirty());
        // Applying an unchanged table must not leave an undo step either, which the equal text
        // alone would not show.
        EXPECT_FALSE(w.f.editing().canUndo(w.f.tabs().activeSession().id));
        EXPECT_EQ(test::readFileBytes(w.path), text.toUtf8());
        // Writing the same bytes again would pass the comparison above; only the modification time
        // tells that the file was not touched.
        EXPECT_EQ(QFileInfo(w.path).lastModified(), modified);
    }
}

TEST(RealWindowTableEditor, ANewTableIsSetApartFromTheTextAroundIt)
{
    struct Case {
        const char* name;
        QString text;
        qint64 caret;
        QString before;
        QString after;
    };
    // The caret at 1 splits "ab", so each half ends up a blank line away from the table. In the
    // empty document there is no text to keep apart, yet line breaks are still expected on both
    // sides.
    const Case cases[] = {
        {"in the middle of a line", "ab", 1, "a\n\n", "\n\nb"},
        {"in an empty document", "", 0, "\n", "\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableWindow w(c.text);
        w.select(c.caret);
        TableEditorSheet* sheet = w.pressTableButton();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->titleLabel()->text(), localizedString(QStringLiteral("table.editor.titleNew")));
        EXPECT_EQ(sheet->width(), 612);
        QTest::keyClicks(sheet->headerFields()[0], QStringLiteral("Name"));
        QTest::keyClicks(sheet->cellFields()[0][0], QStringLiteral("Ada"));
        // Taken before Apply, while the sheet still exists. Building the expected text from the
        // sheet's own model covers its empty cells too, without fixing here how many rows and
        // columns a new table has.
        const QString table = sheet->model().markdown();
        // Shows that the typed header reached the model; without this, a table that lost the
        // typing would still match itself in the document.
        EXPECT_TRUE(table.startsWith(QStringLiteral("| Name"))) << table.toStdString();
        QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
        EXPECT_EQ(w.sheet(), nullptr);
        w.expectText(c.before + table + c.after, c.name);
    }
}

TEST(RealWindowTableEditor, EscapeAndCancelLeaveTheDocumentAsItWas)
{
    const QString text = QStringLiteral("| a | b |\n| --- | --- |\n| 1 | 2 |\n");
    TableWindow w(text);
    w.select(2);
    // Both ways run in the same window, so the second pass also shows that the first left the
    // document and the table button ready for use.
    for (const char* way : {"Escape", "Cancel"}) {
        SCOPED_TRACE(way);
        TableEditorSheet* sheet = w.pressTableButton();
        ASSERT_NE(sheet, nullptr);
        QLineEdit* cell = sheet->cellFields()[0][0];
        cell->setFocus();
        QTest::keyClicks(cell, QStringLiteral("changed"));
        // A row is added as well as a cell edited, so that a change to the table's shape is thrown
        // away along with a change to its text.
        QTest::mouseClick(sheet->addRowButton(), Qt::LeftButton);
        if (QLatin1String(way) == QLatin1String("Escape"))
            QTest::keyClick(sheet->cellFields()[0][1], Qt::Key_Escape);
        else
            QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_FALSE(w.f.sheets().tableEditorRequest());
        EXPECT_EQ(w.sheet(), nullptr);
        EXPECT_EQ(w.f.tabs().activeSession().text(), text);
        EXPECT_FALSE(w.f.tabs().activeSession().isDirty());
    }
}

TEST(RealWindowTableEditor, ARefusedApplyKeepsTheSheetAndCancelStillClosesIt)
{
    // The sheet opens on "ab" with the caret between the letters, so there is a definite place
    // where the new table would go.
    TableWindow w(QStringLiteral("ab"));
    w.select(1);
    TableEditorSheet* sheet = w.pressTableButton();
    ASSERT_NE(sheet, nullptr);
    // The document changes under the sheet, as a reload from disk would change it.
    ASSERT_TRUE(w.f.editing().updateSessionCursor(QStringLiteral("abc"), {3, 0}, w.f.tabs().activeSession().id));
    // Return applies from a header field as it does from a cell. The text is now "abc" and no
    // longer the "ab" the sheet was opened on, so the apply is refused and nothing is inserted.
    QTest::keyClick(sheet->headerFields()[0], Qt::Key_Return);
    EXPECT_EQ(w.f.status().statusMessage(), localizedString(QStringLiteral("editor.content.changedDuringAction")));
    EXPECT_EQ(w.f.tabs().activeSession().text(), QStringLiteral("abc"));
    EXPECT_TRUE(w.f.sheets().tableEditorRequest());
    // The very same sheet, not a new one in its place, so whatever was typed into it is still
    // there.
    EXPECT_EQ(w.sheet(), sheet);
    EXPECT_TRUE(sheet->isVisible());

    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(w.f.sheets().tableEditorRequest());
    EXPECT_EQ(w.sheet(), nullptr);
}

} // namespace
} // namespace lumaroo
