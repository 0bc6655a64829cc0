/*
 * Tests SingleInstanceGuard in two ways: directly, through its path, payload and folder functions,
 * and from outside, by starting a child program several times as separate processes. Launches
 * given the same runtime folder compete for one role: the winner prints "primary" and keeps
 * running, and later ones hand it their files and exit. The primary's standard output is the
 * record of what arrived, read line by line with nextLine. A test therefore waits for "primary"
 * before it starts the next launch, except where the race itself is tested, and ends by killing
 * the survivor.
 */
#include "platform/instance/SingleInstanceGuard.h"

#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QEventLoop>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumaroo;
using lumaroo::test::TemporaryDirectory;

namespace {

// Generous safety nets for a loaded machine; no test depends on how long anything takes.
constexpr int safetyMs = 30000;

// The test's own environment without the desktop's activation tokens, which only the rows about them set.
QProcessEnvironment plainEnvironment()
{
    // Tokens inherited from the desktop session would be handed over too and add an "activation"
    // line that the tests do not expect.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    environment.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
    return environment;
}

// Starts the child with the folder as its first argument and the files after it, and returns
// without waiting for it to come up. An empty workingDirectory leaves the child in the test's own.
// The caller owns the process; destroying a QProcess that still runs kills it, so an early ASSERT
// leaves no child behind.
std::unique_ptr<QProcess> launch(const QString& folder, const QStringList& files, const QString& workingDirectory = {},
                                 const QProcessEnvironment& environment = plainEnvironment())
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(QStringLiteral(LUMAROO_SINGLE_INSTANCE_CHILD));
    process->setArguments(QStringList{folder} + files);
    process->setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty())
        process->setWorkingDirectory(workingDirectory);
    process->start();
    return process;
}

// The next line the child prints, or an empty text when it ends without one.
QString nextLine(QProcess& process)
{
    // Output can arrive in pieces, so one ready signal need not mean a whole line. The wait also
    // gives up after safetyMs without new data, which yields the same empty text as a child that
    // ended.
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(safetyMs))
            return {};
    }
    return QString::fromUtf8(process.readLine()).trimmed();
}

// On Unix kill() sends SIGKILL, so the child gets no chance to clean up its lock or socket; the
// takeover test relies on that. Waiting afterwards makes sure the process is gone before the test
// continues.
void stop(QProcess& process)
{
    process.kill();
    process.waitForFinished(safetyMs);
}

// Waits until one of the processes ends and answers it.
QProcess* firstToFinish(QProcess& a, QProcess& b)
{
    QEventLoop loop;
    QProcess* finished = nullptr;
    for (QProcess* process : {&a, &b}) {
        QObject::connect(process, &QProcess::finished, &loop, [&loop, &finished, process] {
            // Both processes may end before the loop stops; the first one noted is kept.
            if (!finished)
                finished = process;
            loop.quit();
        });
    }
    // Without this the loop would run for ever if neither process ended; the answer is then null,
    // which the caller has to check.
    QTimer::singleShot(safetyMs, &loop, &QEventLoop::quit);
    // A process that is already down sends no further finished signal, so its state is looked at
    // before the loop is entered.
    if (a.state() == QProcess::NotRunning)
        return &a;
    if (b.state() == QProcess::NotRunning)
        return &b;
    loop.exec();
    return finished;
}

// Sends raw bytes to the primary and answers whether it hung up without acknowledging them.
bool primaryDropsMessage(const QString& socketPath, const QByteArray& bytes)
{
    // Answers true only if the connection was made, no byte came back and the other side closed
    // it. A primary that cannot be reached gives false, so a dead one does not pass for one that
    // dropped the message, and neither does one that keeps the connection open until the time runs
    // out.
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(safetyMs))
        return false;
    socket.write(bytes);
    socket.waitForBytesWritten(safetyMs);
    QByteArray answer;
    while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(safetyMs))
        answer += socket.readAll();
    // Picks up bytes that arrived together with the disconnect, after which the loop no longer
    // reads.
    answer += socket.readAll();
    return answer.isEmpty() && socket.state() == QLocalSocket::UnconnectedState;
}

