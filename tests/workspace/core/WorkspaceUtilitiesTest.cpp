/*
 * Exercises the workspace's small helpers one at a time: the performance trace, reading numbers
 * from defaults, the name and delete dialogs, file identity and ancestry, checkpoint comparison
 * and the pending-save journal's limits. Dialogs are answered from a script and time comes from a
 * manual clock, so those results depend on neither a user nor the real time. The file tests work
 * on real links, folders and permissions inside a temporary directory, because identity is decided
 * by what the file system reports and not by the path's text alone.
 */
#include "workspace/core/WorkspaceUtilities.h"

#include "document/editing/MarkdownEditingCheckpoint.h"
#include "persistence/journal/MarkdownPendingSaveJournal.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "platform/files/FileSystemError.h"
#include "platform/time/Clock.h"
#include "support/TemporaryDirectory.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceFileTests.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <sys/stat.h>

namespace lumaroo {

// The clock moves 20 ms past the start. A threshold of 0.02 s is met exactly and gives a line,
// while 0.021 s is not reached and gives no value.
TEST(PerformanceTrace, OnlyAnExactOneOrTheUserDefaultSwitchesItOnAndTheThresholdCounts)
{
    UserDefaults defaults;
    ManualClock clock;
    const QDateTime start = clock.now();
    clock.advance(0.02);
    // A null value leaves the variable out altogether, which is a different case from setting it
    // to some text.
    const auto environment = [](const char* value) {
        QProcessEnvironment env;
        if (value)
            env.insert("LMKD_PERFORMANCE_TRACE", value);
        return env;
    };
    EXPECT_FALSE(PerformanceTrace(defaults, clock, environment(nullptr)).isEnabled());
    EXPECT_FALSE(PerformanceTrace(defaults, clock, environment("true")).isEnabled());
    EXPECT_FALSE(PerformanceTrace(defaults, clock, environment(" 1")).isEnabled());
    const PerformanceTrace trace(defaults, clock, environment("1"));
    EXPECT_EQ(trace.log(start, "newDocument", 0.02), QString("[LumarooPerf] newDocument 20.0 ms"));
    EXPECT_FALSE(trace.log(start, "newDocument", 0.021));

    defaults.set("LumarooPerformanceDiagnosticsEnabled", true);
    // The stored default is enough by itself: it switches the trace on even though the variable
    // says "0".
    EXPECT_TRUE(PerformanceTrace(defaults, clock, environment("0")).isEnabled());
}

TEST(WorkspaceUtilities, DefaultsDoubleUsesTheFallbackOnlyForAMissingKey)
{
    UserDefaults defaults;
    defaults.set("size", 18);
    defaults.set("word", "large");
    EXPECT_EQ(defaultsDouble(defaults, "size", 17), 18);
    // The key exists but its text is not a number, so the result is 0 and not the fallback of 17.
    EXPECT_EQ(defaultsDouble(defaults, "word", 17), 0);
    EXPECT_EQ(defaultsDouble(defaults, "missing", 17), 17);
}

TEST(WorkspaceUtilities, NamePromptCleansTheNameAndCancelsOnEmpty)
{
    struct Case {
        // The first part is the index of the button pressed, in the order checked below: 0 creates
        // and 1 cancels. The second is the text left in the field.
        Dialogs::TextPromptAnswer answer;
        std::optional<QString> expected;
    };
    // Outer white space goes first, then each forbidden character becomes one hyphen. In the
    // second row "<x|y>" turns into "-x-y-" and the five characters after it into five more
    // hyphens, giving "-x-y------". A name that is blank after trimming counts as cancelled, as
    // does the second button whatever was typed.
    const Case cases[] = {
        {{0, "a/b:c"}, QString("a-b-c")},
        {{0, "  <x|y>*?%\\\"  \n"}, QString("-x-y------")},
        {{0, "   "}, std::nullopt},
        {{1, "kept"}, std::nullopt},
        {{0, "  Notes 2026 "}, QString("Notes 2026")},
    };
    for (const Case& c : cases) {
        ScriptedDialogs dialogs;
        dialogs.textPromptAnswers.push_back(c.answer);
        EXPECT_EQ(promptForProjectItemName(dialogs, "New Folder", "Name it", "Untitled"), c.expected)
            << c.answer.text.toStdString();
        // One prompt per call, even for a blank name: the helper gives up instead of asking again.
        // The assertion also guards the first() calls below.
        ASSERT_EQ(dialogs.textPrompts.size(), 1);
        EXPECT_EQ(dialogs.textPrompts.first().initialText, "Untitled");
        EXPECT_EQ(dialogs.textPrompts.first().fieldSize, QSize(280, 24));
        EXPECT_EQ(dialogs.textPrompts.first().buttons, (QStringList{"command.create", "command.cancel"}));
    }
}

TEST(WorkspaceUtilities, DeleteConfirmationIsAWarningNamingTheItem)
{
    UserDefaults defaults;
    const AppLocalization localization(defaults);
    ScriptedDialogs dialogs;
    // Answers are used in order: the first call gets button 0, which deletes, and the second gets
    // button 1, which cancels.
    dialogs.alertAnswers = {0, 1};
    EXPECT_TRUE(confirmDeleteProjectItem(dialogs, QUrl::fromLocalFile("/p/chapter 1.md"), localization));
    EXPECT_FALSE(confirmDeleteProjectItem(dialogs, QUrl::fromLocalFile("/p/chapter 1.md"), localization));
    const Dialogs::Alert& alert = dialogs.alerts.first();
    EXPECT_EQ(alert.style, Dialogs::AlertStyle::warning);
    EXPECT_EQ(alert.buttons, (QStringList{"alert.deleteProjectItem.delete", "command.cancel"}));
    EXPECT_EQ(alert.informativeText, "alert.deleteProjectItem.message"); // no table installed: the key
}

TEST(WorkspaceFileTests, IdentityThroughLinksInodesAndOverlongNames)
{
    test::TemporaryDirectory folder;
    const QString file = folder.filePath("a.md");
    {
        QFile f(file);
        // Opening for writing creates the file, and leaving the block closes it. It has to exist
        // before the links are made, because a hard link needs an inode to share.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(file, folder.filePath("link.md")));
    // The link points back at the folder that contains it, so "linkdir/a.md" reaches the same file
    // by another path.
    ASSERT_TRUE(QFile::link(folder.path(), folder.filePath("linkdir")));
    // The system call is used because QFile::link makes a symbolic link on Unix. A hard link has
    // no target to resolve, so only the shared inode can show that the two names are one file.
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(folder.filePath("hard.md")).constData()),
              0);
    // A single path component of NAME_MAX + 4 characters, so the file system refuses the lookup
    // itself instead of reporting a missing file.
    const QString tooLong = folder.path() + "/" + QString(NAME_MAX + 1, 'n') + ".md";
    const QUrl missing = QUrl::fromLocalFile(folder.filePath("missing.md"));

