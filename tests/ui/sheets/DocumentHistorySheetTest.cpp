/*
 * Runs the document history sheet over a real workspace whose data folder is a temporary
 * directory, and drives it with mouse and keyboard as a user would. Records are written straight
 * into the history folder, the workspace's refresh reads them on its history queue, and the sheet
 * shows the rows the workspace then publishes. A record written while the sheet is open therefore
 * needs a refresh before it can be seen. Queue work and its results are let through by settle(),
 * so checks made before that call see the manager still busy. Tests with a document's record keep
 * it apart from its tab: the tab counts as open only when it is set on the workspace.
 */
#include "ui/sheets/DocumentHistorySheet.h"

#include "document/editing/MarkdownEditingCheckpoint.h"
#include "persistence/history/MarkdownHistoryCheckpointStore.h"
#include "platform/defaults/UserDefaults.h"
#include "support/TemporaryDirectory.h"
#include "ui/content/MainWindowSheets.h"
#include "ui/sheets/DocumentHistoryDetailPane.h"
#include "ui/sheets/DocumentHistoryRecordList.h"
#include "ui/sheets/FileRecoverySheetColors.h"
#include "ui/sheets/SelectableText.h"
#include "ui/sheets/TwoLinePathLabel.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using RecordSnapshot = MarkdownHistoryCheckpointStore::RecordSnapshot;

// The real workspace over a data folder of the test's own, whose history folder the records are written
// into, with the window's sheets presenting the document history through the maker the application plugs in.
struct SheetFixture {
    test::TemporaryDirectory folder;
    // Read by the member initialiser, before the constructor's body replaces the variable, so that
    // the destructor can put the old value back.
    QByteArray previousDataHome = qgetenv("XDG_DATA_HOME");
    // Held by pointer because the workspace may only be built once the environment points to the
    // test's folder; a plain member would be built too early.
    std::unique_ptr<test::WorkspaceFixture> w;
    std::unique_ptr<test::EnglishTexts> english;
    QWidget host;
    std::unique_ptr<MainWindowSheets> sheets;
    QList<QUrl> revealed;

    SheetFixture()
    {
        // Has to come before the workspace is made, which places its history under this folder.
        // For example, the records end up in data/LumarooMarkdown/DocumentHistory below the
        // temporary directory.
        qputenv("XDG_DATA_HOME", folder.filePath(QStringLiteral("data")).toUtf8());
        w = std::make_unique<test::WorkspaceFixture>();
        english = std::make_unique<test::EnglishTexts>(w->localization);
        // Starts without open tabs, because the record of an open document counts as in use and
        // cannot be removed.
        w->tabs().setSessions({});
        w->tabs().setActiveSessionID(std::nullopt);
        // Collects the URLs instead of starting a file manager.
        w->commands().setFileManagerRevealer([this](const QUrl& url) { revealed.append(url); });
        host.resize(1000, 700);
        host.show();
        MainWindowSheetMakers makers;
        makers.documentHistory = DocumentHistorySheet::maker(w->history(), w->announcements());
        sheets = std::make_unique<MainWindowSheets>(
            MainWindowSheets::Components{w->sheets(), w->writingPreferences(), w->assistant(),
                                         w->editorInputRecovery(), w->history(), w->announcements()},
            &host, makers);
    }

    ~SheetFixture()
    {
        // The order matters: the sheets and the English texts are built on parts of the workspace
        // and go first, and settle() still needs the workspace to finish the history queue's work.
        // Only then may the workspace go, and the environment is put back last.
        sheets.reset();
        english.reset();
        settle();
        w.reset();
        qputenv("XDG_DATA_HOME", previousDataHome);
    }

    WorkspaceHistory& history() { return w->history(); }
    // Looks the sheet up afresh on each call and gives null when none is presented, so a caller
    // notices when it has been dismissed or replaced.
    DocumentHistorySheet* sheet() const
    {
        return qobject_cast<DocumentHistorySheet*>(sheets->presentedSheet(&MainWindowSheetMakers::documentHistory));
    }

    // Lets the history queue end its work and delivers what it hands back, the writes an action starts included.
    void settle()
    {
        // A result delivered in one round may put new work on the queue, so waiting once is not
        // enough. Each round first lets the queue run dry and then delivers what it posted; six
        // rounds leave room for a chain of such steps.
        for (int round = 0; round < 6; ++round) {
            w->history().historyPersistenceQueue().waitForIdle();
            QCoreApplication::sendPostedEvents();
        }
    }