// Uses lstat, so a link reports its own mode and not that of its target. The mask drops the file
// type and keeps the permission, set-id and sticky bits; 0 stands for a path that cannot be
// examined.
mode_t modeOf(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

// Builds a message without tokens: the mark "LMI1", the length as four big-endian bytes, then the
// payload. The length is a separate parameter so that a test can declare one that does not match.
// framed("/a.md", 5) gives 4 + 4 + 5 = 13 bytes.
QByteArray framed(const QByteArray& payload, quint32 declaredLength)
{
    char length[4];
    qToBigEndian<quint32>(declaredLength, length);
    // The explicit size is needed because the length bytes usually contain zeros, at which a plain
    // C string would end.
    return QByteArray("LMI1") + QByteArray(length, 4) + payload;
}

} // namespace

// Seven arguments give five paths: the file URI with a remote host and the empty argument are
// dropped, while localhost counts as this machine. "../b.md" is resolved against /work/dir to
// /work/b.md, and %20 in a URI becomes a space.
TEST(SingleInstanceGuard, NormalizesRelativePathsAndFileUris)
{
    const QStringList paths = SingleInstanceGuard::normalizedArguments(
        {QStringLiteral("notes/a.md"), QStringLiteral("../b.md"), QStringLiteral("/abs/./c.md"),
         QStringLiteral("file:///tmp/with%20space.md"), QStringLiteral("file://remote.example/x.md"),
         QStringLiteral("file://localhost/l.md"), QString()},
        QStringLiteral("/work/dir"));
    EXPECT_EQ(paths, (QStringList{QStringLiteral("/work/dir/notes/a.md"), QStringLiteral("/work/b.md"),
                                  QStringLiteral("/abs/c.md"), QStringLiteral("/tmp/with space.md"),
                                  QStringLiteral("/l.md")}));
}

