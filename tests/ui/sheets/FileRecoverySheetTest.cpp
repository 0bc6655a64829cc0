/*
 * Drives the file recovery sheet from the outside, with real mouse clicks and key presses, and
 * compares what it shows with what the workspace publishes and with the journal folder on disk. A
 * shared fixture points the data home at a temporary folder, builds the workspace and presents the
 * sheet over a host widget. A test writes its records first, then opens the manager, acts on it,
 * and settles the recovery queue before it looks at the result. Dialog answers and the opener for
 * folders are put in place before the click that needs them, so no test waits for a person.
 */
#include "ui/sheets/FileRecoverySheet.h"

#include "platform/defaults/UserDefaults.h"
#include "support/TemporaryDirectory.h"
#include "ui/content/MainWindowSheets.h"
#include "ui/sheets/FileRecoveryDetailPane.h"
#include "ui/sheets/FileRecoveryRecordList.h"
#include "ui/sheets/RecoveryJournalRecords.h"
#include "ui/sheets/SelectableText.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/recovery/FileRecoveryTexts.h"
#include "workspace/recovery/WorkspaceFileRecovery.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lumaroo {

namespace {

using Part = MarkdownPendingSaveJournal::ExportPart;

// The real workspace over a data folder of the test's own, with the window's sheets presenting the file
// recovery manager through the maker the application plugs in.
struct SheetFixture {
    // Declared first and so destroyed last: the folder is still on disk while the workspace and
    // the sheets that use it are torn down.
    test::TemporaryDirectory folder;
    // Read by the member initialiser, which runs before the constructor's body overwrites the
    // variable. Moving this read below the qputenv call would make the destructor restore the
    // test's own folder.
    QByteArray previousDataHome = qgetenv("XDG_DATA_HOME");
    std::unique_ptr<test::WorkspaceFixture> w;
    std::unique_ptr<test::EnglishTexts> english;
    QWidget host;
    std::unique_ptr<MainWindowSheets> sheets;

    SheetFixture()
    {
        // Must come before the workspace is built, so that nothing it sets up can see the data
        // home of the person running the tests. journalFolder() rests on the same path.
        qputenv("XDG_DATA_HOME", folder.filePath(QStringLiteral("data")).toUtf8());
        w = std::make_unique<test::WorkspaceFixture>();
        // Holds on to the workspace's localization, so it is created after the workspace and
        // released before it.
        english = std::make_unique<test::EnglishTexts>(w->localization);
        // Larger than the 900 by 620 sheet the first test expects, so the host does not force the
        // sheet to shrink.
        host.resize(1000, 700);
        host.show();
        MainWindowSheetMakers makers;
        makers.fileRecovery =
            FileRecoverySheet::maker(w->fileRecovery(), w->sheets(), w->fileOperations(), w->documentSaves(),
                                     w->defaults, w->localization, w->announcements());
        // Built last, because it is handed parts of the workspace, the host's address and the
        // maker filled in above.
        sheets = std::make_unique<MainWindowSheets>(
            MainWindowSheets::Components{w->sheets(), w->writingPreferences(), w->assistant(),
                                         w->editorInputRecovery(), w->history(), w->announcements()},
            &host, makers);
    }

    ~SheetFixture()
    {
        // The reverse of the construction order: the sheets refer to the workspace and its
        // localization, so they go first. The data home is restored last, so that anything the
        // workspace does while it closes still lands in the temporary folder.
        sheets.reset();
        english.reset();
        w.reset();
        qputenv("XDG_DATA_HOME", previousDataHome);
    }

    // Null when the recovery sheet is not presented, so a test can use it to check that the
    // manager has closed. Callers that go on to use the sheet assert on it first.
    FileRecoverySheet* sheet() const
    {
        return qobject_cast<FileRecoverySheet*>(sheets->presentedSheet(&MainWindowSheetMakers::fileRecovery));
    }
    QString journalFolder() const { return folder.filePath(QStringLiteral("data/LumarooMarkdown/PendingFileSaves")); }

    // Lets the recovery queue end its work and delivers what it hands back, a reload after an action included.
    void settle()
    {
        // One pass is not enough when work leads to more work: a removal finishes on the queue,
        // its posted result is delivered, and that delivery may queue a reload whose own result
        // has to be delivered too. Six rounds leave room for such chains. The count is fixed, so a
        // longer chain of follow-up work would need more rounds.
        for (int round = 0; round < 6; ++round) {
            w->fileRecovery().fileRecoveryQueue().waitForIdle();
            QCoreApplication::sendPostedEvents();
        }
    }

    // As the menu command does: shows the manager and reloads.
    FileRecoverySheet* open()
    {
        // The sheet is returned after the queue has settled, so the rows, the selection and the
        // footer already reflect the finished reload. Records a test wants to see at once must be
        // on disk before this call.
        w->fileRecovery().showFileRecoveryManager();
        settle();
        return sheet();
    }