    // As the status bar's history button does: shows the sheet, which asks for the rows.
    DocumentHistorySheet* open()
    {
        // Setting the flag is all it takes: the window's sheets react to it and present the sheet.
        history().setIsDocumentHistoryVisible(true);
        settle();
        return sheet();
    }

    // A record of the document as the history writer leaves it in the history folder.
    RecordSnapshot writeRecord(const DocumentSession& tab, const HistoryRecordContext& context = {},
                               const std::optional<RecordSnapshot>& previous = std::nullopt)
    {
        // Writes to the folder behind the workspace's back, so the published rows do not change
        // until the next refresh. Passing the earlier record as previous makes the new one its
        // successor.
        MarkdownHistoryCheckpointStore store(w->history().documentHistoryDirectoryURL());
        return store.saveCheckpoint(makeEditingCheckpoint(tab.editingState.session), context, previous);
    }

    // Reads the folder itself rather than the published rows, so a test can tell a record that was
    // really removed from one that has only left the list. Returns nothing when the document has
    // no record.
    std::optional<RecordSnapshot> storedRecord(const QUuid& persistenceID)
    {
        MarkdownHistoryCheckpointStore store(w->history().documentHistoryDirectoryURL());
        for (const RecordSnapshot& record :
             MarkdownHistoryCheckpointStore::latestRecordsByPersistenceID(store.inventory())) {
            if (record.persistenceID == persistenceID)
                return record;
        }
        return std::nullopt;
    }

    // Builds a tab as if the bytes had been loaded from a file of that name in the test's folder.
    // The helper itself writes no such file; only the path and the bytes count.
    DocumentSession fileTab(const QString& name, const QByteArray& bytes) const
    {
        const MarkdownFileSnapshot snapshot{QUrl::fromLocalFile(folder.filePath(name)), bytes, std::nullopt,
                                            std::nullopt};
        return DocumentSession::initLoadedFile(snapshot, std::nullopt, std::nullopt, {});
    }

    // Gives the row in the list's present order, or -1 when the record is not listed. The sheet
    // has to be open, since its list is used without a check.
    int rowOf(const QUuid& recordID) const
    {
        const QList<DocumentHistoryRecordList::Row>& rows = sheet()->recordList()->rows();
        for (int row = 0; row < rows.size(); ++row) {
            if (rows[row].item.id() == recordID)
                return row;
        }
        return -1;
    }

    // The listed record of the document, which may be newer than one the test wrote.
    QUuid listedRecordID(const QUuid& persistenceID)
    {
        for (const DocumentHistoryItem& item : history().documentHistoryItems()) {
            if (item.record.persistenceID == persistenceID)
                return item.id();
        }
        // Marks the test as failed but lets it go on with a null ID, which clickRow() then reports
        // as having no row.
        ADD_FAILURE() << "no row of " << persistenceID.toString().toStdString();
        return {};
    }

    // A click where the row is drawn, delivered through the window so that it finds what lies there.
    void clickRow(const QUuid& recordID)
    {
        // The assertion below leaves only this method, not the calling test, so callers check the
        // selection or the detail pane themselves.
        DocumentHistorySheet* shown = sheet();
        DocumentHistoryRecordList* list = shown->recordList();
        const int row = rowOf(recordID);
        ASSERT_GE(row, 0) << "no row for " << recordID.toString().toStdString();
        // The rectangle is in the viewport's coordinates and is mapped to the sheet's, which is
        // the window receiving the click. Nothing scrolls here, so the row has to lie within the
        // visible part of the list.
        const QPoint centre = list->visualRect(list->model()->index(row, 0)).center();
        QTest::mouseClick(shown->windowHandle(), Qt::LeftButton, {}, list->viewport()->mapTo(shown, centre));
    }
};

// Object names carry the document's persistence ID without braces and in capitals, whereas QUuid
// writes small letters: an ID that begins with 0a1b gives document-history.row.0A1B and so on.
QString identifier(const char* prefix, const QUuid& persistenceID)
{
    return QString::fromLatin1(prefix) + persistenceID.toString(QUuid::WithoutBraces).toUpper();
}

