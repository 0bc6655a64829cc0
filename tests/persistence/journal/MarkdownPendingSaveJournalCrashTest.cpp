// A journalled save of a real file, killed with SIGKILL at every step, never loses text: the next
// inventory finds the old file or the new one, and a record from which the other comes back.
//
// The save runs in a child process (lumaroo_journalled_save_child). Where the system lets a
// process trace its child, the child is stopped before every system call of the save and killed
// there, one run per call: every state the disk can be left in. Everywhere, it is also killed at
// the boundaries of the save's three steps.

#include "persistence/journal/PendingSaveJournalFixture.h"

#include "persistence/journal/PendingSaveJournalLeftovers.h"

#include "persistence/journal/MarkdownPendingSaveJournalRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <set>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumaroo {
namespace {

using namespace journal;

const QByteArray oldText = [] {
    QByteArray text;
    for (int i = 0; i < 1500; ++i)
        text.append("The old line ").append(QByteArray::number(i)).append(" of the draft.\r\n");
    return text;
}();

const QByteArray newText = [] {
    QByteArray text = "\xEF\xBB\xBF";
    for (int i = 0; i < 3000; ++i)
        text.append("A new line ").append(QByteArray::number(i)).append(" with \xC3\xBC and ??? in it.\r\n");
    return text;
}();

// Where a run ended.
struct Outcome {
    bool killed = false;
    int exitCode = 0;
    // System calls the save entered before it was killed or finished.
    int systemCalls = 0;
};

// One run of the child in its own folder.
class ChildSave {
public:
    ChildSave()
    {
        QDir().mkpath(documentsPath());
        test::writeFile(documentPath(), oldText);
        test::writeFile(directory.filePath("new-content"), newText);
    }

    QString journalPath() const { return directory.filePath("PendingFileSaves"); }
    QString documentsPath() const { return directory.filePath("Documents"); }
    QString documentPath() const { return documentsPath() + "/Draft.md"; }

    // Starts the child; traced children stop at their exec.
    pid_t start(bool traced, bool stopAfterEachStep) const
    {
        const QByteArray program = LUMAROO_JOURNALLED_SAVE_CHILD;
        const QByteArray journal = QFile::encodeName(journalPath());
        const QByteArray document = QFile::encodeName(documentPath());
        const QByteArray content = QFile::encodeName(directory.filePath("new-content"));
        const QByteArray mode = stopAfterEachStep ? "steps" : "once";
        char* const argv[] = {const_cast<char*>(program.constData()),  const_cast<char*>(journal.constData()),
                              const_cast<char*>(document.constData()), const_cast<char*>(content.constData()),
                              const_cast<char*>(mode.constData()),     nullptr};
        const pid_t child = ::fork();
        if (child == 0) {
            // Only async-signal-safe calls between fork and exec.
            if (traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
                ::_exit(77);
            ::execv(argv[0], argv);
            ::_exit(127);
        }
        return child;
    }

    test::TemporaryDirectory directory;
};

int waitFor(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, __WALL) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

Outcome killNow(pid_t child, int systemCalls)
{
    ::kill(child, SIGKILL);
    int status = 0;
    do
        status = waitFor(child);
    while (!WIFSIGNALED(status) && !WIFEXITED(status));
    return Outcome{.killed = WIFSIGNALED(status), .exitCode = 0, .systemCalls = systemCalls};
}

// Runs a traced child and kills it when it is about to enter system call number `killAt` of the
// save (counting from 0); a negative number lets it finish. Returns none when tracing is refused.
std::optional<Outcome> runTraced(const ChildSave& save, int killAt)
{
    const pid_t child = save.start(true, false);
    int status = waitFor(child);
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 77 ? std::nullopt : std::optional(Outcome{false, WEXITSTATUS(status), 0});
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    // Up to the child's own stop: everything before it is preparation.
    ::ptrace(PTRACE_CONT, child, nullptr, nullptr);
    for (;;) {
        status = waitFor(child);
        if (WIFEXITED(status) || WIFSIGNALED(status))
            return Outcome{false, WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0};
        if (WSTOPSIG(status) == SIGSTOP)
            break;
        ::ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(intptr_t(WSTOPSIG(status))));
    }
    int entered = 0;
    ::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
    for (;;) {
        status = waitFor(child);
        if (WIFEXITED(status))
            return Outcome{false, WEXITSTATUS(status), entered};
        if (WIFSIGNALED(status))
            return Outcome{true, 0, entered};
        int signal = WSTOPSIG(status);
        if (signal == (SIGTRAP | 0x80)) {
            signal = 0;
            __ptrace_syscall_info info{};
            ::ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void*>(sizeof info), &info);
            if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                if (entered == killAt)
                    return killNow(child, entered);
                ++entered;
            }
        }
        ::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(intptr_t(signal)));
    }
}

