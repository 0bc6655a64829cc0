/*
 * Drives the table editor sheet inside a real workspace and checks its layout, its limits, its
 * edits and how it ends. A test puts a document in a tab and requests the editor, or sets a
 * request by hand; the window's sheets then present a TableEditorSheet through the maker given to
 * them. Clicks and keys go to the sheet's own fields and buttons, and the results are read from
 * its model, its widgets and the shared request. That request ties the steps together: it is
 * cleared before the same fixture opens another table, and Cancel clears it too.
 */
#include "ui/sheets/TableEditorSheet.h"

#include "platform/defaults/UserDefaults.h"
#include "support/TemporaryDirectory.h"
#include "ui/content/MainWindowSheets.h"
#include "ui/sidebar/SidebarPalette.h"
#include "workspace/commands/WorkspaceFormatting.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// A table whose every cell says where it stands, so that a misplaced cell shows.
MarkdownTableModel table(int columns, int rows)
{
    // Headers read h0, h1 and so on, and cells read row.column: table(2, 1) has the headers h0 and
    // h1 and the single row 0.0, 0.1. With no rows asked for, only the headers remain.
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

// The real workspace with the window's sheets presenting the table editor through the maker the
// application plugs in.
struct SheetFixture {
    // The order of these members matters. The English texts are built from w.localization, and the
    // sheets are given the host and parts of the workspace, so they are declared last.
    test::WorkspaceFixture w;
    test::EnglishTexts english{w.localization};
    QWidget host;
    std::unique_ptr<MainWindowSheets> sheets;

    SheetFixture()
    {
        // The host is sized and shown before the sheets exist, so that a sheet has a visible
        // window to be presented over and to be modal to.
        host.resize(1100, 700);
        host.show();
        MainWindowSheetMakers makers;
        makers.tableEditor = TableEditorSheet::maker(w.formatting(), w.sheets(), w.defaults, w.announcements());
        sheets = std::make_unique<MainWindowSheets>(
            MainWindowSheets::Components{w.sheets(), w.writingPreferences(), w.assistant(), w.editorInputRecovery(),
                                         w.history(), w.announcements()},
            &host, makers);
    }

    // The sheets go first, while the host and the workspace they were given are still alive.
    ~SheetFixture() { sheets.reset(); }

    TableEditorSheet* sheet() const
    {
        // Null when nothing is presented for the table editor, which is how the tests see that the
        // sheet has gone.
        return qobject_cast<TableEditorSheet*>(sheets->presentedSheet(&MainWindowSheetMakers::tableEditor));
    }

    // A document holding the table (or only `text`), with the caret at `caret`, and the table button's request.
    TableEditorSheet* openOn(const QString& text, qint64 caret)
    {
        // The tab replaces all earlier ones and is made active before the request, because the
        // request works on the active document and its caret. The caret is a range of length 0.
        DocumentSession tab(text);
        tab.selectedTextRange = {caret, 0};
        w.tabs().setSessions({tab});
        w.tabs().setActiveSessionID(tab.id);
        w.formatting().requestTableEditor();
        // The layout and the scroll bars settle through posted events.
        for (int round = 0; round < 2; ++round)
            QCoreApplication::processEvents();
        return sheet();
    }

    // Caret 0 lies in the header line of the table, so the request picks up the existing table
    // instead of starting a new one. The added line break ends the table's last line.
    TableEditorSheet* openOn(const MarkdownTableModel& model) { return openOn(model.markdown() + "\n", 0); }
};

QString shotsFolder(const test::TemporaryDirectory& scratch)
{
    // LUMAROO_SHOTS_DIR sends the pictures to a folder of the caller's choice; without it they go
    // to the test's scratch folder, which must outlive the use of the returned path.
    const QString shots =
        qEnvironmentVariableIsSet("LUMAROO_SHOTS_DIR") ? qEnvironmentVariable("LUMAROO_SHOTS_DIR") : scratch.path();
    // Saving an image does not create missing folders, so the whole path is made here. A folder
    // that already exists is left as it is.
    QDir().mkpath(shots);
    return shots;
}

TEST(TableEditorSheet, ANewTableShowsThreeEmptyColumnsAndTwoRowsAtItsWidth)
{
    SheetFixture f;
    // The text "intro" and its line break are six characters, so caret 6 stands on the empty line
    // after them, outside any table. That makes the request one for a new table.
    TableEditorSheet* sheet = f.openOn(QStringLiteral("intro\n"), 6);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->size(), QSize(612, 480));
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("New Table"));
    EXPECT_EQ(sheet->subtitleLabel()->text(), localizedString(QStringLiteral("table.editor.subtitle")));

    ASSERT_EQ(sheet->alignmentPickers().size(), 3);
    ASSERT_EQ(sheet->headerFields().size(), 3);
    ASSERT_EQ(sheet->cellFields().size(), 2);
    QComboBox* picker = sheet->alignmentPickers().first();
    // The order of the entries is relied on further down: index 0 is the automatic alignment and
    // index 3 is right.
    ASSERT_EQ(picker->count(), 4);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("Automatic"));
    EXPECT_EQ(picker->itemText(3), QStringLiteral("Right"));
    EXPECT_FALSE(picker->itemIcon(1).isNull());
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_EQ(picker->width(), 150);
    EXPECT_EQ(sheet->headerFields().first()->placeholderText(), QStringLiteral("Header"));
    EXPECT_TRUE(sheet->headerFields().first()->font().bold());
    for (const QList<QLineEdit*>& row : sheet->cellFields()) {
        ASSERT_EQ(row.size(), 3);
        EXPECT_TRUE(row.first()->text().isEmpty());
        EXPECT_EQ(row.first()->width(), 150);
    }
    for (QToolButton* remove : sheet->removeRowButtons()) {
        EXPECT_TRUE(remove->isEnabled()) << "two rows: either may go";
        EXPECT_EQ(remove->toolTip(), QStringLiteral("Remove this row"));
    }
    EXPECT_TRUE(sheet->applyButton()->isDefault());
    // Qt makes push buttons in a dialog auto-default unless told otherwise, and a focused
    // auto-default button takes Return from the default one. These must have it off so that Return
    // keeps applying the table.
    for (QPushButton* other :
         {sheet->addRowButton(), sheet->addColumnButton(), sheet->removeColumnButton(), sheet->cancelButton()})
        EXPECT_FALSE(other->autoDefault()) << other->objectName().toStdString();

    // An existing table is edited, not new.
    f.w.sheets().setTableEditorRequest(std::nullopt);
    // The earlier request was cleared first, so this one presents a sheet for its own table. The
    // old sheet pointer must not be used again; it is replaced here.
    sheet = f.openOn(table(2, 1));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Edit Table"));
    EXPECT_EQ(sheet->headerFields().last()->text(), QStringLiteral("h1"));
    EXPECT_EQ(sheet->cellFields()[0][1]->text(), QStringLiteral("0.1"));
}

