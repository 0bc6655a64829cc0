/*
 * Runs the version history sheet against a real workspace and a snapshot store in a temporary
 * folder. A test stores versions with chosen dates and raises the workspace's visibility flag,
 * which makes the window's sheets present the sheet. Listing the versions and reading a preview
 * finish later, so the tests wait for both before they look. From there they select rows, restore
 * or close, and compare the sheet with the store, the open tab, the status message and the flag.
 * The fixture ties the parts together and takes them down in a fixed order, since the sheet uses
 * the workspace and the workspace uses the store.
 */
#include "persistence/history/DocumentSnapshotStore.h"
#include "ui/sheets/VersionHistorySheet.h"

#include "document/editing/EditorContentParticipantFakes.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "persistence/files/MarkdownFileStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "support/TemporaryDirectory.h"
#include "ui/content/MainWindowSheets.h"
#include "ui/sheets/VersionHistorySizeText.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// The real workspace with a snapshot store over the test's own folder, one file tab made active, and the
// window's sheets presenting the version history through the maker the application plugs in.
struct SheetFixture {
    // Declared first and so destroyed last: the data folder, the snapshots and the document all
    // lie in it.
    test::TemporaryDirectory folder;
    // Read while the members are initialized, before the constructor body replaces the variable,
    // so the destructor can put the old value back.
    QByteArray previousDataHome = qgetenv("XDG_DATA_HOME");
    // Held by pointer because it must not be built before the body has redirected XDG_DATA_HOME.
    // As a plain member it would be made too early and see the caller's own data folder.
    std::unique_ptr<test::WorkspaceFixture> w;
    std::unique_ptr<test::EnglishTexts> english;
    std::unique_ptr<DocumentSnapshotStore> store;
    QWidget host;
    std::unique_ptr<MainWindowSheets> sheets;
    QUrl file;
    QUuid tabID;

    explicit SheetFixture(const QByteArray& current = "current\n")
    {
        // Everything the workspace keeps under the data home now lands in the test's folder. This
        // has to stand before the workspace is created.
        qputenv("XDG_DATA_HOME", folder.filePath(QStringLiteral("data")).toUtf8());
        w = std::make_unique<test::WorkspaceFixture>();
        english = std::make_unique<test::EnglishTexts>(w->localization);
        store = std::make_unique<DocumentSnapshotStore>(folder.filePath(QStringLiteral("Snapshots")), w->clock);
        // The workspace gets a plain pointer while the fixture keeps the ownership, so the
        // destructor has to take the pointer back before it drops the store.
        w->saving().setDocumentSnapshotStore(store.get());
        file = writeFile(QStringLiteral("notes.md"), current);
        // The tab is loaded from the file on disk, so it carries the file's address. Versions are
        // stored under that same file, which is how the sheet finds those belonging to the tab.
        const DocumentSession tab =
            DocumentSession::initLoadedFile(MarkdownFileStore().readFileSnapshot(file), std::nullopt, std::nullopt, {});
        tabID = tab.id;
        w->tabs().setSessions({tab});
        w->tabs().setActiveSessionID(tab.id);
        host.resize(1000, 700);
        // The window is on screen before a sheet is asked for, as the sheet is presented over it.
        host.show();
        MainWindowSheetMakers makers;
        makers.versionHistory = VersionHistorySheet::maker(w->tabs(), w->sheets(), w->history(), w->saving(),
                                                           w->defaults, w->localization, w->announcements());
        sheets = std::make_unique<MainWindowSheets>(
            MainWindowSheets::Components{w->sheets(), w->writingPreferences(), w->assistant(),
                                         w->editorInputRecovery(), w->history(), w->announcements()},
            &host, makers);
    }

    // The order is the reverse of the dependencies: first the sheets, then the store's pointer and
    // the store, then the texts and the workspace they were built from. The environment is
    // restored last, when nothing made under the changed value is left.
    ~SheetFixture()
    {
        sheets.reset();
        // Sheets closed with deleteLater are still waiting for an event loop. Delivering those
        // deletions here ends them while the workspace they refer to still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        w->saving().setDocumentSnapshotStore(nullptr);
        store.reset();
        english.reset();
        w.reset();
        qputenv("XDG_DATA_HOME", previousDataHome);
    }