// Runs a child that stops after each step, and kills it at stop number `killAt` (0: just before
// the save begins); a negative number lets it finish.
Outcome runInSteps(const ChildSave& save, int killAt)
{
    const pid_t child = save.start(false, true);
    for (int stop = 0;; ++stop) {
        int status = 0;
        while (::waitpid(child, &status, WUNTRACED) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status))
            return Outcome{false, WEXITSTATUS(status), stop};
        if (WIFSIGNALED(status))
            return Outcome{true, 0, stop};
        if (stop == killAt)
            return killNow(child, stop);
        ::kill(child, SIGCONT);
    }
}

// What one run left behind, as the next launch sees it.
struct Aftermath {
    bool documentIsNew = false;
    bool recordKept = false;
    // Leftovers of the killed writer that the next launch tidied.
    bool leftUnfinishedRecord = false;
    bool leftDocumentTemporary = false;
};

// The next launch's tidying, as long after the kill as it takes a temporary file to count as nobody's:
// every record file cut short goes, and every temporary file beside the document goes when the document
// or a record holds its bytes; what may hold text no other file holds stays.
void tidyAsTheNextLaunch(const ChildSave& save, const MarkdownPendingSaveJournal& journal,
                         const PendingOperations& pending, Aftermath& aftermath)
{
    const auto isTemporary = [](const QString& name) { return name.startsWith(".lumaroo-") && name.endsWith(".tmp"); };
    const QStringList documentsBefore = test::entriesOf(save.documentsPath());
    aftermath.leftDocumentTemporary = std::any_of(documentsBefore.cbegin(), documentsBefore.cend(), isTemporary);
    const QStringList journalBefore = test::entriesOf(save.journalPath());

    removeCutShortRecordTemporaries(journal);
    removeCompletedDocumentTemporaries(pending, QDateTime::currentDateTimeUtc().addSecs(3600), 60);

    EXPECT_EQ(test::entriesOf(save.documentsPath()), QStringList{"Draft.md"})
        << "before the tidying: " << documentsBefore.join(", ").toStdString();
    // The records stay as they were; only the issue of a record cut short may be gone.
    const PendingOperations after = journal.pendingOperations();
    EXPECT_EQ(after.attempts, pending.attempts) << "the tidying touched a record";
    EXPECT_EQ(after.failures, pending.failures) << "the tidying touched a record";
    EXPECT_LE(after.issues.size(), pending.issues.size());
    const QStringList journalAfter = test::entriesOf(save.journalPath());
    for (const QString& name : journalAfter) {
        // A temporary record that stays is a whole one (written, not yet named), which may hold the only
        // copy of the text; the user is offered to clear it.
        if (name.startsWith(".pending-")) {
            EXPECT_TRUE(decodeVerifiedEnvelope<Entry>(test::readFile(save.journalPath() + "/" + name)).digestMatches)
                << name.toStdString();
        }
    }
    aftermath.leftUnfinishedRecord = journalAfter.size() < journalBefore.size();
}