TEST(TableEditorSheet, TheWidthFollowsTheColumnsWithinItsBoundsAndTheLimitsOnlyDisableButtons)
{
    struct Case {
        int columns;
        int rows;
        int width;
        bool addColumn;
        bool removeColumn;
        bool addRow;
        bool scrollsAcross;
    };
    // The expected widths fit 120 plus 164 for each column, held between 560 and 960: three
    // columns give 612, two would give 448 and are raised to 560, six would give 1104 and are cut
    // to 960 and scroll across. Adding columns ends at 10 and adding rows at 200, while removing a
    // column is refused only for the last one. The cases with 12 columns and 201 rows start beyond
    // the limits.
    const Case cases[] = {
        {1, 1, 560, true, false, true, false},   {3, 2, 612, true, true, true, false},
        {6, 1, 960, true, true, true, true},     {10, 1, 960, false, true, true, true},
        {12, 3, 960, false, true, true, true},   {2, 199, 560, true, true, true, false},
        {2, 200, 560, true, true, false, false}, {2, 201, 560, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << " columns, " << c.rows << " rows");
        // A fixture of its own for each case, so no request, tab or sheet is carried over from the
        // one before.
        SheetFixture f;
        const MarkdownTableModel model = table(c.columns, c.rows);
        TableEditorSheet* sheet = f.openOn(model);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->model(), model) << "a parsed table larger than the limits stays whole";
        EXPECT_EQ(sheet->width(), c.width);
        EXPECT_EQ(sheet->height(), 480);
        EXPECT_EQ(sheet->alignmentPickers().size(), c.columns);
        EXPECT_EQ(sheet->headerFields().size(), c.columns);
        EXPECT_EQ(sheet->cellFields().size(), c.rows);
        EXPECT_EQ(sheet->addColumnButton()->isEnabled(), c.addColumn);
        EXPECT_EQ(sheet->removeColumnButton()->isEnabled(), c.removeColumn);
        EXPECT_EQ(sheet->addRowButton()->isEnabled(), c.addRow);
        // The bar has a range only when the grid is wider than the sheet allows, so its maximum
        // tells whether the table scrolls sideways.
        EXPECT_EQ(sheet->gridScrollArea()->horizontalScrollBar()->maximum() > 0, c.scrollsAcross);
    }
}