    VersionHistorySheet* sheet() const
    {
        return qobject_cast<VersionHistorySheet*>(sheets->presentedSheet(&MainWindowSheetMakers::versionHistory));
    }

    // Replaces a file of the same name. The bytes are on disk for the caller because the QFile
    // closes as it goes out of scope. The check is an EXPECT since the fatal ASSERT macros cannot
    // be used in a function that returns a value.
    QUrl writeFile(const QString& name, const QByteArray& bytes) const
    {
        QFile out(folder.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        return QUrl::fromLocalFile(folder.filePath(name));
    }

    // The day and the hour are fixed, so at(1) is earlier than at(2), and two calls with the same
    // numbers give versions of one second.
    static QDateTime at(int minute, int second = 0) { return QDateTime(QDate(2026, 3, 4), QTime(5, minute, second)); }

    // Stores a version under the fixture's file with a date the test chooses, so the order of the
    // list does not depend on when the test runs.
    void keep(const QString& text, const QDateTime& date) { store->saveSnapshotNow(text, file, date); }

    // As the version-history command does; waits for the list and the first preview.
    VersionHistorySheet* open()
    {
        // The sheet may not be there at the first look, so the condition asks for it anew each
        // time before using it. The tests that call this have stored at least one version, which
        // gives the preview something to show. If the wait runs out, the check fails but the
        // function still returns, perhaps with null, so callers assert the result.
        w->sheets().setIsVersionHistoryVisible(true);
        EXPECT_TRUE(QTest::qWaitFor([this] { return sheet() && !sheet()->isLoading() && sheet()->isPreviewShown(); }));
        return sheet();
    }

    void clickRow(int row)
    {
        // Needs a sheet on screen and does not scroll, so the row has to be in view already. The
        // rectangle is in viewport coordinates, which is why the click goes to the viewport and
        // not to the list.
        QListView* list = sheet()->snapshotList();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(row, 0)).center());
    }

    bool waitForPreview()
    {
        // Returns at once when a preview is already shown, and false when none appears in time. It
        // says nothing about which version is shown, so callers compare the text as well.
        return QTest::qWaitFor([this] { return sheet()->isPreviewShown(); });
    }

    // Reads the stored files themselves instead of going through the sheet, so a test can tell
    // what is kept on disk after the sheet has closed.
    QStringList storedTexts()
    {
        QStringList texts;
        for (const DocumentSnapshot& stored : store->snapshots(file).result()) {
            QFile in(stored.fileURL.toLocalFile());
            EXPECT_TRUE(in.open(QIODevice::ReadOnly));
            texts.append(QString::fromUtf8(in.readAll()));
        }
        return texts;
    }
};

} // namespace