// The checks of the next launch: the document is whole, old or new; the journal can be listed and
// scanned; every attempt record it holds gives back both texts; and when the old text stands with no
// record, the save had not touched the document yet.
Aftermath inspect(const ChildSave& save)
{
    Aftermath aftermath;
    const QByteArray document = test::readFile(save.documentPath());
    EXPECT_TRUE(document == oldText || document == newText) << "the document is neither old nor new";
    aftermath.documentIsNew = document == newText;
    if (!QFile::exists(save.journalPath()))
        return aftermath;

    const MarkdownPendingSaveJournal journal(
        QUrl::fromLocalFile(save.journalPath()), MarkdownPendingSaveJournal::defaultMaximumRecordBytes,
        MarkdownPendingSaveJournal::defaultMaximumStorageBytes, MarkdownPendingSaveJournal::defaultMaximumEntries);
    const Inventory inventory = journal.inventory();
    const PendingOperations pending = journal.pendingOperations();
    int recovered = 0;
    for (const RecordSnapshot& record : inventory.records) {
        if (record.fileName.startsWith(".pending-")) {
            // A record write cut short: listed for the user to clear, never taken for a record.
            EXPECT_EQ(record.kind, RecordKind::invalid);
            EXPECT_TRUE(record.isRemovable());
            continue;
        }
        EXPECT_EQ(record.kind, RecordKind::attempt) << record.fileName.toStdString();
        if (record.kind != RecordKind::attempt)
            continue;
        aftermath.recordKept = true;
        // Both texts come back out of the record, whichever the document holds.
        const QString attempted = save.directory.filePath(QStringLiteral("attempted-%1").arg(recovered));
        const QString previous = save.directory.filePath(QStringLiteral("previous-%1").arg(recovered));
        ++recovered;
        journal.exportRecordPart(record, ExportPart::attempted, QUrl::fromLocalFile(attempted));
        journal.exportRecordPart(record, ExportPart::destinationBaseline, QUrl::fromLocalFile(previous));
        EXPECT_EQ(test::readFile(attempted), newText);
        EXPECT_EQ(test::readFile(previous), oldText);
    }
    EXPECT_EQ(pending.attempts.size(), recovered);
    EXPECT_LE(recovered, 1);
    if (!aftermath.documentIsNew && !aftermath.recordKept) {
        EXPECT_EQ(test::entriesOf(save.documentsPath()), QStringList{"Draft.md"})
            << "the save touched the document before its attempt was recorded";
    }
    tidyAsTheNextLaunch(save, journal, pending, aftermath);
    return aftermath;
}

TEST(PendingSaveJournalCrash, KilledAtEveryStepOfASaveLosesNothing)
{
    // The step boundaries: before the save, after the attempt, after the write, after the removal.
    std::set<std::pair<bool, bool>> seen;
    for (int killAt = 0; killAt < 4; ++killAt) {
        SCOPED_TRACE(killAt);
        const ChildSave save;
        const Outcome outcome = runInSteps(save, killAt);
        ASSERT_TRUE(outcome.killed) << "exit code " << outcome.exitCode;
        const Aftermath aftermath = inspect(save);
        seen.insert({aftermath.documentIsNew, aftermath.recordKept});
    }
    const ChildSave finished;
    EXPECT_EQ(runInSteps(finished, -1).exitCode, 0);
    const Aftermath done = inspect(finished);
    EXPECT_TRUE(done.documentIsNew && !done.recordKept);

    // Old text with no record, old text with its record, new text with its record, new text alone.
    EXPECT_EQ(seen.size(), 4u);
}

TEST(PendingSaveJournalCrash, KilledBeforeEverySystemCallOfASaveLosesNothing)
{
    const ChildSave complete;
    const std::optional<Outcome> whole = runTraced(complete, -1);
    if (!whole)
        GTEST_SKIP() << "this system does not let a process trace its child";
    ASSERT_FALSE(whole->killed);
    ASSERT_EQ(whole->exitCode, 0);
    EXPECT_TRUE(inspect(complete).documentIsNew);
    ASSERT_GT(whole->systemCalls, 20);

    std::set<std::pair<bool, bool>> seen;
    bool tidiedRecord = false;
    bool tidiedDocumentTemporary = false;
    for (int killAt = 0; killAt < whole->systemCalls; ++killAt) {
        SCOPED_TRACE(testing::Message() << "killed before system call " << killAt << " of " << whole->systemCalls);
        const ChildSave save;
        const std::optional<Outcome> outcome = runTraced(save, killAt);
        ASSERT_TRUE(outcome && outcome->killed);
        const Aftermath aftermath = inspect(save);
        seen.insert({aftermath.documentIsNew, aftermath.recordKept});
        tidiedRecord = tidiedRecord || aftermath.leftUnfinishedRecord;
        tidiedDocumentTemporary = tidiedDocumentTemporary || aftermath.leftDocumentTemporary;
        if (HasFailure())
            break;
    }
    EXPECT_EQ(seen.size(), 4u);
    // Among the kills, some left a record cut short and one a complete temporary file beside the document.
    EXPECT_TRUE(tidiedRecord);
    EXPECT_TRUE(tidiedDocumentTemporary);
}

} // namespace
} // namespace lumaroo
