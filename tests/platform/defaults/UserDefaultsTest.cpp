/*
 * Exercises a key-value store that keeps its values in a main JSON file and large data in a second
 * one. Tests set values, then either advance a manual clock to run the delayed write or call
 * synchronize() to write at once, and open another store on the same folder to see what reached
 * the disk. Injected writers return an errno value to play a failed write and 0 for success.
 * Damaged files, leftover temporary files and a process killed while writing are made for real in
 * temporary folders.
 */
#include "platform/defaults/UserDefaults.h"
#include "platform/defaults/UserDefaultsFile.h"
#include "platform/tasks/ManualTaskRunner.h"

#include "support/TemporaryDirectory.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumaroo {

namespace {

// The clock comes first because members are built in the order of declaration and the runner is
// built from it. Tests declare a Store before the defaults that use its runner, so the runner is
// destroyed after them.
struct Store {
    ManualClock clock;
    ManualTaskRunner runner{clock};
};

// An atomic write renames a new file over the old one, so a changed inode number tells that a file
// was rewritten even when its size and time would not. A file that cannot be examined gives 0.
ino_t inodeOf(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_ino;
}

// A missing file and an empty one both give an empty array, so compare the result with content
// that is not empty.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Nests an array inside a dictionary, so that the round trip also covers types held within other
// values.
UserDefaultsValue sampleDictionary()
{
    UserDefaultsValue::Dictionary inner;
    inner.insert(QStringLiteral("flag"), UserDefaultsValue(false));
    inner.insert(QStringLiteral("list"), UserDefaultsValue(UserDefaultsValue::Array{1, 2.5, "x"}));
    return UserDefaultsValue(inner);
}

} // namespace

