/*
 * Exports unsaved drafts to files and checks the names chosen, what happens once they run out,
 * long titles, cancelling and a refusal. The fixture opens one untitled draft, fixes the export
 * time and answers the folder question with a folder of its own. The tests then call
 * exportUnsavedDrafts and compare the returned result with what is in that folder. An export
 * leaves the tab open and unsaved, so calling it again exports the same draft under another name.
 */
#include "platform/localization/Localization.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/HistoryFixture.h"
#include "workspace/tabs/UnsavedDraftFileName.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// Fixed so that the stamp in the file names can be predicted: 9:07 appears as 0907, with the hour
// padded to two digits.
const QDateTime mayFirst(QDate(2024, 5, 1), QTime(9, 7));

// A workspace whose one tab is an untitled draft named `name`, exported into a folder of its own.
struct ExportFixture : test::HistoryFixture {
    QString folder = root.filePath(QStringLiteral("exports"));

    explicit ExportFixture(const QString& name, const QByteArray& bytes = "draft text\n")
    {
        // Short templates keep the expected text plain: a failure for the draft a/b:c reads
        // “failed a/b:c”.
        installLocalizedStringTable(
            {{"file.recovery.title", "%@"}, {"history.persistence.exportDraftsFailed", "failed %@"}});
        QDir().mkpath(folder);
        DocumentSession draft(QString::fromUtf8(bytes), std::nullopt, true);
        draft.recoveryDisplayName = name;
        addTab(draft);
        w.history().setUnsavedDraftExportNow(mayFirst);
        // Captures this, so the fixture must stay where it was built.
        w.history().setHistoryFailureDirectoryPicker([this] { return std::optional(QUrl::fromLocalFile(folder)); });
    }
    // The string table is global and outlives the fixture, so it is emptied for the tests that
    // follow.
    ~ExportFixture() { installLocalizedStringTable({}); }

    QStringList files() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }
};

TEST(DraftExport, NamesTakeTheNextFreeSuffixUpToTwenty)
{
    ExportFixture f(QStringLiteral("a/b:c"));
    // The slash and the colon each become a hyphen in the file name; the failure message further
    // down still shows the name as typed.
    const QString base = QStringLiteral("a-b-c（未保存 2024-05-01 0907）");
    UnsavedDraftExportResult result = f.w.drafts().exportUnsavedDrafts();
    ASSERT_EQ(result.outcome, UnsavedDraftExportResult::Outcome::exported);
    EXPECT_EQ(result.files, (QList<QUrl>{QUrl::fromLocalFile(f.folder + "/" + base + ".md")}));

    result = f.w.drafts().exportUnsavedDrafts();
    EXPECT_EQ(result.files, (QList<QUrl>{QUrl::fromLocalFile(f.folder + "/" + base + "-2.md")}));
    // Two exports are done, so this writes suffixes -3 to -20; with the unsuffixed name that makes
    // twenty files.
    for (int n = 3; n <= 20; ++n)
        ASSERT_EQ(f.w.drafts().exportUnsavedDrafts().outcome, UnsavedDraftExportResult::Outcome::exported);
    EXPECT_EQ(f.files().size(), 20);
    QFile last(f.folder + "/" + base + "-20.md");
    ASSERT_TRUE(last.open(QIODevice::ReadOnly));
    EXPECT_EQ(last.readAll(), "draft text\n");

    // Twenty names taken: the export fails, naming the draft, and writes nothing.
    result = f.w.drafts().exportUnsavedDrafts();
    EXPECT_EQ(result, UnsavedDraftExportResult::failed(QStringLiteral("failed a/b:c")));
    EXPECT_EQ(f.files().size(), 20);
    EXPECT_EQ(f.tab(f.w.tabs().sessions().first().id).text(), "draft text\n"); // the tab stays unsaved
}

TEST(DraftExport, ALongTitleIsShortenedToFitTheNameLimit)
{
    const QString title = QString(100, QChar(0x7A3F)) + QStringLiteral("😀"); // 302 UTF-8 bytes
    const QStringList names = unsavedDraftFileNames(title, mayFirst);
    ASSERT_EQ(names.size(), 20);
    // The last name carries the longest suffix, -20, so if it fits the others do too.
    EXPECT_LE(names.last().toUtf8().size(), 255);
    // The title is cut by whole three-byte characters, which leaves at most two bytes unused: 253
    // to 255 in all.
    EXPECT_GT(names.last().toUtf8().size(), 252); // only what had to go went
    // What stands before the bracket must be the start of the title: the cut is at the end and
    // nothing is put in its place.
    EXPECT_TRUE(title.startsWith(names.first().section(QStringLiteral("（"), 0, 0)));
    // U+FFFD would show that a cut went through the middle of a character.
    for (const QString& name : names)
        EXPECT_FALSE(name.contains(QChar(0xFFFD)));
    // A title that fits is left as it is.
    EXPECT_EQ(unsavedDraftFileNames(QStringLiteral("稿"), mayFirst).first(),
              QStringLiteral("稿（未保存 2024-05-01 0907）.md"));

    ExportFixture f(title);
    const UnsavedDraftExportResult result = f.w.drafts().exportUnsavedDrafts();
    ASSERT_EQ(result.outcome, UnsavedDraftExportResult::Outcome::exported);
    EXPECT_EQ(f.files(), (QStringList{names.first()}));
}

TEST(DraftExport, RefusalsAndCancellation)
{
    ExportFixture f(QStringLiteral("draft"));
    int asked = 0;
    // Replaces the fixture's picker with one that counts its calls and returns no folder, as a
    // cancelled panel does.
    f.w.history().setHistoryFailureDirectoryPicker([&asked] {
        ++asked;
        return std::optional<QUrl>();
    });
    EXPECT_EQ(f.w.drafts().exportUnsavedDrafts(), UnsavedDraftExportResult::cancelled());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(f.files().isEmpty());

    // A file tab with unsaved changes is at risk too, so drafts alone cannot be saved this way.
    const QUuid file = f.openFile(f.writeFile(QStringLiteral("f.md"), "f\n"));
    f.type(file, QStringLiteral("f\ng"));
    EXPECT_FALSE(f.w.drafts().canQuitBySavingDrafts());
    EXPECT_EQ(f.w.drafts().exportUnsavedDrafts().outcome, UnsavedDraftExportResult::Outcome::failed);
    // Still one: the refusal comes before a folder is asked for.
    EXPECT_EQ(asked, 1);

    f.w.tabs().setSessions({});
    // Without tabs nothing can be lost, but there is no draft to save either, so the two answers
    // differ.
    EXPECT_TRUE(f.w.drafts().sessionsAreSafeWithoutHistory({}));
    EXPECT_FALSE(f.w.drafts().canQuitBySavingDrafts());
}

} // namespace
} // namespace lumaroo