TEST(SingleInstanceGuard, DecodesOnlyWellFormedPayloads)
{
    // Small limits let short rows cross them: three paths exceed maxArguments, and a slash plus 64
    // letters makes 65 bytes, one more than maxMessageBytes.
    SingleInstanceGuard::Limits limits;
    limits.maxMessageBytes = 64;
    limits.maxArguments = 2;
    const SingleInstanceGuard guard(QStringLiteral("decode"), {}, limits);
    // An empty optional means the payload is refused, whereas an empty list is a valid message
    // that names no files. One bad path refuses the whole payload.
    struct Case {
        const char* name;
        QByteArray payload;
        std::optional<QStringList> expected;
    };
    // Paths are separated by a zero byte, which cannot occur inside a Unix path.
    const QByteArray two = QStringLiteral("/a.md").toUtf8() + '\0' + QStringLiteral("/文書.md").toUtf8();
    const Case cases[] = {
        {"two paths", two, QStringList{QStringLiteral("/a.md"), QStringLiteral("/文書.md")}},
        {"no files", {}, QStringList{}},
        {"relative path", "a.md", std::nullopt},
        {"invalid UTF-8", "/a\xff.md", std::nullopt},
        {"too many", QByteArray("/a") + '\0' + "/b" + '\0' + "/c", std::nullopt},
        {"too large", "/" + QByteArray(64, 'x'), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(guard.decodePayload(c.payload), c.expected) << c.name;
}

TEST(SingleInstanceGuard, ReadsActivationTokensOnlyWhenWellFormed)
{
    // The two functions are judged separately: startupTime does not ask whether the value is well
    // formed. "id\n_TIME5" is refused as a token because of the line break, yet its time still
    // reads as 5.
    struct Case {
        const char* name;
        QString value;
        bool wellFormed;
        std::optional<quint32> startupTime;
    };
    const Case cases[] = {
        {"desktop startup id", QStringLiteral("launcher-4242-host-editor-0_TIME123456"), true, 123456u},
        {"last time mark counts", QStringLiteral("a_TIME1_TIME77"), true, 77u},
        {"xdg token", QStringLiteral("0c9a3f1e-token/with+signs="), true, std::nullopt},
        {"time mark without digits", QStringLiteral("id_TIME"), true, std::nullopt},
        {"time mark with a tail", QStringLiteral("id_TIME12x"), true, std::nullopt},
        {"empty", QString(), false, std::nullopt},
        {"space", QStringLiteral("two words"), false, std::nullopt},
        {"control character", QStringLiteral("id\n_TIME5"), false, 5u},
        {"non-ASCII", QStringLiteral("jeton-é"), false, std::nullopt},
        {"too long", QString(513, u'x'), false, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LaunchActivationToken::isWellFormed(c.value), c.wellFormed) << c.name;
        EXPECT_EQ(LaunchActivationToken::startupTime(c.value), c.startupTime) << c.name;
    }
}

TEST(SingleInstanceGuard, DecodesTheTokensOfAHandOverOnlyWhenEveryPartIsWellFormed)
{
    SingleInstanceGuard::Limits limits;
    // Limits the files only; the two token fields do not count. The first row has four fields and
    // is accepted, the last has three files and is refused.
    limits.maxArguments = 2;
    const SingleInstanceGuard guard(QStringLiteral("decode"), {}, limits);
    using HandOver = SingleInstanceGuard::HandOver;
    struct Case {
        const char* name;
        QByteArray payload;
        std::optional<HandOver> expected;
    };
    // Joins the parts with zero bytes and keeps empty ones, since position carries meaning: first
    // the XDG token, then the startup id, then the paths. {"", "id", "/a.md"} thus says that there
    // is no XDG token, and {"xdg-1", ""} is a complete message without files.
    const auto fields = [](std::initializer_list<const char*> parts) {
        QByteArrayList list;
        for (const char* part : parts)
            list.append(part);
        return list.join('\0');
    };
    const Case cases[] = {
        {"both tokens and two files", fields({"xdg-1", "id_TIME9", "/a.md", "/b.md"}),
         HandOver{{QStringLiteral("/a.md"), QStringLiteral("/b.md")},
                  {QStringLiteral("xdg-1"), QStringLiteral("id_TIME9")}}},
        {"a token and no files", fields({"xdg-1", ""}), HandOver{{}, {QStringLiteral("xdg-1"), {}}}},
        {"a startup id only", fields({"", "id", "/a.md"}),
         HandOver{{QStringLiteral("/a.md")}, {{}, QStringLiteral("id")}}},
        {"one field", "xdg-1", std::nullopt},
        {"an empty path after the tokens", fields({"xdg-1", "id", ""}), std::nullopt},
        {"a token with a space", fields({"x y", "", "/a.md"}), std::nullopt},
        {"a relative path", fields({"xdg-1", "", "a.md"}), std::nullopt},
        {"too many files", fields({"xdg-1", "", "/a", "/b", "/c"}), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(guard.decodeActivationPayload(c.payload), c.expected) << c.name;
    // A launch without tokens keeps the form every earlier primary reads.
    EXPECT_TRUE(SingleInstanceGuard::encodeMessage({QStringLiteral("/a.md")}).startsWith("LMI1"));
    // One token is enough to switch the message to the second form, even if the other is empty.
    EXPECT_TRUE(
        SingleInstanceGuard::encodeMessage({QStringLiteral("/a.md")}, {QStringLiteral("t"), {}}).startsWith("LMI2"));
}

// Covers the whole way of the tokens, from the environment of a later launch to the output of the
// primary, which reports the files first and the tokens after them.
TEST(SingleInstanceGuard, ALaterLaunchPassesItsActivationTokensOnWithItsFiles)
{
    TemporaryDirectory runtime;
    auto primary = launch(runtime.path(), {});
    ASSERT_EQ(nextLine(*primary), QStringLiteral("primary"));

    QProcessEnvironment environment = plainEnvironment();
    environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("xdg-token-1"));
    environment.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QStringLiteral("launcher-1_TIME42"));
    auto second = launch(runtime.path(), {QStringLiteral("/with-token.md")}, {}, environment);
    ASSERT_TRUE(second->waitForFinished(safetyMs));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(nextLine(*primary), QStringLiteral("received /with-token.md"));
    EXPECT_EQ(nextLine(*primary), QStringLiteral("activation xdg-token-1|launcher-1_TIME42"));

    // A token that is not well formed is not passed on; the files still are.
    environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("not a token"));
    // Leaves the malformed value as the only token, so nothing remains to be passed on.
    environment.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
    auto third = launch(runtime.path(), {QStringLiteral("/plain.md")}, {}, environment);
    ASSERT_TRUE(third->waitForFinished(safetyMs));
    EXPECT_EQ(third->exitCode(), 0);
    EXPECT_EQ(nextLine(*primary), QStringLiteral("received /plain.md"));
    // A line that must not appear cannot be waited for, so another launch follows: if its file is
    // the next thing reported, nothing was printed in between.
    auto fourth = launch(runtime.path(), {QStringLiteral("/next.md")});
    ASSERT_TRUE(fourth->waitForFinished(safetyMs));
    EXPECT_EQ(nextLine(*primary), QStringLiteral("received /next.md")) << "no activation line came between";
    stop(*primary);
}

TEST(SingleInstanceGuard, APrimaryOfAnEarlierBuildStillGetsTheFilesOfALaunchWithAToken)
{
    TemporaryDirectory runtime;
    QProcessEnvironment earlier = plainEnvironment();
    // Makes the child act as a primary of the earlier kind, which announces itself with a
    // different line.
    earlier.insert(QStringLiteral("LUMAROO_EARLIER_PRIMARY"), QStringLiteral("1"));
    auto primary = launch(runtime.path(), {}, {}, earlier);
    ASSERT_EQ(nextLine(*primary), QStringLiteral("earlier primary"));

    QProcessEnvironment environment = plainEnvironment();
    environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("xdg-token-2"));
    environment.insert(QStringLiteral("LUMAROO_HANDOVER_MS"), QStringLiteral("2000"));
    auto second = launch(runtime.path(), {QStringLiteral("/kept.md")}, {}, environment);
    ASSERT_TRUE(second->waitForFinished(safetyMs));
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    // Only the file is expected to arrive; whether the token does is left open.
    EXPECT_EQ(nextLine(*primary), QStringLiteral("received /kept.md"));
    stop(*primary);
}