    // Five records: an unverified save (its outcome, then its attempt), an unverified move (its outcome, then
    // its attempt) and a new file's save with a byte-order mark and CR LF line ends, in this name order.
    void writeRecords()
    {
        // The number becomes part of the file name, which fixes the order of the rows. Numbers 1
        // and 2 write two files each and number 3 writes one, so the list holds 2 + 2 + 1 = 5
        // rows. Tests count on that total and on these texts.
        test::RecoveryJournalRecords records(folder.filePath(QStringLiteral("Documents")));
        records.unverifiedSave(1, QStringLiteral("notes.md"), "# Notes\nnew text\n", "# Notes\nold text\n",
                               "# Notes\nsomething else\n");
        records.unverifiedMove(
            2, QStringLiteral("draft.md"), QStringLiteral("final.md"), "# Draft\n", "# Draft at its new place\n",
            "# Draft left behind\n",
            {records.document(QStringLiteral("draft.assets")), records.document(QStringLiteral("images"))});
        records.attempt(3, QStringLiteral("bom.md"), "\xEF\xBB\xBF# Title\r\nbody\r\n");
    }

    // Gives the name under which a record is both stored in the journal folder and identified in
    // the list. The same value therefore serves for selecting a row and for checking that its file
    // is gone.
    static QByteArray id(int number, QByteArrayView suffix)
    {
        return test::RecoveryJournalRecords::fileName(number, suffix);
    }

    // Looks the row up by record name and not by number, because rows shift when records are
    // removed. A sheet has to be open. An unknown name is reported as a failure without ending the
    // test, and the selection stays as it was.
    void clickRow(const QByteArray& recordName)
    {
        FileRecoveryRecordList* list = sheet()->recordList();
        const QList<FileRecoveryItem>& items = list->items();
        for (int row = 0; row < items.size(); ++row) {
            if (items[row].id() == recordName) {
                // visualRect() answers in the viewport's coordinates, and item views take their
                // mouse events on the viewport, so the click goes there and not to the list widget
                // itself.
                const QRect shown = list->visualRect(list->model()->index(row, 0));
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, shown.center());
                return;
            }
        }
        ADD_FAILURE() << "no row for " << recordName.toStdString();
    }
};

// Object names in menu order. They do not depend on the language, so they tell which entries exist
// even where the wording changes.
QStringList actionNames(const QMenu* menu)
{
    QStringList names;
    for (const QAction* action : menu->actions())
        names.append(action->objectName());
    return names;
}

// The wording in menu order, the counterpart of actionNames() for what the user reads.
QStringList actionTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts.append(action->text());
    return texts;
}

// Returns a marker text instead of crashing when something is absent, so a failed comparison tells
// the two cases apart: the pane has no such section, or the section exists but holds a placeholder
// in place of selectable text.
QString sectionValue(const FileRecoveryDetailPane* pane, const QString& key)
{
    const QWidget* section = pane->section(key);
    if (!section)
        return QStringLiteral("<no section>");
    const auto* value = section->findChild<SelectableText*>(QStringLiteral("value"));
    return value ? value->text() : QStringLiteral("<no text>");
}

} // namespace

TEST(FileRecoverySheet, AnEmptyJournalShowsNoRecordsAndNoRecordActions)
{
    SheetFixture f;
    FileRecoverySheet* sheet = f.open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->size(), QSize(900, 620));
    EXPECT_EQ(sheet->recordList()->parentWidget()->width(), 265);

    EXPECT_TRUE(sheet->emptyListLabel()->isVisible());
    EXPECT_EQ(sheet->emptyListLabel()->text(), localizedString(QStringLiteral("file.recovery.manager.empty")));
    EXPECT_FALSE(sheet->recordList()->isVisible());
    EXPECT_TRUE(sheet->selectPrompt()->isVisible());
    EXPECT_EQ(sheet->selectPrompt()->text(), localizedString(QStringLiteral("file.recovery.manager.select")));
    // A null pane is how the sheet expresses that nothing is selected. Code that reaches for the
    // record buttons has to check for it, as the later tests do.
    EXPECT_EQ(sheet->detailPane(), nullptr) << "no record, no record actions";
    EXPECT_EQ(sheet->selectedID(), std::nullopt);

    // The reload has ended: the capacity line of an empty journal, nothing running, nothing wrong.
    EXPECT_EQ(sheet->storageSummaryLabel()->text(), f.w->fileRecovery().fileRecoveryStorageSummary());
    EXPECT_FALSE(sheet->storageSummaryLabel()->text().isEmpty());
    EXPECT_FALSE(sheet->progressIndicator()->isVisible());
    EXPECT_TRUE(sheet->refreshButton()->isEnabled());
    EXPECT_FALSE(sheet->busyLine()->isVisible());
    EXPECT_FALSE(sheet->errorBanner()->isVisible());
    // The reload made the journal's folder; the footer names it and offers to show it.
    EXPECT_TRUE(sheet->locationBlock()->isVisible());
    EXPECT_EQ(sheet->locationPath(), f.journalFolder());
    EXPECT_TRUE(sheet->showFolderButton()->isVisible());
    EXPECT_EQ(sheet->locationBlock()->findChild<QLabel*>(QStringLiteral("fileRecoveryLocationPath"))->toolTip(),
              f.journalFolder());

    // Show folder hands the folder to the desktop's opener.
    std::optional<QUrl> opened;
    // Replaces the desktop call, so no file manager starts during the test. Returning true reports
    // that the folder was opened.
    f.w->systemURLOpener = [&opened](const QUrl& url) {
        opened = url;
        return true;
    };
    QTest::mouseClick(sheet->showFolderButton(), Qt::LeftButton);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->toLocalFile(), f.journalFolder());
}