// The texts a row shows, in the order shown; the badge only where there is one.
QStringList rowTexts(const QWidget* row)
{
    // The title is taken from the tool tip and the path from path(), because the drawn path may be
    // cut to fit the row.
    QStringList texts{row->findChild<QLabel*>(QStringLiteral("title"))->toolTip()};
    if (const auto* badge = row->findChild<QLabel*>(QStringLiteral("badge")))
        texts.append(badge->text());
    texts.append(row->findChild<TwoLinePathLabel*>(QStringLiteral("sourcePath"))->path());
    return texts;
}

} // namespace

TEST(DocumentHistorySheet, AnEmptyHistoryShowsThePromptWithoutRecordActions)
{
    SheetFixture f;
    DocumentHistorySheet* sheet = f.open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->windowTitle(), localizedString(QStringLiteral("history.manager.title")));
    EXPECT_EQ(sheet->minimumSize(), QSize(720, 460));
    EXPECT_EQ(sheet->size(), QSize(820, 560));
    EXPECT_FALSE(f.history().isDocumentHistoryBusy()) << "the refresh it asked for has ended";

    // The split view: the list keeps 200 to 240 points, the detail at least 340.
    EXPECT_GE(sheet->splitter()->minimumHeight(), 290);
    EXPECT_EQ(sheet->recordList()->minimumWidth(), 200);
    EXPECT_EQ(sheet->recordList()->maximumWidth(), 240);
    // The list takes its full 240 at the opening width of 820, which leaves at most 580 for the
    // detail, well above its 340.
    EXPECT_EQ(sheet->recordList()->width(), 240);
    EXPECT_GE(sheet->splitter()->widget(1)->width(), 340);
    EXPECT_FALSE(sheet->splitter()->childrenCollapsible());

    EXPECT_EQ(sheet->recordList()->model()->rowCount(), 0);
    EXPECT_TRUE(sheet->selectPrompt()->isVisible());
    EXPECT_EQ(sheet->selectPrompt()->text(), localizedString(QStringLiteral("history.manager.select")));
    EXPECT_EQ(sheet->detailPane(), nullptr) << "no record, no Open copy or Remove";
    EXPECT_FALSE(sheet->noticeRow()->isVisible());
    EXPECT_FALSE(sheet->messageLine()->isVisible());
    EXPECT_TRUE(sheet->refreshButton()->isEnabled());
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return would then
    // press one of them.
    EXPECT_FALSE(sheet->closeButton()->autoDefault());
    EXPECT_FALSE(sheet->refreshButton()->autoDefault());

    // Show folder hands the history folder to the file manager.
    QTest::mouseClick(sheet->showFolderButton(), Qt::LeftButton);
    ASSERT_EQ(f.revealed.size(), 1);
    EXPECT_EQ(f.revealed.first(), f.w->history().documentHistoryDirectoryURL());
    EXPECT_EQ(f.revealed.first().toLocalFile(),
              f.folder.filePath(QStringLiteral("data/LumarooMarkdown/DocumentHistory")));
}