TEST(SingleInstanceGuard, AFolderOthersCanEnterGivesWayToAPrivateOneOfOurOwn)
{
    TemporaryDirectory directory;
    const QString open = directory.filePath(QStringLiteral("open"));
    QDir().mkpath(open);
    // mkpath applies the umask, so the mode is set explicitly to be sure that others really can
    // enter.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    const QString base = directory.filePath(QStringLiteral("tmp"));
    QDir().mkpath(base);
    const QString fallback = SingleInstanceGuard::fallbackFolder(base);
    // The name ends in the numeric user id, so users who share a temporary folder get different
    // names: for user id 1000 it is "lumaroo-1000" under the base.
    EXPECT_EQ(fallback, base + QStringLiteral("/lumaroo-") + QString::number(::getuid()));

    // The shared folder is passed over; ours is made private whatever the umask lets through.
    const mode_t previousMask = ::umask(0);
    // With a umask of 0 a folder made with default permissions would be open to everyone, so the
    // 0700 seen below has to come from the guard itself. The mask belongs to the whole process and
    // is put back before anything is checked.
    const std::optional<QString> chosen = SingleInstanceGuard::privateRuntimeFolder(open, base);
    ::umask(previousMask);
    EXPECT_EQ(chosen, fallback);
    EXPECT_EQ(modeOf(fallback), 0700);
    EXPECT_EQ(SingleInstanceGuard::privateRuntimeFolder(open, base), fallback) << "the next launch finds it again";
    EXPECT_EQ(SingleInstanceGuard::privateRuntimeFolder(directory.path(), base), directory.path())
        << "a private runtime folder is used as it is";
    // A relative runtime folder is passed over just like a shared one.
    EXPECT_EQ(SingleInstanceGuard::privateRuntimeFolder(QStringLiteral("relative/run"), base), fallback);
}

