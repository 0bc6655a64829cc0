/*
 * Runs the snapshot store on a real temporary directory with a clock moved by hand, then checks
 * the resulting files by name, content and permission bits. saveSnapshot queues its write, and
 * asking for the result of snapshots() waits for it, so the fixture pairs the two before a test
 * looks at the disk. saveSnapshotNow takes its date from the caller and has written, skipped or
 * thrown by the time it returns. Expected names are built from the same clock, so tests advance it
 * between saves to get distinct names, ages and intervals.
 */
#include "persistence/history/DocumentSnapshotStore.h"

#include "persistence/json/Sha256.h"
#include "persistence/support/QtPrinters.h"
#include "platform/files/FileSystemError.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSet>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {
namespace {

using Reason = DocumentSnapshotStore::Reason;

// Declaration order matters here: root and document are paths inside directory, and store is built
// from root and clock, so those must exist first. Destruction runs the other way, so the store is
// gone before its directory. The store sees later advances of the clock it was given.
class DocumentSnapshotStoreTest : public ::testing::Test {
protected:
    // The start is a fixed noon in local time. Names are written in local time too, so the first
    // one is 20240115-120000 whatever zone the machine is in.
    DocumentSnapshotStoreTest()
        : clock(QDateTime(QDate(2024, 1, 15), QTime(12, 0, 0), Qt::LocalTime)),
          root(directory.filePath("LumarooMarkdown/Snapshots")), store(root, clock),
          document(QUrl::fromLocalFile(directory.filePath("notes/Draft.md")))
    {
    }

    // result() blocks until the listing has run, and the listing follows the saves queued before
    // it. That makes this the barrier between a queued save and a look at the disk.
    QList<DocumentSnapshot> list() { return store.snapshots(document).result(); }

    QStringList names()
    {
        QStringList result;
        for (const DocumentSnapshot& snapshot : list())
            result.append(snapshot.id);
        return result;
    }

    // Works out the document's folder independently of the store: the first 24 hex digits of the
    // SHA-256 of the cleaned path in UTF-8. A change to the store's naming therefore fails these
    // tests, as existing histories would no longer be found.
    QString folder() const
    {
        return root + QLatin1Char('/') + sha256HexDigest(QDir::cleanPath(document.toLocalFile()).toUtf8()).left(24);
    }

    // The C locale keeps the digits the same under any user locale. Fractions of a second are
    // dropped, so 12:00:00.0 and 12:00:00.5 give one stem and need counters to tell their files
    // apart.
    static QString stem(const QDateTime& time) { return QLocale::c().toString(time.toLocalTime(), "yyyyMMdd-HHmmss"); }