TEST(DocumentHistorySheet, RowsAndTheSelectedRecordShowWhatTheWorkspacePublishes)
{
    SheetFixture f;
    // Written with CRLF line ends, which the preview is expected to show as plain line feeds
    // further down.
    const DocumentSession file = f.fileTab(QStringLiteral("notes.md"), "# Notes\r\nbody\r\n");
    const DocumentSession draft(QStringLiteral("a draft without a file\n"));
    const DocumentSession copy(QStringLiteral("rescued text\n"));
    // A display name in the context is what sets the third record apart: it is listed as a
    // recovery copy with a badge, while the other two have none.
    HistoryRecordContext rescued;
    rescued.displayName = QStringLiteral("Rescued");
    const RecordSnapshot fileRecord = f.writeRecord(file);
    const RecordSnapshot draftRecord = f.writeRecord(draft);
    const RecordSnapshot copyRecord = f.writeRecord(copy, rescued);
    DocumentHistorySheet* sheet = f.open();
    ASSERT_NE(sheet, nullptr);

    const QList<DocumentHistoryItem>& items = f.history().documentHistoryItems();
    ASSERT_EQ(items.size(), 3);
    DocumentHistoryRecordList* list = sheet->recordList();
    ASSERT_EQ(list->model()->rowCount(), 3);
    EXPECT_EQ(sheet->selectedID(), std::nullopt) << "the first row is not chosen for the user";
    EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(sheet->detailPane(), nullptr);

    const QString untitled = localizedString(QStringLiteral("document.untitled"));
    struct Case {
        const char* name;
        RecordSnapshot record;
        QString title;
        std::optional<QString> badge;
        QString path; // as shown
        bool accessibleIsTitle;
    };
    // The badge and the accessible title of the copy are taken from the workspace's own
    // presentation, so the test checks that the sheet passes them on, not how they are worded.
    const RecoveryCopyPresentation copyLabel = f.w->history().documentHistoryRows(items[f.rowOf(copyRecord.id)]);
    ASSERT_TRUE(copyLabel.badge.has_value());
    // The draft and the copy have no file, so the untitled text stands where a path would be. For
    // the copy it is only the path; its title comes from the record's display name.
    const Case cases[] = {
        {"a file's record", fileRecord, QStringLiteral("notes.md"), std::nullopt, f.folder.filePath("notes.md"), true},
        // Titled as its tab was, not by its record's identifier.
        {"a draft's record", draftRecord, untitled, std::nullopt, untitled, true},
        {"a recovery copy", copyRecord, QStringLiteral("Rescued"), copyLabel.badge, untitled, false},
    };
    for (const Case& c : cases) {
        const int row = f.rowOf(c.record.id);
        ASSERT_GE(row, 0) << c.name;
        // The same index is used for the list and for the published items, which ties the sheet to
        // the workspace's order without fixing what that order is.
        EXPECT_EQ(items[row].id(), c.record.id) << c.name << ": in the order published";

        // The row: its widget carries the identifier and the label, its texts in order.
        const QWidget* widget = list->rowWidget(row);
        ASSERT_NE(widget, nullptr) << c.name;
        EXPECT_EQ(widget->objectName(), identifier("document-history.row.", c.record.persistenceID)) << c.name;
        EXPECT_EQ(widget->accessibleName(), c.accessibleIsTitle ? c.title : copyLabel.accessibleTitle) << c.name;
        QStringList expected{c.title};
        if (c.badge)
            expected.append(*c.badge);
        expected.append(c.path);
        EXPECT_EQ(rowTexts(widget), expected) << c.name;

        // The detail of the clicked row.
        f.clickRow(c.record.id);
        EXPECT_EQ(sheet->selectedID(), c.record.id) << c.name;
        DocumentHistoryDetailPane* pane = sheet->detailPane();
        ASSERT_NE(pane, nullptr) << c.name;
        EXPECT_FALSE(sheet->selectPrompt()->isVisible());
        EXPECT_EQ(pane->heading()->objectName(), identifier("document-history.detail.", c.record.persistenceID))
            << c.name;
        // Row and detail have to announce the same name, whichever of the two forms the case
        // expects.
        EXPECT_EQ(pane->heading()->accessibleName(), widget->accessibleName()) << c.name;
        EXPECT_EQ(pane->titleLabel()->text(), c.title) << c.name;
        EXPECT_EQ(pane->badgeLabel()->isVisible(), c.badge.has_value()) << c.name;
        if (c.badge) {
            EXPECT_EQ(pane->badgeLabel()->text(), *c.badge) << c.name;
        }
        EXPECT_EQ(pane->sourcePathText()->text(), c.path) << c.name;
        EXPECT_EQ(pane->preview()->toPlainText(), items[row].preview) << c.name;
        // Both actions are on because the workspace has no open tab and no refresh is running.
        EXPECT_TRUE(pane->openCopyButton()->isEnabled()) << c.name;
        EXPECT_TRUE(pane->removeButton()->isEnabled()) << c.name;
        EXPECT_FALSE(pane->inUseCaption()->isVisible()) << c.name;
    }
    DocumentHistoryDetailPane* pane = sheet->detailPane();
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->preview()->isReadOnly());
    // QFontInfo describes the font really in use, while QFont would only repeat what was asked
    // for.
    EXPECT_TRUE(QFontInfo(pane->preview()->font()).fixedPitch());
    EXPECT_EQ(pane->preview()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // The file's text reads with line feeds; a long path is whole in the detail, at most two lines in its row.
    f.clickRow(fileRecord.id);
    EXPECT_EQ(sheet->detailPane()->preview()->toPlainText(), QStringLiteral("# Notes\nbody\n"));
    const QString deepName = QStringLiteral("a/very/long/folder/path/that/goes/on/and/on/and/on/well/past/what/two/"
                                            "lines/of/a/narrow/list/can/hold/in/its/caption/deep.md");
    const QString deep = f.folder.filePath(deepName);
    const DocumentSession deepFile = f.fileTab(deepName, "deep\n");
    const RecordSnapshot deepRecord = f.writeRecord(deepFile);
    // The deep record was written after the sheet had opened, so it has no row until this refresh
    // has been let through.
    QTest::mouseClick(sheet->refreshButton(), Qt::LeftButton);
    f.settle();
    f.clickRow(deepRecord.id);
    EXPECT_EQ(sheet->detailPane()->sourcePathText()->text(), deep);
    // Fetched after the refresh, since the record had no row widget before it.
    const auto* path = list->rowWidget(f.rowOf(deepRecord.id))->findChild<TwoLinePathLabel*>("sourcePath");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->path(), deep);
    // One line break means exactly two lines. With the ellipsis and the whole file name at the
    // end, this shows that the middle of the path was given up.
    EXPECT_EQ(path->text().count(u'\n'), 1) << path->text().toStdString();
    EXPECT_TRUE(path->text().contains(QChar(0x2026))) << "cut in the middle: " << path->text().toStdString();
    EXPECT_TRUE(path->text().endsWith(QStringLiteral("deep.md"))) << path->text().toStdString();
}