// Someone may have made our fallback's name first in a shared temporary folder; whatever stands there
// and is not a private folder of ours is left alone, and the launch says why it cannot go on.
TEST(SingleInstanceGuard, AHostileFallbackFolderIsNeverUsed)
{
    // prepare puts something in the fallback's place before the guard looks. The second path is a
    // private folder outside it, which the link row points to.
    struct Case {
        const char* name;
        std::function<void(const QString& fallback, const QString& elsewhere)> prepare;
        // Only root can give a folder away.
        bool needsRoot = false;
    };
    const Case cases[] = {
        {"open to the group and others",
         [](const QString& fallback, const QString&) {
             QDir().mkpath(fallback);
             ::chmod(QFile::encodeName(fallback).constData(), 0755);
         }},
        {"a link to a private folder",
         [](const QString& fallback, const QString& elsewhere) { QFile::link(elsewhere, fallback); }},
        {"a dangling link", [](const QString& fallback, const QString&) { QFile::link("/nonexistent", fallback); }},
        {"a plain file",
         [](const QString& fallback, const QString&) {
             QFile file(fallback);
             file.open(QIODevice::WriteOnly);
         }},
        {"another user's folder",
         [](const QString& fallback, const QString&) {
             // The mode is already the required 0700, which leaves the owner as the only reason to
             // refuse.
             QDir().mkpath(fallback);
             ::chmod(QFile::encodeName(fallback).constData(), 0700);
             [[maybe_unused]] const int changed = ::chown(QFile::encodeName(fallback).constData(), 65534, 65534);
         },
         true},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && ::getuid() != 0)
            continue;
        // Each row gets a fresh directory, since the fallback has a fixed name and would otherwise
        // still hold what the previous row put there.
        TemporaryDirectory directory;
        const QString open = directory.filePath(QStringLiteral("open"));
        QDir().mkpath(open);
        ::chmod(QFile::encodeName(open).constData(), 0777);
        // A private folder of our own would be accepted if it were named directly, so the row that
        // links to it shows that the link itself is refused.
        const QString elsewhere = directory.filePath(QStringLiteral("elsewhere"));
        QDir().mkpath(elsewhere);
        ::chmod(QFile::encodeName(elsewhere).constData(), 0700);
        const QString fallback = SingleInstanceGuard::fallbackFolder(directory.path());
        c.prepare(fallback, elsewhere);

        // With the shared folder passed over and the fallback refused there is no third choice, so
        // the answer is empty.
        EXPECT_EQ(SingleInstanceGuard::privateRuntimeFolder(open, directory.path()), std::nullopt) << c.name;
        // Shows that nothing was created through the link.
        EXPECT_TRUE(QDir(elsewhere).isEmpty()) << c.name;
        EXPECT_TRUE(QDir(open).isEmpty()) << c.name;
    }

    // Through a whole launch: the fallback under the temporary folder is refused with a message that names it.
    TemporaryDirectory directory;
    const QString open = directory.filePath(QStringLiteral("open"));
    QDir().mkpath(open);
    ::chmod(QFile::encodeName(open).constData(), 0777);
    const QString fallback = SingleInstanceGuard::fallbackFolder(directory.path());
    QDir().mkpath(fallback);
    ::chmod(QFile::encodeName(fallback).constData(), 0777);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt takes its temporary folder from TMPDIR on Unix, which moves the child's fallback into
    // this test's directory.
    environment.insert(QStringLiteral("TMPDIR"), directory.path());
    auto refused = launch(open, {}, {}, environment);
    ASSERT_TRUE(refused->waitForFinished(safetyMs));
    EXPECT_EQ(refused->exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(refused->readAllStandardError()).contains(fallback));
    EXPECT_TRUE(QDir(fallback).isEmpty()) << "no lock or socket in a folder others can write";
    EXPECT_TRUE(QDir(open).isEmpty());
}