TEST(FileRecoverySheet, RowsAndTheSelectedRecordShowWhatTheWorkspacePublishes)
{
    SheetFixture f;
    f.writeRecords();
    FileRecoverySheet* sheet = f.open();
    ASSERT_NE(sheet, nullptr);
    const QList<FileRecoveryItem>& items = f.w->fileRecovery().fileRecoveryItems();
    // Ends the test here if the count differs, since the rows below are read by index.
    ASSERT_EQ(items.size(), 5);

    // Every row shows its item's title, status, date and size, in the order published.
    FileRecoveryRecordList* list = sheet->recordList();
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->accessibleName(), localizedString(QStringLiteral("file.recovery.manager.records")));
    ASSERT_EQ(list->model()->rowCount(), 5);
    const AppLocalization& localization = f.w->localization;
    // Names sort by their bytes. For one number, ".failure.json" precedes ".json" because 'f'
    // comes before 'j', and ".move-failure.json" precedes ".move.json" because '-' (0x2D) comes
    // before '.' (0x2E). An outcome therefore stands above its attempt.
    const QList<QByteArray> names{SheetFixture::id(1, ".failure.json"), SheetFixture::id(1, ".json"),
                                  SheetFixture::id(2, ".move-failure.json"), SheetFixture::id(2, ".move.json"),
                                  SheetFixture::id(3, ".json")};
    for (int row = 0; row < 5; ++row) {
        const FileRecoveryItem& item = items[row];
        EXPECT_EQ(item.id(), names[row]);
        ASSERT_TRUE(item.date.has_value());
        EXPECT_EQ(list->rowTexts(row),
                  (QStringList{item.title, item.statusText, fileRecoveryDateText(*item.date, localization),
                               fileRecoveryByteCountText(item.byteCount, localization)}))
            << row;
    }
    EXPECT_EQ(list->rowTexts(0).first(), QStringLiteral("notes.md"));
    // A move is titled by its destination: the record goes from draft.md to final.md, and the row
    // reads final.md.
    EXPECT_EQ(list->rowTexts(2).first(), QStringLiteral("final.md"));

    // On screen, the first row is selected and shown.
    EXPECT_EQ(sheet->selectedID(), names[0]);
    ASSERT_EQ(list->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(list->selectionModel()->selectedRows().first().row(), 0);
    FileRecoveryDetailPane* pane = sheet->detailPane();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->item(), items[0]);
    EXPECT_EQ(pane->sectionKeys(),
              (QStringList{"file.recovery.manager.destination", "file.recovery.manager.attempted",
                           "file.recovery.part.sourceBaseline", "file.recovery.manager.observed"}));
    // The three previews must not be mixed up. writeRecords() gave this save "new text" as the
    // attempt, "old text" as the baseline and "something else" as what was found on disk, so a
    // swapped pair shows up in one of these three lines.
    EXPECT_EQ(sectionValue(pane, "file.recovery.manager.attempted"), QStringLiteral("# Notes\nnew text\n"));
    EXPECT_EQ(sectionValue(pane, "file.recovery.part.sourceBaseline"), QStringLiteral("# Notes\nold text\n"));
    EXPECT_EQ(sectionValue(pane, "file.recovery.manager.observed"), QStringLiteral("# Notes\nsomething else\n"));
    const auto* preview =
        pane->section("file.recovery.manager.attempted")->findChild<SelectableText*>(QStringLiteral("value"));
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isReadOnly());
    EXPECT_TRUE(QFontInfo(preview->font()).fixedPitch());

    // A click on the move's outcome shows every path, the asset folders one a line, and all four previews.
    f.clickRow(names[2]);
    EXPECT_EQ(sheet->selectedID(), names[2]);
    // Asked for again after each click, so the test does not depend on whether the sheet refills
    // its pane or replaces it. The old pointer must not be used after the selection changes.
    pane = sheet->detailPane();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->item(), items[2]);
    EXPECT_EQ(pane->sectionKeys(),
              (QStringList{"file.recovery.manager.source", "file.recovery.manager.destination",
                           "file.recovery.manager.actualSource", "file.recovery.manager.actualDestination",
                           "file.recovery.manager.assetLocations", "file.recovery.manager.attempted",
                           "file.recovery.part.sourceBaseline", "file.recovery.manager.observed",
                           "file.recovery.manager.sourceObserved"}));
    const QString documents = f.folder.filePath(QStringLiteral("Documents"));
    EXPECT_EQ(sectionValue(pane, "file.recovery.manager.source"), documents + QStringLiteral("/draft.md"));
    // Two folders were recorded, draft.assets and images. They come out in the recorded order with
    // a line feed between them and none after the last.
    EXPECT_EQ(sectionValue(pane, "file.recovery.manager.assetLocations"),
              documents + QStringLiteral("/draft.assets\n") + documents + QStringLiteral("/images"));
    EXPECT_EQ(sectionValue(pane, "file.recovery.manager.sourceObserved"), QStringLiteral("# Draft left behind\n"));

    // Its Open copy menu lists attempt, observed, source baseline, source observed: not the previews' order.
    EXPECT_TRUE(pane->openCopyButton()->isEnabled());
    EXPECT_EQ(actionNames(pane->openCopyButton()->menu()),
              (QStringList{"file.recovery.manager.openAttempt", "file.recovery.manager.openObserved",
                           "file.recovery.manager.openSourceBaseline", "file.recovery.manager.openSourceObserved"}));
    EXPECT_EQ(actionTexts(pane->openCopyButton()->menu()),
              (QStringList{localizedString("file.recovery.manager.openAttempt"),
                           localizedString("file.recovery.manager.openObserved"),
                           localizedString("file.recovery.manager.openSourceBaseline"),
                           localizedString("file.recovery.manager.openSourceObserved")}));
    // The Export menu lists the record's parts in their order, each by its title.
    QStringList partTitles;
    for (Part part : items[2].availableExportParts)
        partTitles.append(fileRecoveryPartTitle(part));
    // The titles above are derived from the item itself, so comparing the menu with them would
    // also pass for a wrong list. Spelling the parts out here pins both the set and the order.
    EXPECT_EQ(items[2].availableExportParts,
              (QList<Part>{Part::record, Part::attempted, Part::observed, Part::sourceObserved, Part::sourceBaseline}));
    EXPECT_EQ(actionTexts(pane->exportButton()->menu()), partTitles);
    EXPECT_TRUE(pane->exportButton()->isEnabled());
    EXPECT_TRUE(pane->removeButton()->isEnabled());

    // The new file's save: its attempt alone, previewed without the mark and with line feeds only.
    f.clickRow(names[4]);
    pane = sheet->detailPane();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->sectionKeys(),
              (QStringList{"file.recovery.manager.destination", "file.recovery.manager.attempted"}));
    // The recorded bytes are EF BB BF, "# Title", CR LF, "body", CR LF. The preview drops the
    // three leading bytes and turns each CR LF into one line feed.
    EXPECT_EQ(sectionValue(pane, "file.recovery.manager.attempted"), QStringLiteral("# Title\nbody\n"));
    // A short text must not carry the notice that it was cut.
    EXPECT_EQ(pane->section("file.recovery.manager.attempted")
                  ->findChild<QLabel*>(QStringLiteral("file.recovery.manager.truncated")),
              nullptr);
    EXPECT_EQ(actionNames(pane->openCopyButton()->menu()), QStringList{"file.recovery.manager.openAttempt"});
}