TEST(UserDefaults, EveryTypeRoundTripsThroughTheFileUnderKeysWithSlashesAndDots)
{
    test::TemporaryDirectory folder;
    Store store;
    // Values that a careless encoding would change. The integer is -(2^53 + 1), which a double
    // cannot hold, and 0.1 + 0.2 needs 17 significant digits to come back equal. The date has
    // milliseconds, the data starts with a zero byte, and "big" is exactly at the size where data
    // counts as large.
    const QList<std::pair<QString, UserDefaultsValue>> values{
        {"a/b.c", UserDefaultsValue(true)},
        {"LumarooMarkdown2.EditorFontSize", UserDefaultsValue(17.0)},
        {"int", UserDefaultsValue(qint64(-9'007'199'254'740'993))},
        {"zero-int", UserDefaultsValue(0)},
        {"tiny", UserDefaultsValue(0.1 + 0.2)},
        {"nan", UserDefaultsValue(std::nan(""))},
        {"string", UserDefaultsValue(QStringLiteral("中文 \"quoted\" \n"))},
        {"data", UserDefaultsValue(QByteArray("\x00\xff\x01", 3))},
        {"date", UserDefaultsValue(QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC))},
        {"strings", UserDefaultsValue::stringList({"zh-Hans", ""})},
        {"dictionary", sampleDictionary()},
        {"big", UserDefaultsValue(QByteArray(UserDefaults::largeValueBytes, 'x'))},
    };
    {
        // The scope ends the first store before the second opens, so the values below can come
        // from the files alone.
        UserDefaults defaults(folder.path(), store.runner);
        for (const auto& [key, value] : values)
            defaults.set(key, value);
        ASSERT_TRUE(defaults.synchronize());
    }
    UserDefaults reread(folder.path(), store.runner);
    EXPECT_EQ(reread.dictionaryRepresentation().size(), values.size());
    for (const auto& [key, value] : values) {
        const std::optional<UserDefaultsValue> read = reread.object(key);
        ASSERT_TRUE(read) << key.toStdString();
        // NaN is checked by its kind, so this row does not depend on how two stored NaNs compare.
        if (key == "nan")
            EXPECT_TRUE(std::isnan(*read->real()));
        else
            EXPECT_EQ(*read, value) << key.toStdString();
    }
}

TEST(UserDefaults, TypedReadsKeepBooleansAndNumbersApartAndRefuseMixedLists)
{
    UserDefaults defaults;
    defaults.set("bool", true);
    defaults.set("one", 1);
    defaults.set("strings", UserDefaultsValue::stringList({"a", "b"}));
    // One element of each type: both typed reads must refuse the whole list rather than return the
    // part that fits.
    defaults.set("mixed", UserDefaultsValue(UserDefaultsValue::Array{QByteArray("a"), "b"}));
    defaults.set("datas", UserDefaultsValue::dataList({"a", "b"}));

    EXPECT_EQ(defaults.boolean("bool"), true);
    EXPECT_EQ(defaults.object("bool")->integer(), std::nullopt);
    EXPECT_EQ(defaults.boolean("one"), std::nullopt);
    EXPECT_EQ(defaults.object("one")->integer(), 1);
    EXPECT_EQ(defaults.stringList("strings"), (QStringList{"a", "b"}));
    EXPECT_EQ(defaults.dataList("strings"), std::nullopt);
    EXPECT_EQ(defaults.stringList("mixed"), std::nullopt);
    EXPECT_EQ(defaults.dataList("mixed"), std::nullopt);
    EXPECT_EQ(defaults.dataList("datas"), (QList<QByteArray>{"a", "b"}));
    EXPECT_EQ(defaults.string("one"), std::nullopt);
}

TEST(UserDefaults, DoubleValueTakesNumbersBooleansAndNumericStrings)
{
    UserDefaults defaults;
    defaults.set("double", 1.72);
    defaults.set("int", 12);
    defaults.set("true", true);
    defaults.set("false", false);
    defaults.set("numeric", "18.5");
    defaults.set("text", "large");
    defaults.set("data", QByteArray("17"));
    // Zero is also the answer for text that is no number, for data even when its bytes spell "17",
    // and for a missing key. A caller therefore cannot tell these from a stored zero.
    const std::pair<const char*, double> cases[] = {{"double", 1.72},  {"int", 12}, {"true", 1}, {"false", 0},
                                                    {"numeric", 18.5}, {"text", 0}, {"data", 0}, {"missing", 0}};
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(defaults.doubleValue(key), expected) << key;
}

TEST(UserDefaults, ChangesAreWrittenSoonCoalescedAndLargeValuesStayInTheirOwnFile)
{
    test::TemporaryDirectory folder;
    Store store;
    UserDefaults defaults(folder.path(), store.runner);
    const QString mainFile = folder.filePath("UserDefaults.json");
    const QString largeFile = folder.filePath("UserDefaultsLargeValues.json");

    defaults.set("draft", QByteArray(1 << 20, 'd'));
    defaults.set("a", 1);
    defaults.set("b", 2);
    EXPECT_FALSE(QFile::exists(mainFile));
    // Three changes share a single scheduled write, which the clock has not yet reached.
    EXPECT_EQ(store.runner.pendingCount(), 1);
    store.runner.advance(UserDefaults::writeDelaySeconds);
    ASSERT_TRUE(QFile::exists(mainFile));
    ASSERT_TRUE(QFile::exists(largeFile));
    // The draft alone is 1,048,576 bytes, so a main file under 1,024 bytes cannot contain it.
    EXPECT_LT(QFileInfo(mainFile).size(), 1024);

    // A small change rewrites only the small file.
    const ino_t largeInode = inodeOf(largeFile);
    const ino_t mainInode = inodeOf(mainFile);
    defaults.set("a", 3);
    store.runner.advance(UserDefaults::writeDelaySeconds);
    // The same inode means the draft's file was left alone, which spares a megabyte of writing for
    // each small setting.
    EXPECT_EQ(inodeOf(largeFile), largeInode);
    EXPECT_NE(inodeOf(mainFile), mainInode);

    // Removing the large value rewrites its file without it.
    defaults.remove("draft");
    ASSERT_TRUE(defaults.synchronize());
    UserDefaults reread(folder.path(), store.runner);
    EXPECT_FALSE(reread.contains("draft"));
    EXPECT_EQ(reread.object("a"), UserDefaultsValue(3));
    EXPECT_TRUE(QDir(folder.path()).entryList({".UserDefaults*"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST(UserDefaults, AFailedWriteBetweenTheTwoFilesLeavesEveryKeyWithItsOldOrNewValue)
{
    const QByteArray large(UserDefaults::largeValueBytes, 'L');
    struct Case {
        const char* name;
        std::optional<UserDefaultsValue> before;
        std::optional<UserDefaultsValue> after;
        int failingWrite; // 1-based among the writes of the change
    };
    // The rows rest on the order of the writes. A value that becomes large goes into the large
    // file first and the small file second; one that shrinks or is removed changes the small file
    // first, and the large file is cleaned up second. Either way the old value stays readable
    // until the small file is replaced, and that replacement is what makes the change count.
    const Case cases[] = {
        {"large to small, the small file fails", UserDefaultsValue(large), UserDefaultsValue("small"), 1},
        {"large to small, the clean-up fails", UserDefaultsValue(large), UserDefaultsValue("small"), 2},
        {"small to large, the large file fails", UserDefaultsValue("small"), UserDefaultsValue(large), 1},
        {"small to large, the small file fails", UserDefaultsValue("small"), UserDefaultsValue(large), 2},
        {"removing a large value, the small file fails", UserDefaultsValue(large), std::nullopt, 1},
        {"removing a large value, the clean-up fails", UserDefaultsValue(large), std::nullopt, 2},
        {"a new large value, the small file fails", std::nullopt, UserDefaultsValue(large), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryDirectory folder;
        Store store;
        int writes = 0;
        int failAt = 0;
        const UserDefaults::FileWriter writer = [&](const QString& path, const QByteArray& bytes) {
            // The count rises before the comparison, so the first write is number 1 and a failAt
            // of 0 matches none. A failing write returns EIO without touching the file.
            ++writes;
            return writes == failAt ? EIO : userDefaultsFile::writeAtomically(path, bytes);
        };
        UserDefaults defaults(folder.path(), store.runner, writer);
        defaults.set("other", 1);
        if (c.before)
            defaults.set("draft", *c.before);
        ASSERT_TRUE(defaults.synchronize());

        // Counting starts anew, so that failingWrite refers to the writes of the change and not to
        // those that stored the starting values.
        writes = 0;
        failAt = c.failingWrite;
        defaults.set("other", 2);
        if (c.after)
            defaults.set("draft", *c.after);
        else
            defaults.remove("draft");
        const bool written = defaults.synchronize();

        // Read while the first store is still alive and before its retry, so this sees the folder
        // just as the failed write left it.
        UserDefaults reread(folder.path(), store.runner);
        const std::optional<UserDefaultsValue> draft = reread.object("draft");
        // In the last row the large file already holds the new draft when the small file fails.
        // The draft must still read as absent, because the small file does not name it yet.
        EXPECT_TRUE(draft == c.before || draft == c.after);
        // The two keys change together: both new once the small file is written, both old before.
        EXPECT_EQ(reread.object("other") == UserDefaultsValue(2), draft == c.after);
        // Whatever failed is written by the next synchronisation.
        failAt = 0;
        if (!written) {
            ASSERT_TRUE(defaults.synchronize());
        }
        UserDefaults settled(folder.path(), store.runner);
        EXPECT_EQ(settled.object("draft"), c.after);
        EXPECT_EQ(settled.object("other"), UserDefaultsValue(2));
    }
}

TEST(UserDefaults, AnUnreadableFileIsMovedAsideAndTheStoreStartsEmpty)
{
    test::TemporaryDirectory folder;
    Store store;
    const QString mainFile = folder.filePath("UserDefaults.json");
    {
        QFile file(mainFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The JSON breaks off inside a value, so the file as a whole cannot be parsed and no key
        // can be saved from it.
        file.write("{\"format\": 1, \"values\": {\"a\": {\"bool\": tru");
    }
    // An earlier file moved aside is never replaced.
    {
        QFile file(mainFile + ".unreadable-1");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("older");
    }
    UserDefaults defaults(folder.path(), store.runner);
    EXPECT_TRUE(defaults.dictionaryRepresentation().isEmpty());
    // The number 1 is taken by the older file, so the next free one is used.
    EXPECT_EQ(defaults.movedAsideFiles(), QStringList{mainFile + ".unreadable-2"});
    QFile aside(mainFile + ".unreadable-2");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_TRUE(aside.readAll().startsWith("{\"format\": 1"));
    QFile older(mainFile + ".unreadable-1");
    ASSERT_TRUE(older.open(QIODevice::ReadOnly));
    EXPECT_EQ(older.readAll(), "older");

    // The store stays usable after the move: a new main file takes the old name and reads back
    // normally.
    defaults.set("a", true);
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(UserDefaults(folder.path(), store.runner).boolean("a"), true);
}

TEST(UserDefaults, AWriterKilledMidWriteLeavesTheOldOrTheNewFile)
{
    test::TemporaryDirectory folder;
    // The child sends one byte through the pipe after each round it has synchronised, so the
    // parent knows how many rounds were finished before it kills the child.
    int pipeFDs[2];
    ASSERT_EQ(::pipe(pipeFDs), 0);
    // A quarter of a megabyte makes each write take longer, so the kill is more likely to land in
    // the middle of one.
    const QByteArray padding(256 * 1024, 'p');
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFDs[0]);
        Store store;
        UserDefaults defaults(folder.path(), store.runner);
        for (qint64 round = 0;; ++round) {
            defaults.set("round", round);
            // The text ends in the round number, which lets the parent check that both keys come
            // from the same round.
            defaults.set("padding", QString::fromLatin1(padding) + QString::number(round));
            defaults.synchronize();
            const char byte = 1;
            // The loop has no other way out than this failed write or the kill. _exit leaves at
            // once, without running the exit handlers the child inherited from the test program.
            if (::write(pipeFDs[1], &byte, 1) != 1)
                ::_exit(1);
        }
    }
    ::close(pipeFDs[1]);
    char buffer[37];
    qsizetype received = 0;
    while (received < qsizetype(sizeof buffer)) {
        // A read may return fewer bytes than asked for, so the loop asks for the rest. Each read
        // starts at the front of the buffer again, because the count matters and the bytes do not.
        // A result of 0 means the child ended early.
        const ssize_t n = ::read(pipeFDs[0], buffer, sizeof buffer - size_t(received));
        ASSERT_GT(n, 0);
        received += n;
    }
    ::kill(child, SIGKILL);
    // Waiting for the child makes sure it has ended, so nothing writes to the folder while the
    // parent reads it.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFDs[0]);

    Store store;
    UserDefaults defaults(folder.path(), store.runner);
    // Had the kill left a half-written file under the real name, it would have been moved aside
    // here.
    EXPECT_TRUE(defaults.movedAsideFiles().isEmpty());
    const std::optional<qint64> round = defaults.object("round")->integer();
    ASSERT_TRUE(round);
    // Rounds start at 0, so 37 bytes received mean that round 36 was finished. The stored round
    // may be later, since the child kept writing until the kill arrived.
    EXPECT_GE(*round, received - 1);
    EXPECT_EQ(defaults.string("padding"), QString::fromLatin1(padding) + QString::number(*round));

    // The killed write's temporary file goes once it is old enough that no writer can be behind it.
    QDir dir(folder.path());
    // The names start with a dot, so the listing has to ask for hidden files. The loop may find
    // nothing if the kill fell between two writes.
    for (const QString& name : dir.entryList({".UserDefaults*"}, QDir::Files | QDir::Hidden)) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    Store later;
    // Opening the store is enough to clear old temporary files; nothing is set or written here.
    const UserDefaults again(folder.path(), later.runner);
    EXPECT_TRUE(dir.entryList({".UserDefaults*"}, QDir::Files | QDir::Hidden).isEmpty());
}

// A second process that reads the folder (a second launch before it hands its files over, a test reading the
// drafts) took the running writer's temporary file away, and that writer's rename then failed: settings and
// drafts unsaved, "No such file exists there any more".
TEST(UserDefaults, ReadingTheFolderLeavesAnotherWritersTemporaryFileAlone)
{
    test::TemporaryDirectory folder;
    Store store;
    UserDefaults writer(folder.path(), store.runner);
    const QString inProgress = folder.filePath(".UserDefaults.json.tmp-AbC123");
    const QString abandoned = folder.filePath(".UserDefaults.json.tmp-XyZ789");
    // Both files start out fresh and differ only in the random ending of their names. Setting one
    // back by an hour leaves age as the only thing that can decide which of them goes.
    for (const QString& path : {inProgress, abandoned}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }
    {
        QFile file(abandoned);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    }

    Store other;
    const UserDefaults reader(folder.path(), other.runner);
    EXPECT_TRUE(QFile::exists(inProgress));
    EXPECT_FALSE(QFile::exists(abandoned));
}

TEST(UserDefaults, AChangedOrRemovedValueIsAnnouncedByItsKeyAndAnEqualWriteIsNot)
{
    UserDefaults defaults;
    QStringList announced;
    QObject::connect(&defaults, &UserDefaults::valueChanged, [&](const QString& key) {
        // The store is unlocked by then, so the receiver can read the new value.
        announced.append(key + QLatin1Char('=') + defaults.string(key).value_or(QStringLiteral("<none>")));
    });
    // Five calls give three announcements: setting an equal value and removing a key that is
    // already gone both stay silent.
    defaults.set(QStringLiteral("interfaceTheme"), UserDefaultsValue(QStringLiteral("crystal")));
    defaults.set(QStringLiteral("interfaceTheme"), UserDefaultsValue(QStringLiteral("crystal")));
    defaults.set(QStringLiteral("interfaceTheme"), UserDefaultsValue(QStringLiteral("warmQuartz")));
    defaults.remove(QStringLiteral("interfaceTheme"));
    defaults.remove(QStringLiteral("interfaceTheme"));
    EXPECT_EQ(announced,
              (QStringList{QStringLiteral("interfaceTheme=crystal"), QStringLiteral("interfaceTheme=warmQuartz"),
                           QStringLiteral("interfaceTheme=<none>")}));
}

TEST(UserDefaults, OneUnreadableValueCostsOnlyItsOwnKeyAndTheFileAsFoundIsKeptAside)
{
    // Each row puts one bad value beside the settings a user would miss most.
    struct Case {
        const char* name;
        const char* badValue;
    };
    // Each value is an object with exactly one type member, and numbers are written as strings, so
    // a plain 17 and the untagged "b" member are both refused. A bad element spoils the whole
    // array or dictionary around it, because a shortened one would pass for the user's own value.
    const Case cases[] = {
        {"an unknown type tag", R"({"colour": "red"})"},
        {"an integer that is no number", R"({"int": "twelve"})"},
        {"a Boolean given as text", R"({"bool": "yes"})"},
        {"data that is not Base64", R"({"data": "***"})"},
        {"a date that is no number", R"({"date": "yesterday"})"},
        {"an array with one bad element", R"({"array": [{"string": "ok"}, {"real": "1"}]})"},
        {"a dictionary with one bad member", R"({"dictionary": {"a": {"bool": true}, "b": {}}})"},
        {"an object with two type members", R"({"int": "1", "string": "1"})"},
        {"a bare value", R"(17)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryDirectory folder;
        Store store;
        const QString mainFile = folder.filePath("UserDefaults.json");
        // The row's value becomes that of "broken", and the two braces close the values and the
        // file. The JSON itself is well formed in each row, so the fault lies in one value and not
        // in the file.
        const QByteArray original = QByteArray(R"({"format": 1, "values": {)"
                                               R"("appLanguage": {"string": "ja"}, )"
                                               R"("publishing.enabled": {"bool": true}, )"
                                               R"("editor.installationOrigin": {"string": "existing"}, )"
                                               R"("editor.onboardingVersion": {"int": "1"}, )"
                                               R"("broken": )") +
                                    c.badValue + "}}";
        {
            QFile file(mainFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(original);
        }
        {
            UserDefaults defaults(folder.path(), store.runner);
            EXPECT_EQ(defaults.string("appLanguage"), QStringLiteral("ja"));
            EXPECT_EQ(defaults.boolean("publishing.enabled"), true);
            EXPECT_EQ(defaults.string("editor.installationOrigin"), QStringLiteral("existing"));
            EXPECT_EQ(defaults.object("editor.onboardingVersion"), UserDefaultsValue(1));
            EXPECT_FALSE(defaults.contains("broken"));
            EXPECT_EQ(defaults.unreadableKeys(), QStringList{"broken"});
            EXPECT_EQ(defaults.movedAsideFiles(), QStringList{mainFile + ".unreadable-1"});
            // The copy must match byte for byte, so the value that was dropped can still be found
            // in it.
            EXPECT_EQ(readAll(mainFile + ".unreadable-1"), original);
        }
        // What did read was written anew at once, so the next launch reads a clean file and has nothing to tell.
        UserDefaults reread(folder.path(), store.runner);
        EXPECT_TRUE(reread.movedAsideFiles().isEmpty());
        EXPECT_TRUE(reread.unreadableKeys().isEmpty());
        EXPECT_EQ(reread.string("appLanguage"), QStringLiteral("ja"));
        EXPECT_EQ(reread.boolean("publishing.enabled"), true);
        // Five keys went in and the broken one is gone, which leaves four.
        EXPECT_EQ(reread.dictionaryRepresentation().size(), 4);
    }
}

TEST(UserDefaults, AnUnreadableLargeValueLeavesTheDraftsBesideItInPlace)
{
    test::TemporaryDirectory folder;
    Store store;
    const QByteArray drafts(UserDefaults::largeValueBytes, 'D');
    {
        UserDefaults defaults(folder.path(), store.runner);
        defaults.set("LumarooMarkdown2.AutosavedSessionDrafts", drafts);
        // A second large value puts two entries in the large file, so one can be damaged beside
        // the drafts.
        defaults.set("other", QByteArray(UserDefaults::largeValueBytes, 'O'));
        defaults.set("appLanguage", "zh-Hans");
        ASSERT_TRUE(defaults.synchronize());
    }
    const QString largeFile = folder.filePath("UserDefaultsLargeValues.json");
    QByteArray bytes = readAll(largeFile);
    // The search text relies on the compact JSON the store writes, without spaces. It is 15 bytes
    // long, and so is its replacement, which turns the type tag into an unknown one and leaves the
    // rest of the JSON valid.
    const qsizetype at = bytes.indexOf(R"("other":{"data")");
    ASSERT_GE(at, 0);
    bytes.replace(at, 15, R"("other":{"blob")");
    {
        QFile file(largeFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    {
        UserDefaults defaults(folder.path(), store.runner);
        EXPECT_EQ(defaults.data("LumarooMarkdown2.AutosavedSessionDrafts"), drafts);
        EXPECT_EQ(defaults.string("appLanguage"), QStringLiteral("zh-Hans"));
        EXPECT_FALSE(defaults.contains("other"));
        // Just the large file is set aside; the main file had no fault and stays where it is.
        EXPECT_EQ(defaults.movedAsideFiles(), QStringList{largeFile + ".unreadable-1"});
    }
    // The large file was written again without the bad value, so this second opening has nothing
    // to report.
    UserDefaults reread(folder.path(), store.runner);
    EXPECT_TRUE(reread.movedAsideFiles().isEmpty());
    EXPECT_EQ(reread.data("LumarooMarkdown2.AutosavedSessionDrafts"), drafts);
    EXPECT_FALSE(reread.contains("other"));
}

TEST(UserDefaults, AFailedWriteIsAnnouncedOnceUntilAWriteSucceedsAgain)
{
    test::TemporaryDirectory folder;
    Store store;
    // Holds the errno value the writer returns; 0 lets the real write go through.
    int failing = 0;
    const UserDefaults::FileWriter writer = [&](const QString& path, const QByteArray& bytes) {
        return failing != 0 ? failing : userDefaultsFile::writeAtomically(path, bytes);
    };
    UserDefaults defaults(folder.path(), store.runner, writer);
    QList<int> announced;
    QObject::connect(&defaults, &UserDefaults::writeFailed, [&](int error) { announced.append(error); });

    failing = ENOSPC;
    defaults.set("a", 1);
    EXPECT_FALSE(defaults.synchronize());
    defaults.set("a", 2);
    store.runner.advance(UserDefaults::writeDelaySeconds); // the scheduled write fails too
    EXPECT_FALSE(defaults.synchronize());
    // Three attempts have failed by now, two direct and one scheduled, but the user is to be told
    // of the trouble once and not at each retry.
    EXPECT_EQ(announced, QList<int>{ENOSPC});
    EXPECT_EQ(defaults.lastWriteError(), ENOSPC);

    // A successful write clears the error and ends the silence, so the EIO that follows is
    // announced as a new failure.
    failing = 0;
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(defaults.lastWriteError(), 0);
    failing = EIO;
    defaults.set("a", 3);
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_EQ(announced, (QList<int>{ENOSPC, EIO}));
}

TEST(UserDefaults, StoringNaNOverNaNIsNoChange)
{
    UserDefaults defaults;
    int announcements = 0;
    QObject::connect(&defaults, &UserDefaults::valueChanged, [&] { ++announcements; });
    defaults.set("size", std::nan(""));
    defaults.set("size", std::nan(""));
    defaults.set("sizes", UserDefaultsValue(UserDefaultsValue::Array{std::nan(""), 1.0}));
    defaults.set("sizes", UserDefaultsValue(UserDefaultsValue::Array{std::nan(""), 1.0}));
    // Four calls, two announcements: one for the first value of each key. NaN is unequal to itself
    // under ordinary floating-point comparison, so plain == would announce a change every time,
    // also for a NaN inside an array.
    EXPECT_EQ(announcements, 2);
    EXPECT_NE(UserDefaultsValue(std::nan("")), UserDefaultsValue(0.0));
}

TEST(UserDefaults, TheFolderIsMadeOwnerOnlyAndAnExistingOneKeepsTheOwnersChoice)
{
    struct Case {
        const char* name;
        std::optional<mode_t> existing;
        mode_t expected;
    };
    // The expected mode is the existing one with the group's and others' bits taken away: 0755
    // becomes 0700 and 0570 becomes 0500. The owner's bits are never widened, so 0500 stays
    // read-only.
    const Case cases[] = {
        {"missing", std::nullopt, 0700},  {"owner-only", 0700, 0700},        {"read-only for its owner", 0500, 0500},
        {"open to everyone", 0755, 0700}, {"open to the group", 0570, 0500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryDirectory folder;
        // Two levels deep, so in the "missing" row the parent folder has to be made as well.
        const QString path = folder.filePath("config/LumarooMarkdown");
        const QByteArray native = QFile::encodeName(path);
        if (c.existing) {
            ASSERT_TRUE(QDir().mkpath(path));
            // The mode is set explicitly because the one mkpath gives depends on the process's
            // umask.
            ASSERT_EQ(::chmod(native.constData(), *c.existing), 0);
        }
        {
            Store store;
            UserDefaults defaults(path, store.runner);
            struct stat status {};
            ASSERT_EQ(::stat(native.constData(), &status), 0);
            // The mask drops the file type bits that st_mode also carries and keeps the
            // permissions.
            EXPECT_EQ(status.st_mode & 07777, c.expected);
        }
        ::chmod(native.constData(), 0700); // so the temporary folder can be removed
    }
}

} // namespace lumaroo