// With XDG_RUNTIME_DIR pointing at a folder everyone may write (as /tmp, or another user's folder after
// su), the program still starts, and a second launch still finds the first.
TEST(SingleInstanceGuard, ASharedRuntimeFolderStillKeepsOneInstance)
{
    TemporaryDirectory shared;
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 0777), 0);
    TemporaryDirectory temporary;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), shared.path());
    environment.insert(QStringLiteral("TMPDIR"), temporary.path());

    // The empty first argument names no folder, so the two launches can meet only through the
    // environment they share.
    auto primary = launch(QString(), {}, {}, environment);
    ASSERT_EQ(nextLine(*primary), QStringLiteral("primary")) << primary->readAllStandardError().toStdString();
    auto second = launch(QString(), {QStringLiteral("/b.md")}, {}, environment);
    ASSERT_TRUE(second->waitForFinished(safetyMs));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(nextLine(*primary), QStringLiteral("received /b.md"));
    EXPECT_TRUE(QDir(shared.path()).isEmpty()) << "nothing of ours in the shared folder";
    const QString fallback = SingleInstanceGuard::fallbackFolder(temporary.path());
    // The shared folder being empty would not show where the instance went; the socket in the
    // fallback does.
    EXPECT_TRUE(QFileInfo::exists(SingleInstanceGuard::socketPath(fallback, QStringLiteral("test-instance"))));
    EXPECT_EQ(modeOf(fallback), 0700);
    stop(*primary);
}

TEST(SingleInstanceGuard, SecondLaunchHandsARelativePathAndAFolderToTheFirst)
{
    TemporaryDirectory runtime;
    TemporaryDirectory work;
    // Only folders are created. notes/a.md never exists, so a path is handed over without its file
    // having to be there.
    QDir(work.path()).mkpath(QStringLiteral("notes/project"));
    auto primary = launch(runtime.path(), {});
    ASSERT_EQ(nextLine(*primary), QStringLiteral("primary"));

    const QString folderUri = QUrl::fromLocalFile(work.filePath(QStringLiteral("notes/project"))).toString();
    // The second launch runs in a folder of its own, so the relative path comes out right only if
    // it is resolved there and not in the primary. The paths arrive in the order of the arguments.
    auto second = launch(runtime.path(), {QStringLiteral("notes/a.md"), folderUri}, work.path());
    ASSERT_TRUE(second->waitForFinished(safetyMs));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(nextLine(*primary), QStringLiteral("received ") + work.filePath(QStringLiteral("notes/a.md")));
    EXPECT_EQ(nextLine(*primary), QStringLiteral("received ") + work.filePath(QStringLiteral("notes/project")));
    stop(*primary);
}

TEST(SingleInstanceGuard, TwoSimultaneousLaunchesLeaveOnePrimary)
{
    TemporaryDirectory runtime;
    auto a = launch(runtime.path(), {QStringLiteral("/a.md")});
    auto b = launch(runtime.path(), {QStringLiteral("/b.md")});
    // Either launch may win, so the roles are assigned afterwards: the one that ends has handed
    // over its file, and the other must be the primary.
    QProcess* finished = firstToFinish(*a, *b);
    ASSERT_NE(finished, nullptr);
    QProcess* primary = finished == a.get() ? b.get() : a.get();
    EXPECT_EQ(finished->exitCode(), 0);
    EXPECT_EQ(primary->state(), QProcess::Running);
    EXPECT_EQ(nextLine(*primary), QStringLiteral("primary"));
    // The primary reports the loser's file directly after its own "primary" line; the file it was
    // started with itself is not reported as received.
    EXPECT_EQ(nextLine(*primary),
              finished == a.get() ? QStringLiteral("received /a.md") : QStringLiteral("received /b.md"));
    stop(*primary);
}

// The killed primary could not tidy up, so the successor starts in a folder with whatever it left
// behind and must still become primary. The third launch shows that the new one can be reached as
// well.
TEST(SingleInstanceGuard, NextLaunchTakesOverAfterThePrimaryIsKilled)
{
    TemporaryDirectory runtime;
    auto killed = launch(runtime.path(), {});
    ASSERT_EQ(nextLine(*killed), QStringLiteral("primary"));
    stop(*killed);

    auto successor = launch(runtime.path(), {});
    ASSERT_EQ(nextLine(*successor), QStringLiteral("primary"));
    auto later = launch(runtime.path(), {QStringLiteral("/after.md")});
    ASSERT_TRUE(later->waitForFinished(safetyMs));
    EXPECT_EQ(later->exitCode(), 0);
    EXPECT_EQ(nextLine(*successor), QStringLiteral("received /after.md"));
    stop(*successor);
}