TEST(DocumentHistorySheet, RecordsInUseOrAWorkingManagerHoldTheActionsBack)
{
    SheetFixture f;
    const DocumentSession open = f.fileTab(QStringLiteral("open.md"), "open\n");
    const DocumentSession closed = f.fileTab(QStringLiteral("closed.md"), "closed\n");
    f.writeRecord(open);
    f.writeRecord(closed);
    // Makes only the first document open, before the sheet lists the records; the second one's
    // record belongs to no tab.
    f.w->tabs().setSessions({open});
    f.w->tabs().setActiveSessionID(open.id);
    DocumentHistorySheet* sheet = f.open();
    ASSERT_NE(sheet, nullptr);
    // Looked up by document rather than taken from writeRecord(), because the workspace keeps
    // history for the open tab too and may have replaced the record.
    const QUuid openRecord = f.listedRecordID(open.persistenceKey());
    const QUuid closedRecord = f.listedRecordID(closed.persistenceKey());

    // The open tab's record: Remove off with the caption under it, Open copy still on.
    f.clickRow(openRecord);
    DocumentHistoryDetailPane* pane = sheet->detailPane();
    ASSERT_NE(pane, nullptr);
    EXPECT_FALSE(pane->removeButton()->isEnabled());
    EXPECT_TRUE(pane->inUseCaption()->isVisible());
    EXPECT_EQ(pane->inUseCaption()->text(), localizedString(QStringLiteral("history.manager.openDocument")));
    EXPECT_TRUE(pane->openCopyButton()->isEnabled());

    // A closed document's record while a refresh runs: Refresh and the action row off, the caption shown;
    // all back once it ends.
    f.clickRow(closedRecord);
    // The pane is the same object for another record, so the pointer stays good for the checks to
    // the end of the test.
    ASSERT_EQ(sheet->detailPane(), pane);
    EXPECT_TRUE(pane->removeButton()->isEnabled());
    EXPECT_FALSE(pane->inUseCaption()->isVisible());
    QTest::mouseClick(sheet->refreshButton(), Qt::LeftButton);
    // Nothing has been settled since the click, so the refresh cannot have handed its result back
    // yet and the busy state can be observed.
    ASSERT_TRUE(f.history().isDocumentHistoryBusy());
    EXPECT_FALSE(sheet->refreshButton()->isEnabled());
    EXPECT_FALSE(pane->openCopyButton()->isEnabled());
    EXPECT_FALSE(pane->removeButton()->isEnabled());
    // The caption goes with Remove being off for either reason, not just with an open document.
    EXPECT_TRUE(pane->inUseCaption()->isVisible());
    f.settle();
    EXPECT_TRUE(sheet->refreshButton()->isEnabled());
    EXPECT_TRUE(pane->openCopyButton()->isEnabled());
    EXPECT_TRUE(pane->removeButton()->isEnabled());
    EXPECT_FALSE(pane->inUseCaption()->isVisible());
    EXPECT_EQ(sheet->selectedID(), closedRecord) << "a refresh keeps the selection";

    // Open copy: a new tab of no file with the record's text; the sheet stays and says so.
    QTest::mouseClick(pane->openCopyButton(), Qt::LeftButton);
    f.settle();
    // The open document and the new copy. The closed document itself is not opened again.
    ASSERT_EQ(f.w->tabs().sessions().size(), 2);
    const DocumentSession added = f.w->tabs().sessions().last();
    EXPECT_EQ(added.text(), QStringLiteral("closed\n"));
    EXPECT_EQ(added.fileURL, std::nullopt);
    // The copy has no file behind it, so it counts as unsaved from the start.
    EXPECT_TRUE(added.editingState.editingStateRequiresSave());
    EXPECT_EQ(f.w->tabs().sessions().first().id, open.id);
    EXPECT_TRUE(f.history().isDocumentHistoryVisible());
    EXPECT_EQ(f.sheet(), sheet);
    EXPECT_TRUE(sheet->messageLine()->isVisible());
    EXPECT_EQ(sheet->messageLine()->text(), localizedString(QStringLiteral("history.manager.copyOpened")));
}