TEST(TableEditorSheet, AddingRowsAndColumnsStopsAtTheLimitsAndResizesTheSheet)
{
    SheetFixture f;
    // One row short of the limit, so a single click reaches 200 and the button must then turn
    // itself off.
    TableEditorSheet* sheet = f.openOn(table(3, 199));
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->addRowButton(), Qt::LeftButton);
    ASSERT_EQ(sheet->model().rows.size(), 200);
    EXPECT_EQ(sheet->model().rows.last(), QStringList({"", "", ""}));
    EXPECT_EQ(sheet->cellFields().size(), 200);
    EXPECT_FALSE(sheet->addRowButton()->isEnabled());

    f.w.sheets().setTableEditorRequest(std::nullopt);
    sheet = f.openOn(table(3, 2));
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->addColumnButton(), Qt::LeftButton);
    // The fourth column adds 164 to the 612 of three columns.
    EXPECT_EQ(sheet->width(), 776);
    EXPECT_EQ(sheet->model().headers.last(), QString());
    EXPECT_EQ(sheet->model().alignments.last(), MarkdownTableAlignment::automatic);
    // The new column reaches into the rows that were already there: each gets an empty cell at its
    // end, so rows stay as long as the headers.
    EXPECT_EQ(sheet->model().rows[1], QStringList({"1.0", "1.1", "1.2", ""}));
    EXPECT_EQ(sheet->cellFields()[1].size(), 4);
    // Four columns and six more clicks make ten, the limit. By the same sum the width would be
    // 1760, so it stays at the upper bound of 960.
    for (int clicks = 0; clicks < 6; ++clicks)
        QTest::mouseClick(sheet->addColumnButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->model().headers.size(), 10);
    EXPECT_FALSE(sheet->addColumnButton()->isEnabled());
    EXPECT_EQ(sheet->width(), 960);
}

TEST(TableEditorSheet, RemoveColumnAlwaysTakesTheLastWhateverWasEdited)
{
    SheetFixture f;
    TableEditorSheet* sheet = f.openOn(table(3, 2));
    ASSERT_NE(sheet, nullptr);
    // All three edits are made in the first column, or in its cells, so a removal that followed
    // the last edited or focused column would take the wrong one and show at once.
    QTest::keyClicks(sheet->headerFields()[0], QStringLiteral("!"));
    // End moves the picker to its last entry, index 3, which is the right alignment.
    QTest::keyClick(sheet->alignmentPickers()[0], Qt::Key_End);
    QTest::keyClicks(sheet->cellFields()[1][0], QStringLiteral("?"));
    QTest::mouseClick(sheet->removeColumnButton(), Qt::LeftButton);

    EXPECT_EQ(sheet->model().headers, QStringList({"h0!", "h1"}));
    EXPECT_EQ(sheet->model().alignments,
              (QList<MarkdownTableAlignment>{MarkdownTableAlignment::right, MarkdownTableAlignment::automatic}));
    EXPECT_EQ(sheet->model().rows, (QList<QStringList>{{"0.0", "0.1"}, {"1.0?", "1.1"}}));
    // The fields are asked for again after the removal instead of being kept from before, since
    // the sheet may hold other widgets now. They must still show the edits made earlier.
    ASSERT_EQ(sheet->headerFields().size(), 2);
    EXPECT_EQ(sheet->headerFields()[0]->text(), QStringLiteral("h0!"));
    EXPECT_EQ(sheet->alignmentPickers()[0]->currentIndex(), 3);
    EXPECT_EQ(sheet->width(), 560);

    QTest::mouseClick(sheet->removeColumnButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->model().headers, QStringList({"h0!"}));
    EXPECT_FALSE(sheet->removeColumnButton()->isEnabled()) << "the last column stays";
}