TEST(SingleInstanceGuard, GarbageAndOversizedMessagesChangeNothing)
{
    TemporaryDirectory runtime;
    auto primary = launch(runtime.path(), {});
    ASSERT_EQ(nextLine(*primary), QStringLiteral("primary"));
    const QString socket = SingleInstanceGuard::socketPath(runtime.path(), QStringLiteral("test-instance"));

    // The six messages fail for different reasons: a wrong mark, a declared length of 104857600
    // bytes with no payload, a payload of 307200 bytes with a matching length, invalid UTF-8, a
    // relative path, and 8 bytes more than declared. In the last one the first 13 bytes would be a
    // valid message by themselves, so the extra bytes must be noticed before it is acted on.
    EXPECT_TRUE(primaryDropsMessage(socket, "GET / HTTP/1.1\r\n\r\n"));
    EXPECT_TRUE(primaryDropsMessage(socket, framed({}, 100u * 1024 * 1024)));
    EXPECT_TRUE(primaryDropsMessage(socket, framed(QByteArray(300 * 1024, '/'), 300 * 1024)));
    EXPECT_TRUE(primaryDropsMessage(socket, framed("/bad\xff.md", 8)));
    EXPECT_TRUE(primaryDropsMessage(socket, framed("relative.md", 11)));
    EXPECT_TRUE(primaryDropsMessage(socket, framed("/a.md", 5) + "trailing"));

    auto later = launch(runtime.path(), {QStringLiteral("/fine.md")});
    ASSERT_TRUE(later->waitForFinished(safetyMs));
    EXPECT_EQ(later->exitCode(), 0);
    // Nothing of the dropped messages reached the primary: the first path it reports is the good one.
    EXPECT_EQ(nextLine(*primary), QStringLiteral("received /fine.md"));
    stop(*primary);
}

TEST(SingleInstanceGuard, LaunchFailsWithAMessageWhenNoPrimaryAnswers)
{
    TemporaryDirectory runtime;
    // A holder of the lock that never listens, as a primary hung before it could.
    QLockFile lock(runtime.filePath(QStringLiteral("test-instance.lock")));
    // The test process holds the lock itself and opens no socket, so the launch can neither become
    // primary nor reach one. A timeout of 0 tries once without waiting.
    ASSERT_TRUE(lock.tryLock(0));
    QProcessEnvironment environment = plainEnvironment();
    environment.insert(QStringLiteral("LUMAROO_HANDOVER_MS"), QStringLiteral("100"));
    auto launchWithoutPrimary = launch(runtime.path(), {QStringLiteral("/a.md")}, {}, environment);
    ASSERT_TRUE(launchWithoutPrimary->waitForFinished(safetyMs));
    EXPECT_NE(launchWithoutPrimary->exitCode(), 0);
    EXPECT_FALSE(launchWithoutPrimary->readAllStandardError().trimmed().isEmpty());
    // An empty output means that the launch did not declare itself primary while the lock was
    // held.
    EXPECT_TRUE(launchWithoutPrimary->readAllStandardOutput().isEmpty());
}

TEST(SingleInstanceGuard, ASenderThatStallsIsCutOff)
{
    TemporaryDirectory runtime;
    QProcessEnvironment environment = plainEnvironment();
    // Must stay far below safetyMs: primaryDropsMessage gives up waiting after that time and would
    // then report that the primary had not hung up.
    environment.insert(QStringLiteral("LUMAROO_RECEIVE_MS"), QStringLiteral("100"));
    auto primary = launch(runtime.path(), {}, {}, environment);
    ASSERT_EQ(nextLine(*primary), QStringLiteral("primary"));

    // Half a header and then silence: the primary hangs up instead of waiting for ever.
    EXPECT_TRUE(primaryDropsMessage(SingleInstanceGuard::socketPath(runtime.path(), QStringLiteral("test-instance")),
                                    QByteArray("LMI1")));
    // The stalled connection must not have used up the primary: the next launch is served as
    // usual.
    auto later = launch(runtime.path(), {QStringLiteral("/next.md")});
    ASSERT_TRUE(later->waitForFinished(safetyMs));
    EXPECT_EQ(later->exitCode(), 0);
    EXPECT_EQ(nextLine(*primary), QStringLiteral("received /next.md"));
    stop(*primary);
}