TEST(DocumentHistorySheet, OpenedWhileTheManagerIsBusyItShowsTheRowsPublishedBefore)
{
    SheetFixture f;
    const RecordSnapshot first = f.writeRecord(f.fileTab(QStringLiteral("first.md"), "1\n"));
    // Publishes the first record before there is a sheet. The second is written afterwards and
    // stays unknown to the workspace.
    f.w->history().refreshDocumentHistory();
    f.settle();
    ASSERT_EQ(f.history().documentHistoryItems().size(), 1);
    const RecordSnapshot second = f.writeRecord(f.fileTab(QStringLiteral("second.md"), "2\n"));

    // The flag is set by hand with no work behind it, so settle() cannot clear it and the refresh
    // that normally goes with opening is held back.
    f.history().setIsDocumentHistoryBusy(true);
    DocumentHistorySheet* sheet = f.open();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->recordList()->model()->rowCount(), 1) << "no refresh started";
    EXPECT_EQ(sheet->recordList()->rows().first().item.id(), first.id);
    EXPECT_FALSE(sheet->refreshButton()->isEnabled());

    f.history().setIsDocumentHistoryBusy(false);
    // The button is back at once, without a settle(): the sheet follows the flag directly.
    ASSERT_TRUE(sheet->refreshButton()->isEnabled());
    QTest::mouseClick(sheet->refreshButton(), Qt::LeftButton);
    f.settle();
    ASSERT_EQ(sheet->recordList()->model()->rowCount(), 2);
    EXPECT_GE(f.rowOf(second.id), 0);
}