    // The marker text lets a failed comparison tell an absent file from an empty one.
    QByteArray contentOf(const QString& name) const
    {
        QFile file(folder() + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Puts a file in the folder behind the store's back, making the folder first because no save
    // may have done so yet. A failed ASSERT leaves this helper but not the calling test.
    void placeFile(const QString& name, const QByteArray& bytes = "old")
    {
        QDir().mkpath(folder());
        QFile file(folder() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A skipped save looks the same as a written one from here, so tests count the listing to tell
    // them apart.
    void save(const QString& text, Reason reason = Reason::manualSave)
    {
        store.saveSnapshot(text, document, reason);
        list(); // waits for the queued save
    }

    test::TemporaryDirectory directory;
    ManualClock clock;
    QString root;
    DocumentSnapshotStore store;
    QUrl document;
};

TEST_F(DocumentSnapshotStoreTest, SavesOwnerOnlyFilesAndListsThemNewestFirst)
{
    const QDateTime first = clock.now();
    save(QStringLiteral("# Title\r\ncaf\u00e9\n"));
    clock.advance(10);
    save(QStringLiteral("second"), Reason::beforeAIApply);

    const QList<DocumentSnapshot> snapshots = list();
    ASSERT_EQ(snapshots.size(), 2);
    EXPECT_EQ(snapshots[0].id, stem(clock.now()) + ".md");
    EXPECT_EQ(snapshots[1].id, stem(first) + ".md");
    EXPECT_EQ(snapshots[1].date, first);
    EXPECT_EQ(snapshots[1].fileURL, QUrl::fromLocalFile(folder() + "/" + snapshots[1].id));
    // The expected count is the length in UTF-8 bytes: 7 for the title, 2 for CR LF, 5 for the
    // word whose last letter takes two bytes, and 1 for the final LF. Counting characters would
    // give 14.
    EXPECT_EQ(snapshots[1].characterCount, 15);
    EXPECT_EQ(contentOf(snapshots[1].id), QByteArray("# Title\r\ncaf\xc3\xa9\n"));

    // Masking with 0777 drops the file type bits. The root must be closed to others as well as the
    // document's own folder.
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(folder()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(root).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(snapshots[0].fileURL.toLocalFile()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // Nothing but the two snapshots is left in the folder.
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
}

TEST_F(DocumentSnapshotStoreTest, SavesWithinOneSecondTakeCountersAndCompareWithTheNameWithoutOne)
{
    const QString base = stem(clock.now());
    // A takes the plain name. B differs from it and falls in the same second, so it gets the
    // counter 2.
    save("A");
    save("B");
    clock.advance(0.5);
    // The newest listed is still the one without a counter (text A), so B is written again.
    save("B");
    // Within one second the greater name lists first: "." sorts after "-".
    EXPECT_EQ(names(), (QStringList{base + ".md", base + "-3.md", base + "-2.md"}));
    EXPECT_EQ(contentOf(base + "-3.md"), "B");

    // Names are compared as text, so counter 10 sorts below counter 2 because "1" comes before
    // "2". The listing runs plain, 9, 8 and so on down to 2, then 10.
    for (int i = 4; i <= 10; ++i)
        placeFile(base + "-" + QString::number(i) + ".md");
    const QStringList listed = names();
    EXPECT_EQ(listed.mid(0, 3), (QStringList{base + ".md", base + "-9.md", base + "-8.md"}));
    EXPECT_EQ(listed.last(), base + "-10.md");
}

TEST_F(DocumentSnapshotStoreTest, SkipsTextEqualToTheNewestSnapshot)
{
    save("A");
    clock.advance(5);
    // Neither the later time nor the other reason matters when the text is unchanged.
    save("A", Reason::beforeRestore);
    EXPECT_EQ(list().size(), 1);
    clock.advance(5);
    save("B");
    clock.advance(5);
    // A is already kept, but B is now the newest, so A is written a third time round.
    save("A");
    EXPECT_EQ(list().size(), 3);

    // Canonically equivalent text counts as unchanged.
    clock.advance(5);
    save(QStringLiteral("caf\u00e9"));
    clock.advance(5);
    save(QStringLiteral("cafe\u0301"));
    EXPECT_EQ(list().size(), 4);
}

TEST_F(DocumentSnapshotStoreTest, TextBeginningWithAZeroWidthNoBreakSpaceIsComparedAsItStands)
{
    // In UTF-8 this character is EF BB BF, the same bytes as a byte order mark. If reading dropped
    // them, the stored text would never equal the new one and the second save would write a
    // duplicate.
    const QString text = QChar(0xFEFF) + QStringLiteral("# Notes");
    save(text);
    clock.advance(5);
    save(text);
    EXPECT_EQ(list().size(), 1);
    EXPECT_EQ(contentOf(names().first()), "\xEF\xBB\xBF# Notes");
    clock.advance(5);
    save(QStringLiteral("# Notes"));
    EXPECT_EQ(list().size(), 2);
}

TEST_F(DocumentSnapshotStoreTest, AutosavesWaitFiveMinutesAfterTheNewestSnapshot)
{
    save("first");
    // 299.9 seconds is still too early. The further 0.1 makes exactly 300, which is enough, so the
    // limit itself counts as waited.
    clock.advance(299.9);
    save("autosaved", Reason::autosave);
    EXPECT_EQ(list().size(), 1);
    clock.advance(0.1);
    save("autosaved", Reason::autosave);
    EXPECT_EQ(list().size(), 2);
    // One second after the last snapshot a manual save still goes through, as the wait applies to
    // autosaves.
    clock.advance(1);
    save("manual", Reason::manualSave);
    EXPECT_EQ(list().size(), 3);
    // The first autosave of a document is never held back.
    const QUrl other = QUrl::fromLocalFile(directory.filePath("other.md"));
    store.saveSnapshot("x", other, Reason::autosave);
    EXPECT_EQ(store.snapshots(other).result().size(), 1);
}

TEST_F(DocumentSnapshotStoreTest, AutosaveIsHeldBackByASnapshotDatedInTheFuture)
{
    // The newest snapshot lies an hour ahead, so the time since it is -3600 seconds, which is
    // below the 300 an autosave needs.
    placeFile(stem(clock.now().addSecs(3600)) + ".md");
    save("autosaved", Reason::autosave);
    EXPECT_EQ(list().size(), 1);
}

TEST_F(DocumentSnapshotStoreTest, KeepsTheFortyNewest)
{
    const QString oldest = stem(clock.now()) + ".md";
    // Each text differs and each save has its own second, so none is skipped and none needs a
    // counter. The clock ends 40 seconds on, ready for the save that pushes the first one out.
    for (int i = 1; i <= 40; ++i) {
        save(QString::number(i));
        clock.advance(1);
    }
    EXPECT_EQ(list().size(), 40);
    EXPECT_TRUE(names().contains(oldest));
    save("41");
    EXPECT_EQ(list().size(), 40);
    EXPECT_FALSE(names().contains(oldest));
    EXPECT_FALSE(QFile::exists(folder() + "/" + oldest));
}

TEST_F(DocumentSnapshotStoreTest, PrunesSnapshotsOlderThanSixtyDaysAtTheNextWrite)
{
    save("A");
    // One file is a second past the sixty days and the other a day inside them.
    const QString expired = stem(clock.now().addDays(-60).addSecs(-1)) + ".md";
    const QString kept = stem(clock.now().addDays(-59)) + ".md";
    placeFile(expired);
    placeFile(kept);
    // A skipped save prunes nothing.
    save("A");
    EXPECT_TRUE(QFile::exists(folder() + "/" + expired));
    clock.advance(1);
    save("B");
    EXPECT_FALSE(QFile::exists(folder() + "/" + expired));
    EXPECT_TRUE(QFile::exists(folder() + "/" + kept));
    // The kept old file, A and B remain.
    EXPECT_EQ(list().size(), 3);
}

TEST_F(DocumentSnapshotStoreTest, ForeignEntriesAreNeverListedCountedOrDeleted)
{
    const QString old = stem(clock.now().addDays(-100));
    // Each name misses the snapshot form in one way: no date, no time, capital extension, leading
    // dot, other extension. Those dated 100 days back would be pruned if they were taken for
    // snapshots.
    const QStringList foreign = {"notes.md", "20240101.md", old + ".MD", "." + old + ".md", old + ".txt"};
    for (const QString& name : foreign)
        placeFile(name);
    // A link and a folder named like old snapshots: reading or pruning them would reach elsewhere.
    const QString target = directory.filePath("target.md");
    QFile(target).open(QIODevice::WriteOnly);
    ASSERT_EQ(
        ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(folder() + "/" + old + ".md").constData()),
        0);
    // The folder has something inside it, so a recursive delete would show.
    QDir().mkpath(folder() + "/" + old + "-2.md/inside");

    save("A");
    EXPECT_EQ(names(), QStringList{stem(clock.now()) + ".md"});
    for (const QString& name : foreign)
        EXPECT_TRUE(QFile::exists(folder() + "/" + name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo(folder() + "/" + old + ".md").isSymLink());
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_TRUE(QDir(folder() + "/" + old + "-2.md/inside").exists());
}

TEST_F(DocumentSnapshotStoreTest, NeverReplacesAnEntryThatHoldsTheChosenName)
{
    const QString base = stem(clock.now());
    const QString target = directory.filePath("elsewhere.md");
    QFile(target).open(QIODevice::WriteOnly);
    QDir().mkpath(folder());
    ASSERT_EQ(
        ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(folder() + "/" + base + ".md").constData()),
        0);

    save("text");
    EXPECT_EQ(names(), QStringList{base + "-2.md"});
    EXPECT_TRUE(QFileInfo(folder() + "/" + base + ".md").isSymLink());
    QFile elsewhere(target);
    ASSERT_TRUE(elsewhere.open(QIODevice::ReadOnly));
    // The target is still empty, so the text was not written through the link.
    EXPECT_EQ(elsewhere.readAll(), "");
}

TEST_F(DocumentSnapshotStoreTest, OneFolderPerStandardisedPath)
{
    save("A");
    // This cleans to notes/Draft.md, so it gives the same digest and the same history. A renamed
    // file has another digest and starts with none.
    const QUrl samePath = QUrl::fromLocalFile(directory.filePath("notes/./sub/../Draft.md"));
    EXPECT_EQ(store.snapshots(samePath).result().size(), 1);
    const QUrl moved = QUrl::fromLocalFile(directory.filePath("notes/Moved.md"));
    EXPECT_TRUE(store.snapshots(moved).result().isEmpty());
    EXPECT_TRUE(store.snapshots(QUrl("https://example.com/Draft.md")).result().isEmpty());
}

// A version kept at once, by a caller that must not go on without it, beside the queue's own.
TEST_F(DocumentSnapshotStoreTest, SavingNowTakesTheNextFreeNameOfItsSecondAndKeepsEveryText)
{
    const QDateTime now = clock.now();
    const QString base = stem(now);
    store.saveSnapshotNow("mine", document, now);
    // 400 ms later is still the same second, so the counter 2 is taken.
    store.saveSnapshotNow("mine again", document, now.addMSecs(400));
    EXPECT_EQ(contentOf(base + ".md"), "mine");
    EXPECT_EQ(contentOf(base + "-2.md"), "mine again");

    // The same text as any kept version, not only the newest, writes nothing.
    store.saveSnapshotNow("mine", document, now.addSecs(3));
    EXPECT_EQ(list().size(), 2);

    // The queue publishing in the same second never replaces a version kept now, nor the other way.
    save("queued");
    store.saveSnapshotNow("kept after", document, now);
    EXPECT_EQ(contentOf(base + "-3.md"), "queued");
    EXPECT_EQ(contentOf(base + "-4.md"), "kept after");
    EXPECT_EQ(contentOf(base + ".md"), "mine");
    EXPECT_EQ(list().size(), 4); // and the history lists them all
    // Hidden entries are counted too, so a leftover temporary file would make this more than four.
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 4);
}

TEST_F(DocumentSnapshotStoreTest, SavingNowWhileTheQueueWritesTheSameSecondLosesNoVersion)
{
    // The two writers really run at once: every name is taken at the rename, so none is taken twice.
    const QDateTime now = clock.now();
    // Thirty versions in one second also need thirty names, which stays below the fifty that
    // saveSnapshotNow will try.
    constexpr int each = 15; // together under the forty the queue keeps
    for (int i = 0; i < each; ++i) {
        store.saveSnapshot(QStringLiteral("queued %1").arg(i), document, Reason::manualSave);
        store.saveSnapshotNow(QStringLiteral("kept now %1").arg(i), document, now);
    }
    // A set drops repeats, so a version that was overwritten, or that reads back as missing,
    // lowers the count.
    QSet<QByteArray> texts;
    for (const QString& name : names())
        texts.insert(contentOf(name));
    EXPECT_EQ(texts.size(), 2 * each);
    EXPECT_EQ(list().size(), 2 * each);
}

TEST_F(DocumentSnapshotStoreTest, SavingNowStopsAtFiftyNamesAndPrunesNothing)
{
    const QDateTime now = clock.now();
    const QString base = stem(now);
    // Older than the age limit and more than the store keeps: the queue's next write would prune them.
    const QString old = stem(now.addDays(-90));
    // 45 old files, then the plain name and counters 2 to 50 of the current second, make 95
    // entries. None holds the text saved below, so it cannot be skipped as already kept.
    for (int i = 1; i <= 45; ++i)
        placeFile(old + (i == 1 ? QString() : "-" + QString::number(i)) + ".md", QByteArray::number(i));
    placeFile(base + ".md");
    for (int i = 2; i <= 50; ++i)
        placeFile(base + "-" + QString::number(i) + ".md");

    try {
        store.saveSnapshotNow("text", document, now);
        ADD_FAILURE() << "fifty taken names must throw";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.reason(), FileSystemError::Reason::systemCall);
        // EEXIST tells the caller that the names were taken, not that the disk failed.
        EXPECT_EQ(error.code(), EEXIST);
    }
    // Nothing was written, no temporary file is left and nothing old went.
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 95);

    // The next second has a free name, so the same call succeeds and the count rises to 96 with
    // the 45 old files still there.
    store.saveSnapshotNow("text", document, now.addSecs(1));
    EXPECT_EQ(contentOf(stem(now.addSecs(1)) + ".md"), "text");
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), 96);
}

// A caller of saveSnapshotNow relies on the version being kept, so having nowhere to put it is an
// error. The queued save in the next test stays quiet in the same position.
TEST(DocumentSnapshotStore, SavingNowWithoutAFolderOrALocalFileThrows)
{
    ManualClock clock;
    DocumentSnapshotStore store(std::nullopt, clock);
    EXPECT_THROW(store.saveSnapshotNow("text", QUrl::fromLocalFile("/tmp/x.md"), clock.now()), FileSystemError);
    test::TemporaryDirectory directory;
    DocumentSnapshotStore rooted(directory.filePath("Snapshots"), clock);
    EXPECT_THROW(rooted.saveSnapshotNow("text", QUrl("https://example.com/x.md"), clock.now()), FileSystemError);
}

TEST(DocumentSnapshotStore, WithoutADataFolderSavesNothingAndListsNothing)
{
    ManualClock clock;
    DocumentSnapshotStore store(std::nullopt, clock);
    const QUrl document = QUrl::fromLocalFile("/tmp/x.md");
    store.saveSnapshot("text", document, Reason::manualSave);
    EXPECT_TRUE(store.snapshots(document).result().isEmpty());
}

} // namespace
} // namespace lumaroo