TEST(TableEditorSheet, ABodyRowGoesByItsOwnButtonButTheLastOneStays)
{
    SheetFixture f;
    TableEditorSheet* sheet = f.openOn(table(2, 3));
    ASSERT_NE(sheet, nullptr);
    // The middle row goes. Because cells carry their original row number, 2.0 in second place
    // proves that row 1 was taken and the last row moved up.
    QTest::mouseClick(sheet->removeRowButtons()[1], Qt::LeftButton);
    EXPECT_EQ(sheet->model().rows, (QList<QStringList>{{"0.0", "0.1"}, {"2.0", "2.1"}}));
    ASSERT_EQ(sheet->cellFields().size(), 2);
    EXPECT_EQ(sheet->cellFields()[1][0]->text(), QStringLiteral("2.0"));

    QTest::mouseClick(sheet->removeRowButtons()[0], Qt::LeftButton);
    ASSERT_EQ(sheet->removeRowButtons().size(), 1);
    EXPECT_FALSE(sheet->removeRowButtons()[0]->isEnabled());
    // A disabled button ignores the click, so the one row left survives it.
    QTest::mouseClick(sheet->removeRowButtons()[0], Qt::LeftButton);
    EXPECT_EQ(sheet->model().rows, (QList<QStringList>{{"2.0", "2.1"}}));

    // A table without body rows shows none and can gain one.
    f.w.sheets().setTableEditorRequest(std::nullopt);
    sheet = f.openOn(table(2, 0));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->cellFields().isEmpty());
    EXPECT_TRUE(sheet->removeRowButtons().isEmpty());
    QTest::mouseClick(sheet->addRowButton(), Qt::LeftButton);
    // The row added to a table without any takes its length from the two headers.
    EXPECT_EQ(sheet->model().rows, (QList<QStringList>{{"", ""}}));
}

TEST(TableEditorSheet, TypingInACellChangesThatCellAloneAndKeepsTheGrid)
{
    SheetFixture f;
    // The largest table within the limits, so that rebuilding the grid on each keystroke would be
    // at its most costly.
    const MarkdownTableModel model = table(10, 200);
    TableEditorSheet* sheet = f.openOn(model);
    ASSERT_NE(sheet, nullptr);
    // The grid and the field are remembered as pointers. Finding the same widgets after typing
    // shows that the edit went into the model without replacing them, which would lose the focus
    // and the cursor.
    QWidget* grid = sheet->gridScrollArea()->widget();
    QLineEdit* field = sheet->cellFields()[150][7];
    QTest::keyClicks(field, QStringLiteral("xy"));

    MarkdownTableModel expected = model;
    // A line edit leaves its cursor at the end of the text it was given, so the typed letters
    // follow 150.7.
    expected.rows[150][7] = QStringLiteral("150.7xy");
    EXPECT_EQ(sheet->model(), expected);
    EXPECT_EQ(sheet->gridScrollArea()->widget(), grid) << "an edit never rebuilds the grid";
    EXPECT_EQ(sheet->cellFields()[150][7], field);
    EXPECT_EQ(f.w.sheets().tableEditorRequest()->model, model) << "the request keeps the original";
}

TEST(TableEditorSheet, CellsOutsideAShortRowReadEmptyAndDropTheirEdits)
{
    SheetFixture f;
    MarkdownTableModel model = table(3, 1);
    model.rows[0] = QStringList{QStringLiteral("only")};
    // The request is set by hand, past the document, because a row of one cell under three headers
    // has to reach the sheet just as it is.
    f.w.sheets().setTableEditorRequest(TableEditorRequest{QUuid::createUuid(), model, std::nullopt});
    QCoreApplication::processEvents();
    TableEditorSheet* sheet = f.sheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->cellFields()[0].size(), 3);
    EXPECT_EQ(sheet->cellFields()[0][0]->text(), QStringLiteral("only"));
    EXPECT_EQ(sheet->cellFields()[0][2]->text(), QString());
    // The row has no third cell to write to. The field takes the keys, but the model must neither
    // change nor grow the row to fit.
    QTest::keyClicks(sheet->cellFields()[0][2], QStringLiteral("lost"));
    EXPECT_EQ(sheet->model(), model);
    QTest::keyClicks(sheet->cellFields()[0][0], QStringLiteral("!"));
    // An edit to the cell that exists is kept, and the row is still one cell long.
    EXPECT_EQ(sheet->model().rows[0], QStringList({"only!"}));
}