TEST(DocumentHistorySheet, ARecordWrittenAnewIsAnotherRowAndTheSelectionFallsBack)
{
    SheetFixture f;
    DocumentSession tab = f.fileTab(QStringLiteral("notes.md"), "before\n");
    const RecordSnapshot older = f.writeRecord(tab);
    DocumentHistorySheet* sheet = f.open();
    ASSERT_NE(sheet, nullptr);
    f.clickRow(older.id);
    ASSERT_NE(sheet->detailPane(), nullptr);
    // A copy of the rows as published now, to be put back later when the folder no longer leads to
    // them.
    const QList<DocumentHistoryItem> listedBefore = f.history().documentHistoryItems();

    // The new text is six characters long, so the range {6, 0} is an empty one at its end.
    ASSERT_TRUE(
        tab.editingState.replaceMaterializedText(QStringLiteral("after\n"), {6, 0}, DocumentEditOrigin::source));
    const RecordSnapshot newer = f.writeRecord(tab, {}, older);
    // The same document keeps its persistence ID, but each written record has an ID of its own,
    // and that is what the sheet selects by.
    ASSERT_NE(newer.id, older.id);
    QTest::mouseClick(sheet->refreshButton(), Qt::LeftButton);
    f.settle();
    // One row, not two, because only the latest record of a document is listed.
    ASSERT_EQ(sheet->recordList()->model()->rowCount(), 1);
    EXPECT_EQ(sheet->recordList()->rows().first().item.id(), newer.id);
    // The chosen ID and the list's selection are separate. The ID survives although no row matches
    // it, while the list and the detail show nothing chosen.
    EXPECT_EQ(sheet->selectedID(), older.id) << "the selection is left as it was";
    EXPECT_TRUE(sheet->recordList()->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(sheet->detailPane(), nullptr);
    EXPECT_TRUE(sheet->selectPrompt()->isVisible());

    // Published again, the record's row is selected again.
    f.history().setDocumentHistoryItems(listedBefore);
    // The ID kept all along matches a row again, so the detail returns without another click.
    ASSERT_NE(sheet->detailPane(), nullptr);
    EXPECT_EQ(sheet->detailPane()->preview()->toPlainText(), QStringLiteral("before\n"));
    ASSERT_EQ(sheet->recordList()->selectionModel()->selectedRows().size(), 1);
}

TEST(DocumentHistorySheet, DismissRemovesTheNoticeAndLeavesTheMessage)
{
    SheetFixture f;
    DocumentHistorySheet* sheet = f.open();
    ASSERT_NE(sheet, nullptr);
    const QString failed = localizedString(QStringLiteral("history.persistence.failed"));
    const QString issue = localizedString(QStringLiteral("history.persistence.recoveryIssue"));
    f.history().setHistoryPersistenceNotice(failed);
    f.history().setDocumentHistoryMessage(issue);
    ASSERT_TRUE(sheet->noticeRow()->isVisible());
    EXPECT_EQ(sheet->noticeLabel()->text(), failed);
    EXPECT_EQ(sheet->dismissButton()->text(), localizedString(QStringLiteral("history.manager.dismiss")));
    ASSERT_TRUE(sheet->messageLine()->isVisible());
    EXPECT_EQ(sheet->messageLine()->text(), issue);

    QTest::mouseClick(sheet->dismissButton(), Qt::LeftButton);
    // The notice is cleared in the workspace as well, not merely hidden, so it would not come back
    // when the sheet is opened again.
    EXPECT_EQ(f.history().historyPersistenceNotice(), std::nullopt);
    EXPECT_FALSE(sheet->noticeRow()->isVisible());
    EXPECT_TRUE(sheet->messageLine()->isVisible());
    EXPECT_EQ(f.history().documentHistoryMessage(), issue);
}

TEST(DocumentHistorySheet, RemoveAsksFirstAndOnlyItsSecondButtonRemoves)
{
    SheetFixture f;
    const DocumentSession kept = f.fileTab(QStringLiteral("kept.md"), "kept\n");
    const DocumentSession gone = f.fileTab(QStringLiteral("gone.md"), "gone\n");
    f.writeRecord(kept);
    const RecordSnapshot record = f.writeRecord(gone);
    DocumentHistorySheet* sheet = f.open();
    ASSERT_NE(sheet, nullptr);
    f.clickRow(record.id);
    ASSERT_NE(sheet->detailPane(), nullptr);
    // A copy of the rows, to compare with what is published after the question has been cancelled.
    const QList<DocumentHistoryItem> listed = f.history().documentHistoryItems();

    // Cancel, the first and default button, which Return also chooses: nothing changes.
    f.w->dialogs.alertAnswers = {0};
    // The scripted answer is the index of a button, so the 0 set above stands for Cancel and the
    // later 1 for Remove.
    QTest::mouseClick(sheet->detailPane()->removeButton(), Qt::LeftButton);
    f.settle();
    ASSERT_EQ(f.w->dialogs.alerts.size(), 1);
    EXPECT_EQ(f.w->dialogs.alerts[0].buttons, (QStringList{localizedString(QStringLiteral("button.cancel")),
                                                           localizedString(QStringLiteral("history.manager.remove"))}));
    // The question names the file, so that the user can see which record is about to go.
    EXPECT_TRUE(f.w->dialogs.alerts[0].informativeText.contains(QStringLiteral("gone.md")));
    EXPECT_EQ(f.history().documentHistoryItems(), listed);
    EXPECT_EQ(sheet->recordList()->model()->rowCount(), 2);
    EXPECT_EQ(sheet->selectedID(), record.id);
    EXPECT_NE(sheet->detailPane(), nullptr);
    // The folder is asked as well as the list, since a record could still be listed after its file
    // was gone.
    EXPECT_TRUE(f.storedRecord(gone.persistenceKey()));

    // Remove: the record leaves the folder and the list; nothing is selected in its place.
    f.w->dialogs.alertAnswers = {1};
    QTest::mouseClick(sheet->detailPane()->removeButton(), Qt::LeftButton);
    f.settle();
    EXPECT_FALSE(f.storedRecord(gone.persistenceKey()));
    // The other document's record has to survive, which shows that the removal is limited to the
    // selected one.
    EXPECT_TRUE(f.storedRecord(kept.persistenceKey()));
    ASSERT_EQ(sheet->recordList()->model()->rowCount(), 1);
    EXPECT_EQ(sheet->detailPane(), nullptr);
    EXPECT_TRUE(sheet->selectPrompt()->isVisible());
    EXPECT_TRUE(sheet->recordList()->selectionModel()->selectedRows().isEmpty());
}

TEST(DocumentHistorySheet, CloseAndEscapeClearTheFlag)
{
    SheetFixture f;
    struct Case {
        const char* name;
        std::function<void(DocumentHistorySheet*)> dismiss;
    };
    const Case cases[] = {
        {"Close", [](DocumentHistorySheet* sheet) { QTest::mouseClick(sheet->closeButton(), Qt::LeftButton); }},
        {"Escape", [](DocumentHistorySheet* sheet) { QTest::keyClick(sheet, Qt::Key_Escape); }},
    };
    for (const Case& c : cases) {
        // A QPointer turns null when its object is destroyed, which lets the end of the loop tell
        // a deleted sheet from one that is merely hidden.
        QPointer<DocumentHistorySheet> sheet = f.open();
        ASSERT_TRUE(sheet) << c.name;
        c.dismiss(sheet);
        // Checked without a settle(): dismissing clears the flag and ends the presentation at
        // once, while the sheet object itself lives until its deferred deletion is delivered.
        EXPECT_FALSE(f.history().isDocumentHistoryVisible()) << c.name;
        EXPECT_EQ(f.sheet(), nullptr) << c.name;
        // Deferred deletions are asked for by type, because the test runs outside an event loop
        // that would otherwise carry them out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(sheet) << c.name;
    }
}

TEST(DocumentHistorySheet, TheSheetTakesTheWindowsAppearanceInEveryTheme)
{
    SheetFixture f;
    const DocumentSession file = f.fileTab(QStringLiteral("notes.md"), "# Notes\n\nSome text kept in history.\n");
    HistoryRecordContext rescued;
    rescued.displayName = QStringLiteral("Rescued");
    f.writeRecord(file);
    const RecordSnapshot copy =
        f.writeRecord(DocumentSession(QStringLiteral("# Rescued\n\nA recovery copy.\n")), rescued);
    const test::TemporaryDirectory scratch;
    // With the variable set, the pictures are kept in that folder for viewing; otherwise they go
    // to a temporary directory.
    const QString shots =
        qEnvironmentVariableIsSet("LUMAROO_SHOTS_DIR") ? qEnvironmentVariable("LUMAROO_SHOTS_DIR") : scratch.path();
    QDir().mkpath(shots);
    struct Case {
        const char* theme;
        const char* orange;
    };
    // The notice's orange has two shades: obsidianJade and sapphireNight use #ff9f0a, the other
    // three #ff9500.
    const Case cases[] = {{"obsidianJade", "#ff9f0a"},
                          {"arcticFrost", "#ff9500"},
                          {"sapphireNight", "#ff9f0a"},
                          {"warmQuartz", "#ff9500"},
                          {"crystal", "#ff9500"}};
    for (const Case& c : cases) {
        f.w->defaults.set(QStringLiteral("interfaceTheme"), UserDefaultsValue(QString::fromLatin1(c.theme)));
        // The window's palette for the theme, as the application gives its window.
        const QPalette window = FileRecoverySheetColors::of(storedInterfaceTheme(f.w->defaults), f.w->defaults)
                                    .palette(QApplication::palette());
        // The host needs its palette before the sheet opens, since the sheet is expected to take
        // its background from there.
        f.host.setPalette(window);
        DocumentHistorySheet* sheet = f.open();
        ASSERT_NE(sheet, nullptr) << c.theme;
        f.history().setHistoryPersistenceNotice(localizedString(QStringLiteral("history.persistence.failed")));
        // The recovery copy is chosen so that the picture also shows a badge and a filled detail
        // pane.
        f.clickRow(copy.id);
        QCoreApplication::processEvents();
        EXPECT_EQ(sheet->palette().color(QPalette::Window), window.color(QPalette::Window)) << c.theme;
        EXPECT_EQ(sheet->noticeLabel()->palette().color(QPalette::WindowText).name(), QLatin1String(c.orange))
            << c.theme;
        const QImage image = sheet->grab().toImage();
        EXPECT_TRUE(image.save(shots + QStringLiteral("/document-history-sheet-%1.png").arg(QLatin1String(c.theme))));
        // A point three pixels in from the corner lies in the sheet's margin, so it shows the
        // background as painted and not just the palette's entry.
        EXPECT_EQ(image.pixelColor(3, 3).name(), window.color(QPalette::Window).name()) << c.theme;
        QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
        // The old sheet has to be gone before the next theme is set, so that each theme is checked
        // on a sheet built for it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace lumaroo