TEST(VersionHistorySheet, WithNothingToListTheSheetShowsTheEmptyTextAndRestoreStaysOff)
{
    struct Case {
        const char* name;
        // Runs after the fixture is complete and before the sheet is asked for, so the sheet meets
        // the changed state from its first moment.
        std::function<void(SheetFixture&)> arrange;
        QString fileName;
    };
    const std::vector<Case> cases{
        {"an untitled tab",
         [](SheetFixture& f) {
             // A tab without a file replaces the one the fixture opened. The sheet then has no
             // file name to show and no versions to look up.
             const DocumentSession untitled(QStringLiteral("draft\n"), std::nullopt, true);
             f.w->tabs().setSessions({untitled});
             f.w->tabs().setActiveSessionID(untitled.id);
         },
         QString()},
        {"a file without versions", [](SheetFixture&) {}, QStringLiteral("notes.md")},
        {"no snapshot store", [](SheetFixture& f) { f.w->saving().setDocumentSnapshotStore(nullptr); },
         QStringLiteral("notes.md")},
    };
    for (const Case& c : cases) {
        SheetFixture f;
        c.arrange(f);
        // The flag is set directly and not through open(), which would wait for loading to end and
        // hide whether it had ended at once.
        f.w->sheets().setIsVersionHistoryVisible(true);
        VersionHistorySheet* sheet = f.sheet();
        ASSERT_NE(sheet, nullptr) << c.name;
        if (!f.w->tabs().activeSession().fileURL) {
            // Nothing to wait for: loading ended as the sheet came on screen.
            EXPECT_FALSE(sheet->isLoading()) << c.name;
        }
        // With a file, the empty text may be judged only after loading is over; until then an
        // empty list could simply mean that no answer has come yet.
        ASSERT_TRUE(QTest::qWaitFor([sheet] { return !sheet->isLoading(); })) << c.name;
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal) << c.name;
        EXPECT_EQ(sheet->size(), QSize(760, 500)) << c.name;
        EXPECT_EQ(sheet->titleLabel()->text(), localizedString(QStringLiteral("versionHistory.title"))) << c.name;
        EXPECT_EQ(sheet->fileNameLabel()->text(), c.fileName) << c.name;
        EXPECT_TRUE(sheet->emptyLabel()->isVisible()) << c.name;
        EXPECT_EQ(sheet->emptyLabel()->text(), QStringLiteral("No earlier versions of this document.")) << c.name;
        EXPECT_FALSE(sheet->progressIndicator()->isVisible()) << c.name;
        EXPECT_FALSE(sheet->snapshotList()->isVisible()) << c.name;
        EXPECT_TRUE(sheet->snapshots().isEmpty()) << c.name;
        EXPECT_EQ(sheet->selectedSnapshot(), std::nullopt) << c.name;
        EXPECT_TRUE(sheet->previewText().isEmpty()) << c.name;
        EXPECT_FALSE(sheet->restoreButton()->isEnabled()) << c.name;
        EXPECT_TRUE(sheet->closeButton()->isEnabled()) << c.name;
        // Return has nothing to restore; the sheet stays.
        QTest::keyClick(sheet, Qt::Key_Return);
        EXPECT_TRUE(f.w->sheets().isVersionHistoryVisible()) << c.name;
    }
}

