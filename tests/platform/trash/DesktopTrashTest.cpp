/*
 * Moves real files, folders and links into a trash below one temporary folder and reads the result
 * back from files/ and info/. A test builds a TrashFixture, takes a DesktopTrash from it or makes
 * one with a lookup of its own, and calls moveToTrash with a fixed deletion date. The lookup names
 * the top folder a path belongs to, so other file systems are simulated without mounting. Expected
 * refusals go through refusal(), which turns a TrashError into a reason to compare. The fixture
 * changes the process's working folder while it lives, so fixtures that overlap must end in
 * reverse order.
 */
#include "platform/trash/DesktopTrash.h"
#include "platform/trash/TrashError.h"

#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumaroo;
using lumaroo::test::TemporaryDirectory;

namespace {

// ASSERT_TRUE returns from this helper alone, so after a failed open the calling test runs on with
// the failure recorded.
void writeFile(const QString& path, const QByteArray& bytes = "text\n")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, so an empty result does not tell a missing file
// from an empty one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// lstat describes a link itself, not its target. The mask keeps setuid, setgid and sticky along
// with the permissions and drops the file type; a path that cannot be read gives 0.
mode_t modeOf(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

bool isLink(const QString& path)
{
    return QFileInfo(path).isSymLink();
}

// The chmod follows because the umask would take bits away from the mode while the folder is made.
// It reaches the last folder of the path alone; parents made on the way keep their default mode.
void makeFolder(const QString& path, mode_t mode)
{
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// Hidden lets names with a leading dot through and System lets dangling links through, so
// leftovers of either kind show. A folder that does not exist gives an empty list too.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The reason of the TrashError a call throws, or nothing when it throws none.
std::optional<TrashError::Reason> refusal(const std::function<void()>& call)
{
    try {
        call();
    } catch (const TrashError& error) {
        return error.reason();
    }
    return std::nullopt;
}

// Local time, as no time zone is given; the info file is expected to repeat the same digits
// without an offset.
const QDateTime deletionDate(QDate(2026, 3, 4), QTime(5, 6, 7));

// Everything in one temporary folder: the user's data folder, the items, and the working folder the
// process runs in, so that a trash written relative to it would show.
struct TrashFixture {
    // Declared first because dataHome and work are built from it in member order. It is also
    // destroyed last, after the destructor's body has taken the process out of the folder.
    TemporaryDirectory root;
    QString previousWorkingFolder = QDir::currentPath();
    QString dataHome = root.filePath(QStringLiteral("data"));
    QString work = root.filePath(QStringLiteral("work"));

    TrashFixture()
    {
        // dataHome is not made here: the trash has to make it, and the first test checks the mode
        // it gets.
        QDir().mkpath(work);
        QDir::setCurrent(work);
    }
    ~TrashFixture() { QDir::setCurrent(previousWorkingFolder); }

    // One file system for everything in the fixture.
    DesktopTrash trash() const
    {
        const QString top = root.path();
        return DesktopTrash(dataHome, ::getuid(), [top](const QString&) { return top; });
    }
    QString homeTrash() const { return dataHome + QStringLiteral("/Trash"); }
};

} // namespace

TEST(DesktopTrash, HomeTrashIsMadePrivateAndTakesFilesFoldersAndLinks)
{
    TrashFixture f;
    const QString file = f.root.filePath(QStringLiteral("notes/my notes ü#%.md"));
    writeFile(file, "# mine\n");
    const QString folder = f.root.filePath(QStringLiteral("notes/Drafts"));
    writeFile(folder + QStringLiteral("/a.md"));
    const QString link = f.root.filePath(QStringLiteral("notes/link.md"));
    ASSERT_TRUE(QFile::link(file, link));

    const DesktopTrash trash = f.trash();
    // The link goes first, while its target is still in place; otherwise the check below could not
    // tell moving the link from moving the target.
    const DesktopTrash::TrashedItem trashedLink = trash.moveToTrash(link, deletionDate);
    EXPECT_TRUE(isLink(trashedLink.filePath)) << "the link itself goes, not what it points at";
    EXPECT_TRUE(QFileInfo::exists(file));

    const DesktopTrash::TrashedItem trashedFile = trash.moveToTrash(file, deletionDate);
    EXPECT_EQ(trashedFile.filePath, f.homeTrash() + QStringLiteral("/files/my notes ü#%.md"));
    EXPECT_EQ(trashedFile.infoPath, f.homeTrash() + QStringLiteral("/info/my notes ü#%.md.trashinfo"));
    EXPECT_EQ(readFile(trashedFile.filePath), "# mine\n");
    // Path holds the UTF-8 bytes percent-encoded: a space becomes %20, ü becomes %C3%BC, # becomes
    // %23 and % becomes %25, while slashes stay. The root's path is inserted unencoded, so the
    // comparison needs a temporary folder whose path has nothing to encode.
    EXPECT_EQ(readFile(trashedFile.infoPath),
              "[Trash Info]\nPath=" + QFile::encodeName(f.root.path()) +
                  "/notes/my%20notes%20%C3%BC%23%25.md\nDeletionDate=2026-03-04T05:06:07\n");
    EXPECT_EQ(modeOf(trashedFile.infoPath), 0600);

    const DesktopTrash::TrashedItem trashedFolder = trash.moveToTrash(folder, deletionDate);
    EXPECT_TRUE(QFileInfo::exists(trashedFolder.filePath + QStringLiteral("/a.md")));

    EXPECT_EQ(entries(f.root.filePath(QStringLiteral("notes"))), QStringList{});
    for (const QString& made : {f.dataHome, f.homeTrash(), f.homeTrash() + "/files", f.homeTrash() + "/info"})
        EXPECT_EQ(modeOf(made), 0700) << made.toStdString();
    EXPECT_EQ(entries(f.work), QStringList{});
}

// When the home trash cannot be had, nothing moves: the item stays and no files/ or info/ appear
// anywhere else, the working folder least of all.
TEST(DesktopTrash, AHomeTrashThatCannotBeMadeLeavesTheItemInPlace)
{
    struct Case {
        const char* name;
        std::function<void(const TrashFixture&)> prepare;
    };
    // The cases block the home trash at a different level each: the data folder, Trash itself,
    // files/ and info/. Links point at "gone", which is never made, so the check for it after the
    // move shows whether something was created through a link.
    const Case cases[] = {
        {"a dangling Trash link",
         [](const TrashFixture& f) {
             QDir().mkpath(f.dataHome);
             QFile::link(f.root.filePath(QStringLiteral("gone")), f.homeTrash());
         }},
        {"a file named Trash", [](const TrashFixture& f) { writeFile(f.homeTrash()); }},
        {"files/ a dangling link",
         [](const TrashFixture& f) {
             makeFolder(f.homeTrash(), 0700);
             QFile::link(f.root.filePath(QStringLiteral("gone")), f.homeTrash() + QStringLiteral("/files"));
         }},
        {"info/ a file",
         [](const TrashFixture& f) {
             makeFolder(f.homeTrash() + QStringLiteral("/files"), 0700);
             writeFile(f.homeTrash() + QStringLiteral("/info"));
         }},
        {"a data folder that is a file", [](const TrashFixture& f) { writeFile(f.dataHome); }},
    };
    for (const Case& c : cases) {
        TrashFixture f;
        c.prepare(f);
        const QString item = f.root.filePath(QStringLiteral("notes.md"));
        writeFile(item, "keep me\n");
        EXPECT_EQ(refusal([&] { f.trash().moveToTrash(item, deletionDate); }), TrashError::Reason::noTrashFolder)
            << c.name;
        EXPECT_EQ(readFile(item), "keep me\n") << c.name;
        EXPECT_EQ(entries(f.work), QStringList{}) << c.name;
        EXPECT_FALSE(QFileInfo::exists(f.root.filePath(QStringLiteral("gone")))) << c.name;
    }

    TrashFixture f;
    const QString item = f.root.filePath(QStringLiteral("notes.md"));
    writeFile(item);
    const auto anywhere = [](const QString&) { return QStringLiteral("/"); };
    EXPECT_EQ(refusal([&] { DesktopTrash(QString(), ::getuid(), anywhere).moveToTrash(item, deletionDate); }),
              TrashError::Reason::noTrashFolder)
        << "no data folder";
    EXPECT_EQ(refusal([&] { DesktopTrash("relative/data", ::getuid(), anywhere).moveToTrash(item, deletionDate); }),
              TrashError::Reason::noTrashFolder)
        << "a relative data folder";
    EXPECT_EQ(refusal([&] { f.trash().moveToTrash(QStringLiteral("notes.md"), deletionDate); }),
              TrashError::Reason::notAnAbsolutePath);
    // The root is absolute as a path, yet it is refused with the same reason as a relative one.
    EXPECT_EQ(refusal([&] { f.trash().moveToTrash(QStringLiteral("/"), deletionDate); }),
              TrashError::Reason::notAnAbsolutePath);
    EXPECT_EQ(refusal([&] { f.trash().moveToTrash(f.root.filePath(QStringLiteral("missing.md")), deletionDate); }),
              TrashError::Reason::itemMissing);
    EXPECT_TRUE(QFileInfo::exists(item));
    EXPECT_EQ(entries(f.work), QStringList{});
}

TEST(DesktopTrash, ItemsOfOneNameGetNamesOfTheirOwn)
{
    TrashFixture f;
    const DesktopTrash trash = f.trash();
    const QString files = f.homeTrash() + QStringLiteral("/files/");
    const QString info = f.homeTrash() + QStringLiteral("/info/");
    writeFile(f.root.filePath(QStringLiteral("a/notes.md")), "a");
    trash.moveToTrash(f.root.filePath(QStringLiteral("a/notes.md")), deletionDate);
    // A name claimed by an info file alone, and one taken in files/ without its info file, are both passed over.
    writeFile(info + QStringLiteral("notes 2.md.trashinfo"), "someone else's");
    writeFile(files + QStringLiteral("notes 3.md"), "stray");
    writeFile(f.root.filePath(QStringLiteral("b/notes.md")), "b");

    // The number goes before the extension and counts up from 2: notes.md is taken by the first
    // item, notes 2.md by its info file, notes 3.md by the stray file, so notes 4.md is the first
    // name free in both folders.
    const DesktopTrash::TrashedItem second =
        trash.moveToTrash(f.root.filePath(QStringLiteral("b/notes.md")), deletionDate);
    EXPECT_EQ(second.filePath, files + QStringLiteral("notes 4.md"));
    EXPECT_EQ(readFile(second.filePath), "b");
    EXPECT_TRUE(readFile(second.infoPath).contains("/b/notes.md\n"));
    EXPECT_EQ(readFile(files + QStringLiteral("notes 3.md")), "stray");
    EXPECT_EQ(readFile(info + QStringLiteral("notes 2.md.trashinfo")), "someone else's");
    EXPECT_EQ(entries(info), (QStringList{"notes 2.md.trashinfo", "notes 4.md.trashinfo", "notes.md.trashinfo"}))
        << "the claim on notes 3.md was given back";

    // A name of 255 bytes leaves no room for ".trashinfo": it is shortened at a character boundary.
    const QString longName = QString(83, QChar(u'文')) + QStringLiteral(".md"); // 249 + 3 bytes
    // The 252 bytes are a legal name, but .trashinfo adds 10 and makes 262. To stay within 255 the
    // name may take 245, which leaves room for at most 80 of the three-byte characters, both
    // before .md (243 bytes) and before " 2.md" (245 bytes).
    writeFile(f.root.filePath(longName), "long");
    for (int i = 0; i < 2; ++i) {
        const DesktopTrash::TrashedItem item = trash.moveToTrash(f.root.filePath(longName), deletionDate);
        const QByteArray name = QFile::encodeName(QFileInfo(item.infoPath).fileName());
        EXPECT_LE(name.size(), 255);
        // A cut inside a three-byte character would decode to a replacement character and not
        // encode back to the same bytes.
        EXPECT_TRUE(QString::fromUtf8(name).toUtf8() == name) << "still valid UTF-8";
        EXPECT_TRUE(
            QFileInfo(item.filePath).fileName().endsWith(i == 0 ? QStringLiteral("文.md") : QStringLiteral("文 2.md")));
        EXPECT_EQ(readFile(item.filePath), "long");
        // Puts the item back, so that the second round meets a shortened name that is already
        // taken.
        writeFile(f.root.filePath(longName), "long");
    }
}

// A move that fails after the info file was written takes the info file back.
TEST(DesktopTrash, AFailedMoveLeavesNoInfoFile)
{
    TrashFixture f;
    // The data folder inside the folder to delete: a folder cannot move into itself.
    const QString project = f.root.filePath(QStringLiteral("project"));
    writeFile(project + QStringLiteral("/a.md"));
    const DesktopTrash trash(project + QStringLiteral("/data"), ::getuid(),
                             [top = f.root.path()](const QString&) { return top; });
    // Caught by hand and not through refusal(), because the error's code and message are checked
    // besides its reason.
    try {
        trash.moveToTrash(project, deletionDate);
        ADD_FAILURE() << "the move cannot succeed";
    } catch (const TrashError& error) {
        EXPECT_EQ(error.reason(), TrashError::Reason::systemCall);
        EXPECT_NE(error.code(), 0);
        EXPECT_NE(std::string(error.what()).find(project.toStdString()), std::string::npos);
    }
    EXPECT_TRUE(QFileInfo::exists(project + QStringLiteral("/a.md")));
    // A folder that was never made would pass here as well: these lines rule out leftovers and do
    // not prove that info/ and files/ exist.
    EXPECT_EQ(entries(project + QStringLiteral("/data/Trash/info")), QStringList{});
    EXPECT_EQ(entries(project + QStringLiteral("/data/Trash/files")), QStringList{});
}

// An item on another file system goes to that file system's trash, never to the home trash. The mount is
// simulated: the lookup says that everything under mnt/ is a file system of its own.
TEST(DesktopTrash, ItemsOnAnotherFileSystemGoToItsTopFolderTrash)
{
    const QString user = QString::number(::getuid());
    struct Case {
        const char* name;
        std::function<void(const QString& top, const QString& elsewhere)> prepare;
        const char* expectedTrash; // relative to the top folder; empty: refused
    };
    // The expected order of choice: .Trash/uid if .Trash is a real folder with the sticky bit and
    // the user's folder in it is no link, otherwise .Trash-uid. When .Trash-uid is itself a link
    // there is nothing left to fall back on, and the move is refused. The %1 becomes the user's
    // number.
    const Case cases[] = {
        {"no shared trash", [](const QString&, const QString&) {}, ".Trash-%1"},
        {"a sticky shared trash", [](const QString& top, const QString&) { makeFolder(top + "/.Trash", 01777); },
         ".Trash/%1"},
        {"a shared trash without the sticky bit",
         [](const QString& top, const QString&) { makeFolder(top + "/.Trash", 0777); }, ".Trash-%1"},
        {"a shared trash that is a link",
         [](const QString& top, const QString& elsewhere) {
             // The target gets the sticky mode a shared trash needs, so being a link is all that
             // rules it out; a check that followed the link would accept it.
             makeFolder(elsewhere, 01777);
             QFile::link(elsewhere, top + "/.Trash");
         },
         ".Trash-%1"},
        {"a user folder in the shared trash that is a link",
         [user](const QString& top, const QString& elsewhere) {
             makeFolder(top + "/.Trash", 01777);
             makeFolder(elsewhere, 0700);
             QFile::link(elsewhere, top + "/.Trash/" + user);
         },
         ".Trash-%1"},
        {"an existing user trash is used",
         [user](const QString& top, const QString&) {
             // makeFolder sets the mode of files/ alone, so the user's trash folder above it needs
             // a chmod of its own.
             makeFolder(top + "/.Trash-" + user + "/files", 0700);
             ::chmod(QFile::encodeName(top + "/.Trash-" + user).constData(), 0700);
         },
         ".Trash-%1"},
        {"a planted .Trash-uid link",
         [user](const QString& top, const QString& elsewhere) {
             makeFolder(elsewhere, 0700);
             QFile::link(elsewhere, top + "/.Trash-" + user);
         },
         ""},
    };
    for (const Case& c : cases) {
        TrashFixture f;
        const QString top = f.root.filePath(QStringLiteral("mnt"));
        const QString elsewhere = f.root.filePath(QStringLiteral("elsewhere"));
        makeFolder(top, 0777);
        c.prepare(top, elsewhere);
        const QString item = top + QStringLiteral("/docs/notes.md");
        writeFile(item, "away\n");
        const QString home = f.root.path();
        // The slash keeps a sibling such as mnt2 from counting as part of mnt. With a root of /t,
        // /t/mnt and /t/mnt/docs give /t/mnt, while /t/data gives /t.
        const DesktopTrash trash(f.dataHome, ::getuid(), [top, home](const QString& folder) {
            return folder == top || folder.startsWith(top + QLatin1Char('/')) ? top : home;
        });

        if (!*c.expectedTrash) {
            EXPECT_EQ(refusal([&] { trash.moveToTrash(item, deletionDate); }), TrashError::Reason::noTrashFolder)
                << c.name;
            EXPECT_EQ(readFile(item), "away\n") << c.name;
        } else {
            const QString expected = QString::fromLatin1(c.expectedTrash).arg(user);
            EXPECT_EQ(trash.trashFolderFor(item), (DesktopTrash::Folder{top + QLatin1Char('/') + expected, false}))
                << c.name;
            const DesktopTrash::TrashedItem trashed = trash.moveToTrash(item, deletionDate);
            EXPECT_EQ(trashed.filePath, top + QLatin1Char('/') + expected + QStringLiteral("/files/notes.md"))
                << c.name;
            EXPECT_EQ(readFile(trashed.filePath), "away\n") << c.name;
            EXPECT_TRUE(readFile(trashed.infoPath).contains("\nPath=" + QFile::encodeName(item) + '\n'))
                << c.name << ": the original path in full";
            EXPECT_EQ(modeOf(top + QLatin1Char('/') + expected), 0700) << c.name;
            EXPECT_FALSE(QFileInfo::exists(item)) << c.name;
        }
        EXPECT_EQ(entries(elsewhere), QStringList{}) << c.name << ": nothing through a link";
        EXPECT_FALSE(QFileInfo::exists(f.homeTrash())) << c.name << ": never into the home trash";
        EXPECT_EQ(entries(f.work), QStringList{}) << c.name;
    }

    // The home trash's own file system, found from the nearest folder of a data folder not made yet.
    TrashFixture f;
    const QString item = f.root.filePath(QStringLiteral("notes.md"));
    writeFile(item);
    // A search that climbed above the temporary root would get / here, and the item below the root
    // would then count as lying on another file system.
    const DesktopTrash trash(f.dataHome + QStringLiteral("/deep/er"), ::getuid(), [&f](const QString& folder) {
        return folder.startsWith(f.root.path()) ? f.root.path() : QStringLiteral("/");
    });
    EXPECT_TRUE(trash.trashFolderFor(item).isHomeTrash);
}