TEST(TableEditorSheet, CancelDropsTheWorkingCopyAndClearsTheRequest)
{
    SheetFixture f;
    const QString text = table(2, 1).markdown() + "\n";
    TableEditorSheet* sheet = f.openOn(text, 0);
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->cellFields()[0][0], QStringLiteral("changed"));
    // Closing may delete the sheet at once or later. QPointer turns null when it is deleted, so
    // the check below accepts a sheet that is gone as well as one that is only hidden.
    QPointer<TableEditorSheet> shown = sheet;
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(f.w.sheets().tableEditorRequest());
    EXPECT_EQ(f.sheet(), nullptr);
    EXPECT_TRUE(!shown || !shown->isVisible());
    // The typed text lived only in the sheet's working copy, so the document is the same to the
    // character.
    EXPECT_EQ(f.w.tabs().activeSession().text(), text);

    // On its own, without the window's sheets, Cancel clears the request it serves, and no other.
    f.w.formatting().requestTableEditor();
    // A copy, because the workspace's own request is cleared by the reject below while the sheet
    // goes on serving this one.
    const TableEditorRequest served = *f.w.sheets().tableEditorRequest();
    TableEditorSheet alone(f.w.formatting(), f.w.sheets(), f.w.defaults, f.w.announcements(), served);
    alone.reject();
    EXPECT_FALSE(f.w.sheets().tableEditorRequest());
    f.w.formatting().requestTableEditor();
    // The same sheet is rejected a second time, now that another request has taken the place of
    // the one it was built for.
    alone.reject();
    EXPECT_TRUE(f.w.sheets().tableEditorRequest()) << "a newer request belongs to another sheet";
}

TEST(TableEditorSheet, EachInterfaceThemeHasItsBackgroundAndColours)
{
    SheetFixture f;
    const test::TemporaryDirectory scratch;
    const QString shots = shotsFolder(scratch);
    MarkdownTableModel model = table(3, 4);
    model.headers = {QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Note")};
    model.alignments = {MarkdownTableAlignment::left, MarkdownTableAlignment::right, MarkdownTableAlignment::center};
    // A null background means the corner pixel is not compared. The label colour and the picker
    // are checked for that theme too.
    struct Case {
        InterfaceTheme theme;
        const char* background;
    };
    const Case cases[] = {{InterfaceTheme::obsidianJade, "#2b2d29"},
                          {InterfaceTheme::arcticFrost, "#f8fbfd"},
                          {InterfaceTheme::sapphireNight, "#1b2232"},
                          {InterfaceTheme::warmQuartz, "#fbf8f6"},
                          {InterfaceTheme::crystal, nullptr}};
    for (const Case& c : cases) {
        const QString name = interfaceThemeRawValue(c.theme);
        SCOPED_TRACE(name.toStdString());
        f.w.defaults.set(QStringLiteral("interfaceTheme"), UserDefaultsValue(name));
        // The theme is stored first and the old request cleared after it, so that the next openOn
        // presents a sheet under the new theme.
        f.w.sheets().setTableEditorRequest(std::nullopt);
        TableEditorSheet* sheet = f.openOn(model);
        ASSERT_NE(sheet, nullptr);
        QCoreApplication::processEvents();
        const QImage image = sheet->grab().toImage();
        EXPECT_TRUE(image.save(shots + QStringLiteral("/table-editor-sheet-%1.png").arg(name)));
        if (c.background) {
            // A point close to the top left corner, where the plain background is expected and no
            // text or field.
            EXPECT_EQ(image.pixelColor(3, 3).name(), QLatin1String(c.background));
        }
        const SidebarPalette palette = SidebarPalette::forTheme(c.theme, f.w.defaults);
        EXPECT_EQ(sheet->subtitleLabel()->palette().color(QPalette::WindowText), palette.secondary);
        // The second column is aligned right, which is the picker's index 3.
        EXPECT_EQ(sheet->alignmentPickers()[1]->currentIndex(), 3);
    }
}

} // namespace

} // namespace lumaroo