TEST(VersionHistorySheet, TheNewestVersionIsSelectedAndItsWholeTextShown)
{
    SheetFixture f;
    // Longer than what the preview takes in one turn, cut where a part would split a character or a CR LF.
    const QString emoji = QStringLiteral("\U0001F600");
    // An emoji takes two UTF-16 units, and the single x in front shifts each pair to start at an
    // odd position: the first covers 1 and 2, the next 3 and 4. A cut at an even position within
    // this run would therefore fall inside a character.
    QString longText = QStringLiteral("x") + emoji.repeated(70'000) + QLatin1Char('\n');
    longText += QString(131'072 - longText.size() - 1, QLatin1Char('a')) + QStringLiteral("\r\nb\n");
    longText += QStringLiteral("# Heading\nbody line\n").repeated(20'000);
    f.keep(QStringLiteral("oldest\n"), SheetFixture::at(1));
    f.keep(QStringLiteral("same second, first\n"), SheetFixture::at(2));
    // Two versions with the same date, so the order cannot come from the date alone.
    f.keep(QStringLiteral("same second, second\n"), SheetFixture::at(2));
    f.keep(longText, SheetFixture::at(3));

    VersionHistorySheet* sheet = f.open();
    ASSERT_NE(sheet, nullptr);
    const QList<DocumentSnapshot> listed = sheet->snapshots();
    ASSERT_EQ(listed.size(), 4);
    // The sheet must keep the store's own order and leave nothing out.
    EXPECT_EQ(listed, f.store->snapshots(f.file).result());
    EXPECT_EQ(listed[0].date, SheetFixture::at(3));
    // Two of one second: the greater name first.
    EXPECT_EQ(listed[1].date, listed[2].date);
    EXPECT_GT(listed[1].id, listed[2].id);
    EXPECT_EQ(listed[3].date, SheetFixture::at(1));
    EXPECT_EQ(sheet->snapshotList()->width(), 230);
    EXPECT_EQ(sheet->snapshotList()->model()->rowCount(), 4);
    for (int row = 0; row < 4; ++row) {
        // The two lines of a row are the date and the size, both built here with the same
        // localization the sheet was given.
        EXPECT_EQ(sheet->rowTexts(row),
                  (QStringList{f.w->localization.formatDate(listed[row].date),
                               QStringLiteral("Size: ") +
                                   versionHistorySizeText(listed[row].characterCount, f.w->localization)}))
            << row;
    }

    // The newest, whole: what was read, and what the view holds once its last part is in.
    EXPECT_EQ(sheet->selectedSnapshot(), listed[0]);
    EXPECT_EQ(sheet->snapshotList()->currentIndex().row(), 0);
    EXPECT_TRUE(sheet->restoreButton()->isEnabled());
    // The preview text is compared with the stored text as it is, CR LF included. The view is
    // compared separately because it treats the text differently.
    EXPECT_EQ(sheet->previewText(), longText);
    QString shown = longText;
    // QPlainTextEdit keeps lines, not their endings, and joins them with a plain line feed. The
    // expected text is changed in the same way before the comparison.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_EQ(sheet->previewView()->toPlainText(), shown);
    EXPECT_TRUE(sheet->previewView()->isReadOnly());
    EXPECT_TRUE(QFontInfo(sheet->previewView()->font()).fixedPitch());
    // Text put in part by part could carry the view along to the end; the bar has to be at 0 after
    // the last part.
    EXPECT_EQ(sheet->previewView()->verticalScrollBar()->value(), 0) << "the reader starts at the top";

    // Another row: its text replaces the preview once read, never the old one meanwhile.
    f.clickRow(3);
    // The selection changes with the click itself, while the text follows only when its read is
    // done. Hence the wait comes after this check.
    EXPECT_EQ(sheet->selectedSnapshot(), listed[3]);
    ASSERT_TRUE(f.waitForPreview());
    EXPECT_EQ(sheet->previewText(), QStringLiteral("oldest\n"));
    EXPECT_EQ(sheet->previewView()->toPlainText(), QStringLiteral("oldest\n"));

    // The selected row once more reads nothing.
    f.clickRow(3);
    // Asked without waiting: had the click begun another read, the preview would no longer count
    // as shown.
    EXPECT_TRUE(sheet->isPreviewShown());
    EXPECT_EQ(sheet->previewText(), QStringLiteral("oldest\n"));

    // Quick choices: only the last one's text arrives.
    sheet->setSelectedSnapshot(listed[0]);
    // The three choices follow one another without a turn of the event loop, so the answers for
    // the first two are out of date when they arrive.
    sheet->setSelectedSnapshot(listed[1]);
    sheet->setSelectedSnapshot(listed[2]);
    // Nothing shows before its own text is read; a read that finished before its answer was awaited shows at once.
    const QString lastText = QStringLiteral("same second, second\n");
    EXPECT_TRUE(sheet->previewText().isEmpty() || sheet->previewText() == lastText) << "never an earlier choice's text";
    EXPECT_TRUE(sheet->previewView()->toPlainText().isEmpty() || sheet->previewView()->toPlainText() == lastText);
    ASSERT_TRUE(f.waitForPreview());
    // The right text is in, but an answer to an earlier choice might still be on its way. The
    // pause gives it time to arrive and spoil the preview, which the next checks would notice.
    QTest::qWait(50);
    // The first of one second keeps the plain name, which sorts after the second's "-2".
    EXPECT_EQ(sheet->previewText(), QStringLiteral("same second, second\n"));
    EXPECT_EQ(sheet->previewView()->toPlainText(), QStringLiteral("same second, second\n"));
    EXPECT_EQ(sheet->snapshotList()->currentIndex().row(), 2);
}

TEST(VersionHistorySheet, TheSizeLineFollowsTheApplicationLanguage)
{
    SheetFixture f;
    // Plain letters, so 1234 characters are also 1234 bytes in UTF-8.
    f.keep(QString(1234, QLatin1Char('a')), SheetFixture::at(1));
    struct Case {
        AppLanguage language;
        QString size;
    };
    // The fixture's system locale is English: its own file size text, with its decimals.
    const std::vector<Case> cases{{AppLanguage::zhHans, QStringLiteral("1234 字节")},
                                  {AppLanguage::english, QStringLiteral("1234 bytes")},
                                  {AppLanguage::japanese, QStringLiteral("1234 バイト")},
                                  {AppLanguage::system, QStringLiteral("1.23 kB")}};
    for (const Case& c : cases) {
        // The language is stored before the sheet opens, and each round opens a sheet of its own,
        // so the row is built in the language under test. The size text is checked alone first,
        // then inside the row.
        f.w->localization.storeAppLanguage(c.language);
        EXPECT_EQ(versionHistorySizeText(1234, f.w->localization), c.size);
        VersionHistorySheet* sheet = f.open();
        ASSERT_NE(sheet, nullptr);
        ASSERT_EQ(sheet->snapshots().size(), 1);
        EXPECT_EQ(sheet->snapshots().first().characterCount, 1234);
        EXPECT_EQ(
            sheet->rowTexts(0),
            (QStringList{f.w->localization.formatDate(SheetFixture::at(1)),
                         f.w->localization.localizedFormat(QStringLiteral("versionHistory.sizeLabel"), {c.size})}));
        EXPECT_TRUE(sheet->rowTexts(0)[1].contains(c.size));
        // The sheet is closed before the next round; with the flag still set, open() would have
        // nothing to change.
        QTest::keyClick(sheet, Qt::Key_Escape);
        EXPECT_FALSE(f.w->sheets().isVersionHistoryVisible());
    }
    f.w->localization.storeAppLanguage(AppLanguage::english);
}

TEST(VersionHistorySheet, AVersionRemovedAfterListingShowsNothingAndCannotBeRestored)
{
    SheetFixture f;
    f.keep(QStringLiteral("older\n"), SheetFixture::at(1));
    f.keep(QStringLiteral("newer\n"), SheetFixture::at(2));
    VersionHistorySheet* sheet = f.open();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->snapshots().size(), 2);
    // The file is taken away behind the sheet's back. The list was read earlier and still offers
    // both versions, so row 1 can be chosen although its text is gone.
    ASSERT_TRUE(QFile::remove(sheet->snapshots()[1].fileURL.toLocalFile()));

    f.clickRow(1);
    ASSERT_TRUE(f.waitForPreview());
    EXPECT_EQ(sheet->selectedSnapshot(), sheet->snapshots()[1]);
    EXPECT_TRUE(sheet->previewText().isEmpty());
    EXPECT_TRUE(sheet->previewView()->toPlainText().isEmpty());
    // A selected version is enough to keep the button on, even with an empty preview, so the
    // failure has to come from the click.
    ASSERT_TRUE(sheet->restoreButton()->isEnabled());
    QTest::mouseClick(sheet->restoreButton(), Qt::LeftButton);
    EXPECT_EQ(f.w->status().statusMessage(), QStringLiteral("The version could not be restored."));
    EXPECT_TRUE(f.w->sheets().isVersionHistoryVisible());
    // The failed restore leaves everything as it was: the same sheet stays open for another
    // choice, and the tab keeps its text.
    EXPECT_EQ(f.sheet(), sheet);
    EXPECT_EQ(f.w->tabs().activeSession().text(), QStringLiteral("current\n"));

    // A version that is no UTF-8 reads as nothing too.
    QFile broken(sheet->snapshots()[0].fileURL.toLocalFile());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The byte E9 opens a three-byte sequence in UTF-8 and needs two continuation bytes after it.
    // A line feed follows instead, so the file cannot be decoded.
    broken.write("caf\xE9\n");
    // Closing writes the buffered bytes out, so the sheet reads the changed file.
    broken.close();
    // This version was previewed when the sheet opened. An empty text now shows that choosing it
    // again reads the file anew and does not bring back what was read then.
    f.clickRow(0);
    ASSERT_TRUE(f.waitForPreview());
    EXPECT_TRUE(sheet->previewText().isEmpty());
}

TEST(VersionHistorySheet, ARefusedRestoreKeepsTheSheetOpenWithoutTheRestoredStatus)
{
    struct Case {
        const char* name;
        // Puts the obstacle in place. The editor is passed along because one of the cases lies in
        // the editor and not in the workspace.
        std::function<void(SheetFixture&, test::FakeSourceEditor&)> arrange;
    };
    const std::vector<Case> cases{
        {"a file move runs",
         [](SheetFixture& f, test::FakeSourceEditor&) { f.w->fileOperations().setIsFileMoveInProgress(true); }},
        {"input is being composed", [](SheetFixture&, test::FakeSourceEditor& e) { e.hasMarkedText = true; }},
    };
    for (const Case& c : cases) {
        SheetFixture f;
        f.keep(QStringLiteral("earlier\n"), SheetFixture::at(1));
        auto editor = std::make_shared<test::FakeSourceEditor>("source", f.tabID, QStringLiteral("current\n"));
        f.w->editorContentBoundary().registerParticipant(editor, f.tabID);
        VersionHistorySheet* sheet = f.open();
        ASSERT_NE(sheet, nullptr) << c.name;
        // The obstacle comes only after the sheet is open and its preview shown, so it is the
        // restore that meets it and not the listing.
        c.arrange(f, *editor);
        // A known message beforehand, so that any message the refusal sets can be told from no
        // message at all.
        f.w->status().setStatusMessage(QStringLiteral("before"));
        QTest::mouseClick(sheet->restoreButton(), Qt::LeftButton);
        EXPECT_NE(f.w->status().statusMessage(), QStringLiteral("before")) << c.name << ": the refusal says why";
        EXPECT_FALSE(f.w->status().statusMessage().startsWith(QStringLiteral("Restored"))) << c.name;
        EXPECT_TRUE(f.w->sheets().isVersionHistoryVisible()) << c.name;
        EXPECT_EQ(f.sheet(), sheet) << c.name;
        EXPECT_EQ(f.w->tabs().activeSession().text(), QStringLiteral("current\n")) << c.name;
    }
}

TEST(VersionHistorySheet, ReturnRestoresTheSelectedVersionAndClosesTheSheet)
{
    SheetFixture f;
    f.keep(QStringLiteral("the older text\n"), SheetFixture::at(1));
    f.keep(QStringLiteral("the newer text\n"), SheetFixture::at(2));
    VersionHistorySheet* sheet = f.open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->restoreButton()->isDefault());
    // An auto-default button with the focus would take Return for itself and close the sheet
    // without restoring.
    EXPECT_FALSE(sheet->closeButton()->autoDefault());
    // The older version is chosen because the newest is selected on opening; restoring that one
    // would not show that the choice was followed.
    f.clickRow(1);
    ASSERT_TRUE(f.waitForPreview());
    // A copy, since its date is needed for the status message after the sheet has gone.
    const DocumentSnapshot chosen = sheet->snapshots()[1];
    QPointer<VersionHistorySheet> alive(sheet);

    // With the list focused, Return still reaches the default button.
    sheet->snapshotList()->setFocus();
    QTest::keyClick(sheet->snapshotList(), Qt::Key_Return);
    EXPECT_FALSE(f.w->sheets().isVersionHistoryVisible());
    EXPECT_EQ(f.sheet(), nullptr);
    EXPECT_EQ(f.w->tabs().activeSession().text(), QStringLiteral("the older text\n"));
    EXPECT_EQ(f.w->status().statusMessage(),
              QStringLiteral("Restored the version from %1.").arg(f.w->localization.formatDate(chosen.date)));
    // The replaced text was kept as a version of its own.
    EXPECT_TRUE(f.storedTexts().contains(QStringLiteral("current\n")));
    // Deletion by deleteLater waits for the event loop, which the test does not return to. The
    // pending deletions are delivered by hand, and only then can the pointer be expected to be
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
}

TEST(VersionHistorySheet, CloseAndEscapeClearTheFlag)
{
    SheetFixture f;
    f.keep(QStringLiteral("earlier\n"), SheetFixture::at(1));
    // Both ways out must end alike. The second round also shows that the sheet can be opened again
    // after it was closed.
    for (const bool escape : {false, true}) {
        VersionHistorySheet* sheet = f.open();
        ASSERT_NE(sheet, nullptr);
        if (escape) {
            QTest::keyClick(sheet, Qt::Key_Escape);
        } else {
            QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
        }
        EXPECT_FALSE(f.w->sheets().isVersionHistoryVisible()) << escape;
        EXPECT_EQ(f.sheet(), nullptr) << escape;
        EXPECT_EQ(f.w->tabs().activeSession().text(), QStringLiteral("current\n")) << escape;
        // The closed sheet is deleted before the next round, so only one sheet exists at a time.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(VersionHistorySheet, EachInterfaceThemeDrawsTheSheetsColours)
{
    SheetFixture f;
    f.keep(QStringLiteral("# Earlier\n\nThe text as it was a while ago, with a line long enough to wrap inside the "
                          "preview panel beside the list of versions.\n")
               .repeated(3),
           SheetFixture::at(1));
    // The later date makes this the version selected on opening, so the pictures show its
    // headings, list and code block.
    f.keep(QStringLiteral("# Notes\n\n- first point\n- second point\n\n```\ncode block\n```\n").repeated(12),
           SheetFixture::at(2));
    const test::TemporaryDirectory scratch;
    // With LUMAROO_SHOTS_DIR set, the pictures go to that folder; otherwise they go to the scratch
    // folder made for this test.
    const QString shots =
        qEnvironmentVariableIsSet("LUMAROO_SHOTS_DIR") ? qEnvironmentVariable("LUMAROO_SHOTS_DIR") : scratch.path();
    QDir().mkpath(shots);
    struct Case {
        const char* theme;
        const char* background; // as drawn over the window: the crystal wash over its scheme's plain colour
        const char* tertiary;
    };
    // Four themes are compared by the pixel near the corner. The crystal theme has a null
    // background, so only its label colours are checked. The hint colour has two values:
    // obsidianJade and sapphireNight share one, and the other three themes share the second.
    for (const Case& c : {Case{"obsidianJade", "#2b2d29", "#9d9b93"}, Case{"arcticFrost", "#f8fbfd", "#7b858e"},
                          Case{"sapphireNight", "#1b2232", "#9d9b93"}, Case{"warmQuartz", "#fbf8f6", "#7b858e"},
                          Case{"crystal", nullptr, "#7b858e"}}) {
        // The theme is stored before the sheet opens, and each round ends by closing and deleting
        // its sheet, so none is carried into the next theme.
        f.w->defaults.set(QStringLiteral("interfaceTheme"), UserDefaultsValue(QString::fromLatin1(c.theme)));
        VersionHistorySheet* sheet = f.open();
        ASSERT_NE(sheet, nullptr) << c.theme;
        QCoreApplication::processEvents();
        const QImage image = sheet->grab().toImage();
        EXPECT_TRUE(image.save(shots + QStringLiteral("/version-history-sheet-%1.png").arg(QLatin1String(c.theme))));
        if (c.background) {
            EXPECT_EQ(image.pixelColor(3, 3).name(), QLatin1String(c.background)) << c.theme;
        }
        EXPECT_EQ(sheet->hintLabel()->palette().color(QPalette::WindowText).name(), QLatin1String(c.tertiary))
            << c.theme;
        // The expected colour of the file name depends on the theme's scheme alone, dark or light.
        // The scheme is worked out from the stored setting, so this also relies on the theme name
        // having been stored in a form that can be read back.
        EXPECT_EQ(sheet->fileNameLabel()->palette().color(QPalette::WindowText),
                  interfaceThemeColorScheme(storedInterfaceTheme(f.w->defaults)) == ColorScheme::dark
                      ? colorFromHex(QStringLiteral("#C8C6BD"))
                      : colorFromHex(QStringLiteral("#64707A")))
            << c.theme;
        QTest::keyClick(sheet, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace lumaroo