TEST(FileRecoverySheet, PreviewsStandInForEmptyCutAndMissingTexts)
{
    SheetFixture f;
    {
        // These records have to be written before the foreign file below: opening a QFile for
        // writing does not create missing folders, so the journal folder must exist by then.
        test::RecoveryJournalRecords records(f.folder.filePath(QStringLiteral("Documents")));
        records.attempt(4, QStringLiteral("empty.md"), "");
        QByteArray longText;
        // The line is 24 bytes long with its line feed, so 2000 of them make 48,000 bytes, which
        // the workspace cuts for the preview.
        for (int line = 0; line < 2000; ++line)
            longText += "a line of the long text\n";
        records.attempt(5, QStringLiteral("long.md"), longText);
    }
    // A file the journal did not write: listed, with nothing to preview.
    QFile foreign(f.journalFolder() + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("not a record");
    foreign.close();
    // Leaves read and write for the owner alone, whatever the umask of the test run would have
    // granted to the group or others.
    ASSERT_TRUE(foreign.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    FileRecoverySheet* sheet = f.open();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->recordList()->model()->rowCount(), 3);

    // What a selected record should show: its section keys in order, whether a placeholder stands
    // in for an empty text, and whether the notice of a cut text appears.
    struct Case {
        QByteArray record;
        QStringList sections;
        bool empty;
        bool truncated;
    };
    const Case cases[] = {
        {SheetFixture::id(4, ".json"),
         {"file.recovery.manager.destination", "file.recovery.manager.attempted"},
         true,
         false},
        {SheetFixture::id(5, ".json"),
         {"file.recovery.manager.destination", "file.recovery.manager.attempted"},
         false,
         true},
        {"notes.txt", {"file.recovery.manager.noPreview"}, false, false},
    };
    for (const Case& c : cases) {
        f.clickRow(c.record);
        const FileRecoveryDetailPane* pane = sheet->detailPane();
        ASSERT_NE(pane, nullptr) << c.record.toStdString();
        EXPECT_EQ(pane->sectionKeys(), c.sections) << c.record.toStdString();
        const QWidget* attempted = pane->section(QStringLiteral("file.recovery.manager.attempted"));
        if (!attempted)
            continue;
        const auto* placeholder = attempted->findChild<QLabel*>(QStringLiteral("file.recovery.manager.emptyDocument"));
        EXPECT_EQ(placeholder != nullptr, c.empty) << c.record.toStdString();
        // The placeholder and the selectable text exclude each other: an empty document has the
        // label and no text widget, a non-empty one has the text widget and no label.
        EXPECT_EQ(attempted->findChild<SelectableText*>(QStringLiteral("value")) == nullptr, c.empty);
        const auto* cut = attempted->findChild<QLabel*>(QStringLiteral("file.recovery.manager.truncated"));
        EXPECT_EQ(cut != nullptr, c.truncated) << c.record.toStdString();
        if (cut) {
            EXPECT_EQ(cut->text(), localizedString(QStringLiteral("file.recovery.manager.truncated")));
        }
        if (c.truncated) {
            // Compared with the item's own preview, so the place where the text is cut stays the
            // workspace's decision. A different limit there does not break this test as long as
            // the long text still exceeds it.
            EXPECT_EQ(sectionValue(pane, "file.recovery.manager.attempted"), *pane->item().previewText);
        }
    }
}

TEST(FileRecoverySheet, TheMenuEntriesExportAPartAndOpenACopyAsATab)
{
    SheetFixture f;
    f.writeRecords();
    FileRecoverySheet* sheet = f.open();
    ASSERT_NE(sheet, nullptr);
    f.clickRow(SheetFixture::id(3, ".json"));
    FileRecoveryDetailPane* pane = sheet->detailPane();
    ASSERT_NE(pane, nullptr);

    // Export: the entry of the attempted bytes writes them, mark and CR LF as recorded, where the panel says.
    const QString destination = f.folder.filePath(QStringLiteral("exported.md"));
    // Set before the action is triggered, because the save panel is asked while the export runs
    // and takes its answer from here.
    f.w->dialogs.saveLocationAnswers = {QUrl::fromLocalFile(destination)};
    // The entry is found by the part's name, not by its position, so another part in the menu does
    // not disturb the test. The search works on children, which means the menu has to own its
    // actions.
    QAction* attempted = pane->exportButton()->menu()->findChild<QAction*>(QStringLiteral("attempted"));
    ASSERT_NE(attempted, nullptr);
    EXPECT_EQ(attempted->text(), fileRecoveryPartTitle(Part::attempted));
    attempted->trigger();
    f.settle();
    // One export asks for a place once. A second entry here would mean that the panel came up
    // again.
    ASSERT_EQ(f.w->dialogs.saveLocationChoices.size(), 1);
    QFile exported(destination);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    // Exporting is for the exact bytes. The same record previews as "# Title\nbody\n", yet the
    // file keeps the mark and both CR LF pairs.
    EXPECT_EQ(exported.readAll(), QByteArray("\xEF\xBB\xBF# Title\r\nbody\r\n"));
    ASSERT_NE(f.sheet(), nullptr) << "exporting keeps the manager open";
    EXPECT_FALSE(sheet->errorBanner()->isVisible());

    // Open copy: the attempted text becomes a new unsaved tab, and the manager closes.
    const qsizetype tabs = f.w->tabs().sessions().size();
    // Read again because work done while the queue settled may have reloaded the records and
    // changed the pane.
    pane = sheet->detailPane();
    ASSERT_NE(pane, nullptr);
    QAction* openAttempt =
        pane->openCopyButton()->menu()->findChild<QAction*>(QStringLiteral("file.recovery.manager.openAttempt"));
    ASSERT_NE(openAttempt, nullptr);
    openAttempt->trigger();
    f.settle();
    EXPECT_FALSE(f.w->sheets().isFileRecoveryManagerVisible());
    // The check goes through the fixture, because the local pointer may no longer be valid once
    // the manager has closed.
    EXPECT_EQ(f.sheet(), nullptr);
    ASSERT_EQ(f.w->tabs().sessions().size(), tabs + 1);
    // The tab gets the text in the form of the preview, without the mark and with line feeds,
    // while the missing file URL shows that it is tied to no file yet.
    EXPECT_EQ(f.w->tabs().activeSession().text(), QStringLiteral("# Title\nbody\n"));
    EXPECT_EQ(f.w->tabs().activeSession().fileURL, std::nullopt);
}

TEST(FileRecoverySheet, TheSelectionStaysOnItsRecordOrMovesToTheFirstRowWhenTheRecordGoes)
{
    SheetFixture f;
    f.writeRecords();
    FileRecoverySheet* sheet = f.open();
    ASSERT_NE(sheet, nullptr);
    const QByteArray bom = SheetFixture::id(3, ".json");
    f.clickRow(bom);
    ASSERT_EQ(sheet->selectedID(), bom);

    // Another record goes behind the sheet's back; after a refresh the selection keeps its record.
    {
        // A second journal object over the same folder, since the data home still points into the
        // fixture's folder. Removing a file through it leaves the workspace unaware until it
        // reloads.
        const MarkdownPendingSaveJournal journal = makePendingSaveJournal();
        for (const auto& record : journal.inventory().records) {
            if (record.fileName == SheetFixture::id(1, ".json"))
                journal.removeRecord(record);
        }
    }
    // The removed record stood above the selected one, so the selected row moves from index 4 to
    // index 3. A selection kept by row number would now point past the end of the four rows; one
    // kept by record name stays right.
    QTest::mouseClick(sheet->refreshButton(), Qt::LeftButton);
    f.settle();
    ASSERT_EQ(sheet->recordList()->model()->rowCount(), 4);
    EXPECT_EQ(sheet->selectedID(), bom);
    ASSERT_NE(sheet->detailPane(), nullptr);
    EXPECT_EQ(sheet->detailPane()->item().id(), bom);

    // Remove asks first, Cancel first; cancelling removes nothing.
    f.w->dialogs.alertAnswers = {0};
    QTest::mouseClick(sheet->detailPane()->removeButton(), Qt::LeftButton);
    f.settle();
    ASSERT_EQ(f.w->dialogs.alerts.size(), 1);
    EXPECT_EQ(f.w->dialogs.alerts[0].buttons,
              (QStringList{localizedString("command.cancel"), localizedString("file.recovery.remove.action")}));
    EXPECT_EQ(sheet->recordList()->model()->rowCount(), 4);
    EXPECT_EQ(sheet->selectedID(), bom);

    // Confirmed, the selected record goes and the first remaining row takes the selection.
    f.w->dialogs.alertAnswers = {1};
    QTest::mouseClick(sheet->detailPane()->removeButton(), Qt::LeftButton);
    f.settle();
    ASSERT_EQ(sheet->recordList()->model()->rowCount(), 3);
    // The row going away is not enough: the record's file must have left the journal folder as
    // well.
    EXPECT_FALSE(QFile::exists(f.journalFolder() + QLatin1Char('/') + QString::fromLatin1(bom)));
    // The attempt of number 1 and the record of number 3 are gone by now, which leaves the outcome
    // of number 1 and the two records of the move. The former is now at the top.
    const QByteArray first = SheetFixture::id(1, ".failure.json");
    EXPECT_EQ(sheet->selectedID(), first);
    ASSERT_NE(sheet->detailPane(), nullptr);
    EXPECT_EQ(sheet->detailPane()->item().id(), first);
    ASSERT_EQ(sheet->recordList()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(sheet->recordList()->selectionModel()->selectedRows().first().row(), 0);

    // With the last record gone the selection is absent and the list says it is empty.
    for (int left = 3; left > 0; --left) {
        ASSERT_NE(sheet->detailPane(), nullptr) << left;
        f.w->dialogs.alertAnswers = {1};
        QTest::mouseClick(sheet->detailPane()->removeButton(), Qt::LeftButton);
        f.settle();
        ASSERT_EQ(sheet->recordList()->model()->rowCount(), left - 1);
    }
    EXPECT_EQ(sheet->selectedID(), std::nullopt);
    EXPECT_EQ(sheet->detailPane(), nullptr);
    EXPECT_TRUE(sheet->emptyListLabel()->isVisible());
    EXPECT_TRUE(sheet->selectPrompt()->isVisible());
}

TEST(FileRecoverySheet, TheErrorBannerAndTheBusyLineFollowTheWorkspace)
{
    SheetFixture f;
    f.writeRecords();
    FileRecoverySheet* sheet = f.open();
    ASSERT_NE(sheet, nullptr);
    ASSERT_FALSE(sheet->errorBanner()->isVisible());

    // A journal folder open to its group cannot be read: the banner says so, with the folder's path.
    const QByteArray folder = QFile::encodeName(f.journalFolder());
    // Mode 0750 adds reading and entering for the group to the owner's rights. That alone is
    // enough for the reload to refuse the folder.
    ASSERT_EQ(::chmod(folder.constData(), 0750), 0);
    QTest::mouseClick(sheet->refreshButton(), Qt::LeftButton);
    f.settle();
    ASSERT_TRUE(sheet->errorBanner()->isVisible());
    const std::optional<QString> error = f.w->fileRecovery().fileRecoveryManagerError();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(sheet->errorText(), *error);
    EXPECT_TRUE(error->contains(f.journalFolder())) << error->toStdString();
    const auto* symbol = sheet->errorBanner()->findChild<QLabel*>(QStringLiteral("fileRecoveryErrorSymbol"));
    ASSERT_NE(symbol, nullptr);
    EXPECT_FALSE(symbol->pixmap().isNull()) << "the warning symbol is drawn";
    // Holds the picture when no folder for screenshots is named in the environment, and is deleted
    // with it at the end of the test.
    const test::TemporaryDirectory scratch;
    const QString shots =
        qEnvironmentVariableIsSet("LUMAROO_SHOTS_DIR") ? qEnvironmentVariable("LUMAROO_SHOTS_DIR") : scratch.path();
    QDir().mkpath(shots);
    // The banner has just appeared, so pending layout and paint events are handled before the
    // sheet is drawn into the picture.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet->grab().save(shots + QStringLiteral("/file-recovery-sheet-error.png")));
    // All five records were listed before the folder's mode changed. A reload that fails must not
    // be shown as an empty journal.
    EXPECT_EQ(sheet->recordList()->model()->rowCount(), 5) << "a failed reload keeps the rows";

    // Once the folder is private again, a refresh clears the banner.
    ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
    QTest::mouseClick(sheet->refreshButton(), Qt::LeftButton);
    f.settle();
    EXPECT_FALSE(sheet->errorBanner()->isVisible());

    // A tab with a save under way: the busy line shows, the record actions wait, Refresh does not.
    DocumentSession tab(QStringLiteral("# Pending\n"));
    f.w->tabs().setSessions({tab});
    f.w->tabs().setActiveSessionID(tab.id);
    f.w->documentSaves().journalAndStartSave(tab.id, QUrl::fromLocalFile(f.folder.filePath("pending.md")),
                                             std::nullopt);
    f.settle();
    // Settling drains the recovery queue but must not end this save. Without this check the
    // disabled buttons below could have some other cause, or the save could already be over.
    ASSERT_FALSE(f.w->fileRecovery().canRunFileRecoveryAction());
    EXPECT_TRUE(sheet->busyLine()->isVisible());
    EXPECT_EQ(sheet->busyLine()->text(), localizedString(QStringLiteral("file.recovery.manager.busy")));
    FileRecoveryDetailPane* pane = sheet->detailPane();
    ASSERT_NE(pane, nullptr);
    EXPECT_FALSE(pane->openCopyButton()->isEnabled());
    EXPECT_FALSE(pane->exportButton()->isEnabled());
    EXPECT_FALSE(pane->removeButton()->isEnabled());
    // Reading the journal again does not touch the records, so a pending save is no reason to hold
    // Refresh back.
    EXPECT_TRUE(sheet->refreshButton()->isEnabled());
    EXPECT_FALSE(sheet->progressIndicator()->isVisible());

    // While a reload or a recovery action runs, the progress indicator shows and Refresh waits as well.
    f.w->fileRecovery().setIsFileRecoveryLoading(true);
    EXPECT_TRUE(sheet->progressIndicator()->isVisible());
    EXPECT_FALSE(sheet->refreshButton()->isEnabled());
    f.w->fileRecovery().setIsFileRecoveryLoading(false);
    EXPECT_FALSE(sheet->progressIndicator()->isVisible());
    // A second flag, kept by another part of the workspace, drives the same indicator. Turning
    // either one on must be enough, which is why they are tried separately.
    f.w->fileOperations().setIsFileRecoveryBusy(true);
    EXPECT_TRUE(sheet->progressIndicator()->isVisible());
    EXPECT_FALSE(sheet->refreshButton()->isEnabled());
    f.w->fileOperations().setIsFileRecoveryBusy(false);
    EXPECT_FALSE(sheet->progressIndicator()->isVisible());
    // The save of the tab above is still pending here, so this also shows that Refresh follows the
    // two flags and not the busy line.
    EXPECT_TRUE(sheet->refreshButton()->isEnabled());
}

TEST(FileRecoverySheet, EscapeAndCloseClearTheManagersFlag)
{
    SheetFixture f;
    // A way of closing the sheet, with a name that tells the cases apart in a failure message.
    struct Case {
        const char* name;
        std::function<void(FileRecoverySheet*)> dismiss;
    };
    const Case cases[] = {
        {"Escape", [](FileRecoverySheet* sheet) { QTest::keyClick(sheet, Qt::Key_Escape); }},
        {"Close", [](FileRecoverySheet* sheet) { QTest::mouseClick(sheet->closeButton(), Qt::LeftButton); }},
    };
    // Both cases share one workspace, so the second one also proves that the manager can be opened
    // again after it was dismissed.
    for (const Case& c : cases) {
        // A QPointer turns null when its object is destroyed, which is what the last check of the
        // loop relies on. A plain pointer would keep its value.
        QPointer<FileRecoverySheet> sheet = f.open();
        ASSERT_TRUE(sheet) << c.name;
        ASSERT_TRUE(f.w->sheets().isFileRecoveryManagerVisible());
        c.dismiss(sheet);
        // Checked before any events are delivered: the flag and the presented sheet have to change
        // during the dismissal, ahead of the widget's destruction.
        EXPECT_FALSE(f.w->sheets().isFileRecoveryManagerVisible()) << c.name;
        EXPECT_EQ(f.sheet(), nullptr) << c.name;
        // A deferred deletion is not carried out by a plain sendPostedEvents() call outside an
        // event loop, so it is requested by its type. Without this line the sheet would still
        // exist at the check below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(sheet) << c.name;
    }
}

TEST(FileRecoverySheet, LightAndDarkThemesDrawTheSheetsColours)
{
    SheetFixture f;
    f.writeRecords();
    const test::TemporaryDirectory scratch;
    // With the variable set, the pictures stay there for someone to look at. Otherwise they go
    // into the scratch folder and vanish with it.
    const QString shots =
        qEnvironmentVariableIsSet("LUMAROO_SHOTS_DIR") ? qEnvironmentVariable("LUMAROO_SHOTS_DIR") : scratch.path();
    QDir().mkpath(shots);
    // A theme as stored in the defaults, with the window background and the text colour expected
    // from it. QColor::name() answers in lower case, so the values are lowered before they are
    // compared.
    struct Case {
        const char* theme;
        const char* background;
        const char* text;
    };
    for (const Case& c : {Case{"arcticFrost", "#F8FBFD", "#24272A"}, Case{"obsidianJade", "#2B2D29", "#F2F1EC"}}) {
        // Set before the sheet is opened, so the sheet is built under the theme being tested.
        f.w->defaults.set(QStringLiteral("interfaceTheme"), UserDefaultsValue(QString::fromLatin1(c.theme)));
        FileRecoverySheet* sheet = f.open();
        ASSERT_NE(sheet, nullptr) << c.theme;
        // The outcome of the move has the longest pane, with nine sections. The panel is meant to
        // overflow here, so that its scroll bar and its lower half can be checked as well.
        f.clickRow(SheetFixture::id(2, ".move-failure.json"));
        // Scroll bars come and go through the event loop.
        QCoreApplication::processEvents();
        const QImage image = sheet->grab().toImage();
        EXPECT_TRUE(image.save(shots + QStringLiteral("/file-recovery-sheet-%1.png").arg(QLatin1String(c.theme))));
        // A point close to the corner, clear of the controls, where the sheet's own background
        // shows through.
        EXPECT_EQ(image.pixelColor(3, 3).name(), QString::fromLatin1(c.background).toLower()) << c.theme;
        EXPECT_EQ(sheet->palette().color(QPalette::WindowText).name(), QString::fromLatin1(c.text).toLower())
            << c.theme;
        // The previews lie below the paths, in the panel that scrolls.
        auto* panel = sheet->detailPane()->findChild<QScrollArea*>(QStringLiteral("fileRecoveryPanel"));
        ASSERT_NE(panel, nullptr);
        // A maximum above zero means the content is taller than the panel. If it were zero, the
        // second picture would merely repeat the first.
        ASSERT_GT(panel->verticalScrollBar()->maximum(), 0) << c.theme;
        EXPECT_TRUE(panel->verticalScrollBar()->isVisible()) << c.theme;
        panel->verticalScrollBar()->setValue(panel->verticalScrollBar()->maximum());
        EXPECT_TRUE(sheet->grab().save(
            shots + QStringLiteral("/file-recovery-sheet-%1-previews.png").arg(QLatin1String(c.theme))));
        // Dismisses and destroys this theme's sheet, so the next pass starts with none and has to
        // build its own under the new colours.
        QTest::keyClick(sheet, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace lumaroo