    struct Case {
        const char* name;
        QString path;
        QList<QUrl> candidates;
        bool expected;
    };
    // Existing files match by identity, whichever spelling or link leads to them. A missing file
    // has no identity, so its cleaned path is compared, and "/./missing.md" equals "/missing.md".
    // In the row where the walk goes on, the overlong name comes first on purpose: the hard link
    // behind it is found only if the failed lookup does not end the search.
    const Case cases[] = {
        {"no candidates", file, {}, false},
        {"a symbolic link to it", file, {QUrl::fromLocalFile(folder.filePath("link.md"))}, true},
        {"through a linked folder", folder.filePath("linkdir/a.md"), {QUrl::fromLocalFile(file)}, true},
        {"a hard link (same inode)", folder.filePath("hard.md"), {QUrl::fromLocalFile(file)}, true},
        {"another file", file, {missing}, false},
        {"a missing path matches only its own spelling",
         folder.filePath("missing.md"),
         {QUrl::fromLocalFile(file), QUrl::fromLocalFile(folder.path() + "/./missing.md")},
         true},
        {"a missing path and other files", folder.filePath("missing.md"), {QUrl::fromLocalFile(file)}, false},
        {"a name over NAME_MAX does not match and the walk goes on",
         file,
         {QUrl::fromLocalFile(tooLong), QUrl::fromLocalFile(folder.filePath("hard.md"))},
         true},
        {"only a name over NAME_MAX", file, {QUrl::fromLocalFile(tooLong)}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fileURLMatchesAnyIdentity(c.path, c.candidates), c.expected) << c.name;

    // Root passes permission checks regardless of the mode bits, so the locked folder would not be
    // locked and the case is skipped.
    if (::geteuid() != 0) {
        // An identity that cannot be read for want of permission counts as a match.
        const QString locked = folder.filePath("locked");
        ASSERT_TRUE(QDir(folder.path()).mkdir("locked"));
        ::chmod(QFile::encodeName(locked).constData(), 0);
        // With mode 0 the folder cannot be searched, so looking up the file inside fails for lack
        // of permission and not because it is missing. An expectation, unlike an assertion, lets
        // the test carry on to restore the mode.
        EXPECT_TRUE(fileURLMatchesAnyIdentity(file, {QUrl::fromLocalFile(locked + "/inside.md")}));
        ::chmod(QFile::encodeName(locked).constData(), 0700);
    }
}

TEST(WorkspaceFileTests, AncestorsFoldersAndAccessErrors)
{
    const auto u = [](const char* path) { return QUrl::fromLocalFile(path); };
    // The last argument says whether a path counts as its own ancestor. The comparison ignores a
    // trailing slash, resolves ".." and goes by whole components: "/a/bc" begins with the text
    // "/a/b" but does not lie below it. The root is not counted as an ancestor.
    EXPECT_FALSE(fileURLIsAncestor(u("/a/b"), u("/a/b"), false));
    EXPECT_TRUE(fileURLIsAncestor(u("/a/b"), u("/a/b/"), true));
    EXPECT_TRUE(fileURLIsAncestor(u("/a/b"), u("/a/b/c/d.md"), false));
    EXPECT_FALSE(fileURLIsAncestor(u("/a/b"), u("/a/bc"), true));
    EXPECT_TRUE(fileURLIsAncestor(u("/a/x/../b"), u("/a/b/c"), false));
    EXPECT_FALSE(fileURLIsAncestor(u("/"), u("/a"), false));

    const std::optional<QUrl> some = u("/a.md");
    EXPECT_TRUE(isAccessDeniedFileError(FileSystemError(EACCES, "/a.md"), some));
    EXPECT_TRUE(isAccessDeniedFileError(FileSystemError(EPERM, "/a.md"), some));
    // The same error with no URL to attach it to is not reported as denied access.
    EXPECT_FALSE(isAccessDeniedFileError(FileSystemError(EPERM, "/a.md"), std::nullopt));
    EXPECT_FALSE(isAccessDeniedFileError(FileSystemError(ENOENT, "/a.md"), some));
    EXPECT_TRUE(isAccessDeniedFileError(MarkdownFileStoreError(MarkdownFileStoreError::Case::accessDenied), some));

    test::TemporaryDirectory folder;
    const QUrl nested = QUrl::fromLocalFile(folder.filePath("x/y/z"));
    createDirectoryWithIntermediates(nested);
    createDirectoryWithIntermediates(nested); // already there
    EXPECT_TRUE(urlIsDirectory(nested));
    EXPECT_FALSE(urlIsDirectory(QUrl::fromLocalFile(folder.filePath("x/none"))));
    {
        QFile f(folder.filePath("file"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // "file" is a regular file, so no folder can be made beneath it, and the failure is thrown
    // instead of being ignored.
    EXPECT_THROW(createDirectoryWithIntermediates(QUrl::fromLocalFile(folder.filePath("file/sub"))), FileSystemError);
}

TEST(WorkspaceUtilities, CheckpointsThatAreExactlyTheirSavedFile)
{
    MarkdownEditingCheckpoint checkpoint;
    checkpoint.current.data = "same";
    checkpoint.saved.data = "same";
    checkpoint.sourceURL = QUrl::fromLocalFile("/a.md");
    EXPECT_TRUE(checkpointMatchesSavedFile(checkpoint));
    // Each entry breaks one condition of the match. Equal text is not enough: a differing byte
    // order mark or line ending, a pending save or an outstanding disk check also means that the
    // checkpoint is more than its saved file.
    const std::function<void(MarkdownEditingCheckpoint&)> spoilers[] = {
        [](auto& c) { c.sourceURL.reset(); },
        [](auto& c) { c.current.data = "changed"; },
        [](auto& c) { c.current.hasUTF8BOM = true; },
        [](auto& c) { c.saved.fallbackLineEnding = MarkdownDocumentBuffer::LineEnding::crlf; },
        [](auto& c) { c.hadPendingSave = true; },
        [](auto& c) { c.needsDiskReconciliation = true; },
    };
    for (const auto& spoil : spoilers) {
        // A fresh copy per entry keeps the changes from piling up, so every refusal is due to one
        // field alone.
        MarkdownEditingCheckpoint changed = checkpoint;
        spoil(changed);
        EXPECT_FALSE(checkpointMatchesSavedFile(changed));
    }
}

TEST(WorkspaceUtilities, PendingSaveJournalInTheDataFolder)
{
    const MarkdownPendingSaveJournal journal = makePendingSaveJournal();
    EXPECT_EQ(journal.directory(), MarkdownPendingSaveJournal::defaultDirectory());
    // The limits are 128 MiB for a record and 512 MiB for the whole store, so four records of the
    // largest size would reach the total long before 128 entries do.
    EXPECT_EQ(journal.maximumRecordBytes(), 134'217'728);
    EXPECT_EQ(journal.maximumStorageBytes(), 536'870'912);
    EXPECT_EQ(journal.maximumEntries(), 128);
    EXPECT_TRUE(QDir(journal.directory().toLocalFile()).exists());
}

} // namespace lumaroo
