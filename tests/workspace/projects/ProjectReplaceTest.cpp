// Replacing the project search query across a project of real files: open tabs, closed files with their
// byte-order marks and line endings, the confirmation's list, and what happens when something changes or
// fails on the way.

#include "persistence/history/DocumentSnapshotStore.h"
#include "platform/files/FileSystemError.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/recovery/FileRecoveryErrorMessage.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/SavingFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using Files = QList<std::pair<QString, QByteArray>>;

// A project folder "Project" of real files, opened with no tab left open, and a snapshot store of its own.
// With a real folder named, the files lie there and "Project" is a link to it.
struct ReplaceFixture : test::SavingFixture {
    // Built after the base class, so root and w.clock already exist when the initializer uses
    // them. It is also destroyed before the base's workspace, which is why the destructor has to
    // take the pointer back.
    DocumentSnapshotStore snapshots{root.filePath(QStringLiteral("Snapshots")), w.clock};

    // The files, and the link if there is one, are on disk before the project is opened, so the
    // tree read at opening already lists them. A test that adds files later has to call
    // loadProjectTree() itself.
    explicit ReplaceFixture(const Files& files, const QString& realFolder = QStringLiteral("Project"))
    {
        w.saving().setDocumentSnapshotStore(&snapshots);
        QDir().mkpath(root.filePath(realFolder));
        for (const auto& [name, bytes] : files)
            writeFile(realFolder + u'/' + name, bytes);
        // The link's target is the bare folder name, which the system resolves from the folder
        // holding the link, here root. EXPECT is used because a constructor cannot contain gtest's
        // ASSERT macros.
        if (realFolder != QStringLiteral("Project")) {
            EXPECT_TRUE(QFile::link(realFolder, root.filePath(QStringLiteral("Project"))));
        }
        EXPECT_TRUE(w.documentOperations().openProject(url(QStringLiteral("Project"))));
        // The sessions and the active ID are cleared together, so no ID is left pointing at a
        // session that is gone.
        w.tabs().setSessions({});
        w.tabs().setActiveSessionID(std::nullopt);
    }
    // The workspace outlives the snapshot store, so without this reset it would hold a dangling
    // pointer while it is torn down.
    ~ReplaceFixture() { w.saving().setDocumentSnapshotStore(nullptr); }

    // Sets the query, the options and the replacement that replaceAllInProject() works from, so it
    // has to be called first. Left-out options mean the defaults: a plain search that ignores
    // case.
    void search(const QString& query, const QString& replacement, SearchOptions options = {})
    {
        w.projects().storeProjectSearchQuery(query);
        w.projects().storeProjectSearchOptions(options);
        w.projects().setProjectReplaceText(replacement);
    }

    // Paths made here go through "Project", even when that is a link to another folder. A test
    // that needs the real path builds it with url() instead.
    QUrl file(const QString& name) const { return url(QStringLiteral("Project/") + name); }
    QByteArray bytes(const QString& name) const { return readFile(QStringLiteral("Project/") + name); }
    QUuid open(const QString& name) { return openFile(file(name)); }

    // A save's record is removed by the file layer after the save reports back, so records are read once
    // every write has ended.
    QList<journal::RecordKind> journalRecords()
    {
        finishWrites();
        return SavingFixture::journalRecords();
    }

    // The texts of the version snapshots stored for the file, newest first.
    QStringList snapshotTexts(const QString& name)
    {
        QStringList texts;
        for (const DocumentSnapshot& stored : snapshots.snapshots(file(name)).result()) {
            QFile f(stored.fileURL.toLocalFile());
            // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value
            // and this method returns a list.
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            texts.append(QString::fromUtf8(f.readAll()));
        }
        return texts;
    }

    // Expected messages are built with the workspace's own formatter, so the tests check the key
    // and the arguments rather than a fixed wording.
    QString format(const char* key, const QVariantList& arguments) const
    {
        return w.localization.localizedFormat(QString::fromLatin1(key), arguments);
    }
};

QString text(const char* key)
{
    return localizedString(QString::fromLatin1(key));
}

TEST(ProjectReplace, AnUnsavedTabChangesInPlaceUndoablyWithoutASnapshotWhileClosedFilesAreWritten)
{
    ReplaceFixture f({{QStringLiteral("a.md"), "cat and cat\n"}, {QStringLiteral("b.md"), "one cat\n"}});
    test::EnglishTexts english(f.w.localization);
    const QUuid id = f.open(QStringLiteral("a.md"));
    // The typed text makes the tab differ from its file. The replace then has to work on this
    // text, including the added line, and not on the bytes on disk.
    f.type(id, QStringLiteral("cat and cat\nmore\n"));
    f.search(QStringLiteral("cat"), QStringLiteral("dog"));
    // The answer is the index of the button pressed: 0 is Replace and 1 is Cancel, in the order
    // the confirmation lists them.
    f.w.dialogs.alertAnswers = {0};

    f.w.projects().replaceAllInProject();

    const DocumentSession tab = f.tab(id);
    EXPECT_EQ(tab.text(), QStringLiteral("dog and dog\nmore\n"));
    EXPECT_TRUE(tab.editingState.editingStateRequiresSave());
    EXPECT_EQ(f.bytes(QStringLiteral("a.md")), "cat and cat\n") << "an unsaved tab is not written";
    EXPECT_EQ(f.bytes(QStringLiteral("b.md")), "one dog\n");
    // The arguments are hits, files written and unsaved tabs changed: two hits in a.md's tab plus
    // one in b.md make 3, with one file written and one tab left unsaved.
    EXPECT_EQ(f.w.status().statusMessage(), f.format("status.projectReplaceAppliedWithDirtyTabs", {3, 1, 1}));
    // A snapshot keeps text that a write is about to overwrite. The file a.md is not written, so
    // it gets none, while b.md gets its old line.
    EXPECT_EQ(f.snapshotTexts(QStringLiteral("a.md")), QStringList{});
    EXPECT_EQ(f.snapshotTexts(QStringLiteral("b.md")), QStringList{QStringLiteral("one cat\n")});
    EXPECT_EQ(f.journalRecords(), QList<journal::RecordKind>{});

    // Passing false asks for undo. It has to bring back the typed text, not the older text on
    // disk.
    ASSERT_TRUE(f.w.editing().applyUndoRedo(false));
    EXPECT_EQ(f.tab(id).text(), QStringLiteral("cat and cat\nmore\n")) << "the replace is one undo step";
}

TEST(ProjectReplace, ASavedTabIsWrittenAndEndsSavedWithASnapshotOfItsOldText)
{
    ReplaceFixture f({{QStringLiteral("a.md"), "# cat\r\ncat\r\n"}});
    test::EnglishTexts english(f.w.localization);
    const QUuid id = f.open(QStringLiteral("a.md"));
    f.search(QStringLiteral("cat"), QStringLiteral("dog"));
    f.w.dialogs.alertAnswers = {0};

    f.w.projects().replaceAllInProject();

    const DocumentSession tab = f.tab(id);
    // The tab shows LF line endings although the file has CR LF. The bytes checked below must
    // still have CR LF, so the write cannot simply be the tab's text.
    EXPECT_EQ(tab.text(), QStringLiteral("# dog\ndog\n"));
    EXPECT_FALSE(tab.editingState.editingStateRequiresSave());
    EXPECT_FALSE(tab.editingState.session.pendingSave);
    EXPECT_EQ(f.bytes(QStringLiteral("a.md")), "# dog\r\ndog\r\n");
    // Two hits in one file. With no unsaved tab involved, the shorter message without the third
    // number is used.
    EXPECT_EQ(f.w.status().statusMessage(), f.format("status.projectReplaceApplied", {2, 1}));
    EXPECT_EQ(f.snapshotTexts(QStringLiteral("a.md")), QStringList{QStringLiteral("# cat\ncat\n")});
    EXPECT_EQ(f.journalRecords(), QList<journal::RecordKind>{});
    // Saving does not end the undo history: the replace can still be taken back in the tab after
    // it has reached the disk.
    ASSERT_TRUE(f.w.editing().applyUndoRedo(false));
    EXPECT_EQ(f.tab(id).text(), QStringLiteral("# cat\ncat\n"));
}

TEST(ProjectReplace, ClosedFilesKeepTheirByteOrderMarkAndLineEndingsApartFromTheReplacements)
{
    // Pairs of bytes before and after: CR LF with a byte-order mark, lone CR, a mix of endings,
    // and a file without a hit. The mark stands in a literal of its own because a hex escape takes
    // in every hex digit that follows, so the "ca" of "cat" would be read as part of \xBF.
    const QList<std::pair<QByteArray, QByteArray>> files = {
        {"\xEF\xBB\xBF"
         "cat\r\nbig cat\r\n",
         "\xEF\xBB\xBF"
         "dog\r\nbig dog\r\n"},
        {"cat\rcat\r", "dog\rdog\r"},
        {"\xEF\xBB\xBF"
         "cat\r\nx\ncat\rend",
         "\xEF\xBB\xBF"
         "dog\r\nx\ndog\rend"},
        {"no match\r\n", "no match\r\n"},
    };
    Files project;
    for (qsizetype i = 0; i < files.size(); ++i)
        project.append({QStringLiteral("f%1.md").arg(i), files[i].first});
    ReplaceFixture f(project);
    test::EnglishTexts english(f.w.localization);
    f.search(QStringLiteral("cat"), QStringLiteral("dog"));
    f.w.dialogs.alertAnswers = {0};

    f.w.projects().replaceAllInProject();

    for (qsizetype i = 0; i < files.size(); ++i)
        EXPECT_EQ(f.bytes(project[i].first), files[i].second) << project[i].first.toStdString();
    // The first three files have two hits apiece, which gives 6 hits in 3 files. The fourth has
    // none, so it counts neither as a hit nor as a written file.
    EXPECT_EQ(f.w.status().statusMessage(), f.format("status.projectReplaceApplied", {6, 3}));
    // The snapshot holds the text as a tab shows it: no byte-order mark, LF.
    EXPECT_EQ(f.snapshotTexts(QStringLiteral("f0.md")), QStringList{QStringLiteral("cat\nbig cat\n")});
    // A file without a hit is not written, so there is no old text to keep.
    EXPECT_EQ(f.snapshotTexts(QStringLiteral("f3.md")), QStringList{});
    EXPECT_EQ(f.journalRecords(), QList<journal::RecordKind>{});
    // Closed files are changed on disk without a tab being opened for them.
    EXPECT_TRUE(f.w.tabs().sessions().isEmpty());
}

TEST(ProjectReplace, TheReplacementIsATemplateOnlyForARegularExpressionWithoutWholeWord)
{
    struct Case {
        const char* name;
        QString query;
        QString replacement;
        SearchOptions options;
        QByteArray before;
        QByteArray after;
        int count;
    };
    // The options are given in the order case-sensitive, whole word, regular expression. In the
    // first case the search ignores case, so "Alpha" matches too and its group is "Al", giving
    // "Al!". For x* on "ab" the empty matches lie before a, before b and at the end, so three
    // dashes go in. With whole word on, "alphas" is no hit and "$1!" is inserted as it stands.
    const QList<Case> cases = {
        {"regex: $1 is the first group", "(al)pha", "$1!", {false, false, true}, "alpha Alpha\n", "al! Al!\n", 2},
        {"regex, case-sensitive", "(al)pha", "$1!", {true, false, true}, "alpha Alpha\n", "al! Alpha\n", 1},
        {"regex and whole word: taken literally",
         "(al)pha",
         "$1!",
         {false, true, true},
         "alpha alphas\n",
         "$1! alphas\n",
         1},
        {"plain: taken literally", "alpha", "$1\\", {}, "alpha Alpha\n", "$1\\ $1\\\n", 2},
        {"regex: empty matches count", "x*", "-", {false, false, true}, "ab", "-a-b-", 3},
        {"an empty replacement deletes", "cat", "", {}, "cats and cat\n", "s and \n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplaceFixture f({{QStringLiteral("a.md"), c.before}});
        test::EnglishTexts english(f.w.localization);
        f.search(c.query, c.replacement, c.options);
        f.w.dialogs.alertAnswers = {0};
        f.w.projects().replaceAllInProject();
        EXPECT_EQ(f.bytes(QStringLiteral("a.md")), c.after);
        // The project has a single file and every case changes it, so the second number stays 1
        // while the hits vary.
        EXPECT_EQ(f.w.status().statusMessage(), f.format("status.projectReplaceApplied", {c.count, 1}));
    }
}

TEST(ProjectReplace, TheConfirmationListsTenFilesThenCountsTheRestAndCancellingChangesNothing)
{
    Files project;
    // File number i holds i hits, so the list shows a different count on each line and the total
    // is 1 + 2 + ... + 12 = 78. The numbers are padded to two digits so that order by name is also
    // order by number.
    for (int i = 1; i <= 12; ++i)
        project.append({QStringLiteral("f%1.md").arg(i, 2, 10, QLatin1Char('0')), QByteArray("cat\n").repeated(i)});
    ReplaceFixture f(project);
    test::EnglishTexts english(f.w.localization);
    const QUuid id = f.open(QStringLiteral("f01.md"));
    // The spaces and the newline around the query are dropped before the search: no file contains
    // two spaces before "cat", yet 78 hits are expected.
    f.search(QStringLiteral("  cat\n"), QStringLiteral("dog"));
    // Presses the second button, Cancel.
    f.w.dialogs.alertAnswers = {1};

    f.w.projects().replaceAllInProject();

    ASSERT_EQ(f.w.dialogs.alerts.size(), 1);
    const Dialogs::Alert& alert = f.w.dialogs.alerts.first();
    EXPECT_EQ(alert.style, Dialogs::AlertStyle::warning);
    EXPECT_EQ(alert.message, text("alert.projectReplace.title"));
    EXPECT_EQ(alert.informativeText, f.format("alert.projectReplace.message", {78, 12}));
    EXPECT_EQ(alert.buttons, (QStringList{text("search.replace"), text("command.cancel")}));
    ASSERT_TRUE(alert.accessory);
    QStringList lines;
    for (int i = 1; i <= 10; ++i)
        lines.append(QStringLiteral("\u2022 f%1.md: %2").arg(i, 2, 10, QLatin1Char('0')).arg(i));
    // Ten of the twelve files are listed by name, so the last line counts the remaining 2.
    lines.append(f.format("projectReplace.moreFiles", {2}));
    EXPECT_EQ(alert.accessory->text, lines.join(u'\n'));
    EXPECT_EQ(alert.accessory->size, QSize(420, 150));
    EXPECT_EQ(alert.accessory->pointSize, 12);

    // The project has one open file and eleven closed ones, and cancelling has to leave both kinds
    // as they were.
    for (int i = 1; i <= 12; ++i)
        EXPECT_EQ(f.bytes(QStringLiteral("f%1.md").arg(i, 2, 10, QLatin1Char('0'))), QByteArray("cat\n").repeated(i));
    EXPECT_EQ(f.tab(id).text(), QStringLiteral("cat\n"));
    EXPECT_EQ(f.journalRecords(), QList<journal::RecordKind>{});
}

TEST(ProjectReplace, AClosedFileChangedWhileTheAlertIsUpStopsTheReplaceBeforeAnyChange)
{
    ReplaceFixture f({{QStringLiteral("a.md"), "cat\n"}, {QStringLiteral("b.md"), "cat\n"}});
    test::EnglishTexts english(f.w.localization);
    const QUuid id = f.open(QStringLiteral("a.md"));
    f.search(QStringLiteral("cat"), QStringLiteral("dog"));
    f.w.dialogs.alertAnswers = {0};
    // The callback runs after the hits have been counted for the alert and before the answer is
    // acted on, which is the gap in which another program could change a file.
    f.w.dialogs.whileAlertShows = [&](const Dialogs::Alert&) {
        f.writeFile(QStringLiteral("Project/b.md"), "cat, edited elsewhere\n");
    };

    f.w.projects().replaceAllInProject();

    EXPECT_EQ(f.w.status().statusMessage(), text("editor.content.changedDuringAction"));
    EXPECT_EQ(f.tab(id).text(), QStringLiteral("cat\n"));
    // The changed file is b.md, yet a.md has to stay as it was too. The files are therefore
    // compared with what was planned before the first one is written, not one by one along the
    // way.
    EXPECT_EQ(f.bytes(QStringLiteral("a.md")), "cat\n");
    EXPECT_EQ(f.bytes(QStringLiteral("b.md")), "cat, edited elsewhere\n");
    // Not even a snapshot is stored, so the comparison also comes before the old texts are kept.
    EXPECT_EQ(f.snapshotTexts(QStringLiteral("a.md")), QStringList{});
    EXPECT_EQ(f.snapshotTexts(QStringLiteral("b.md")), QStringList{});
    EXPECT_EQ(f.journalRecords(), QList<journal::RecordKind>{});
}

TEST(ProjectReplace, AnotherTabMadeActiveWhileTheAlertIsUpCancelsTheReplace)
{
    ReplaceFixture f({{QStringLiteral("a.md"), "cat\n"}, {QStringLiteral("b.md"), "cat\n"}});
    test::EnglishTexts english(f.w.localization);
    const QUuid a = f.open(QStringLiteral("a.md"));
    f.open(QStringLiteral("b.md"));
    f.search(QStringLiteral("cat"), QStringLiteral("dog"));
    f.w.dialogs.alertAnswers = {0};
    // Neither text nor file changes here. The switch from b.md to a.md as the active tab is enough
    // to cancel the replace.
    f.w.dialogs.whileAlertShows = [&](const Dialogs::Alert&) { f.w.tabs().setActiveSessionID(a); };

    f.w.projects().replaceAllInProject();

    EXPECT_EQ(f.w.status().statusMessage(), text("editor.content.changedDuringAction"));
    EXPECT_EQ(f.bytes(QStringLiteral("a.md")), "cat\n");
    EXPECT_EQ(f.bytes(QStringLiteral("b.md")), "cat\n");
}

// Takes from this thread the superuser's power to write where a folder's permissions say no, so that a
// read-only folder refuses a write for real; given back when the value goes.
class PermissionsHoldForTheSuperuser final {
public:
    // For an ordinary user the permissions already hold, so nothing is changed and m_lowered stays
    // false. Otherwise the current capabilities are saved first, since the destructor restores
    // exactly those.
    PermissionsHoldForTheSuperuser()
    {
        if (::geteuid() != 0)
            return;
        ::syscall(SYS_capget, &m_header, m_saved);
        // A changed copy is passed to the kernel and m_saved stays untouched. Only the effective
        // set is lowered; the permitted set keeps the three capabilities, and without that the
        // destructor could not raise them again.
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        // The three capabilities have the numbers 1, 2 and 3, so their bits lie in the first of
        // the two 32-bit words and the mask clears binary 1110. The second word stays as it was
        // read.
        lowered[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH) | (1U << CAP_FOWNER));
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~PermissionsHoldForTheSuperuser()
    {
        // Restores only if the lowering succeeded; otherwise there is nothing to give back, and
        // for an ordinary user m_saved was never filled in.
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    // Not copyable, because a copy would restore the capabilities a second time, perhaps while the
    // first value still needs them lowered.
    PermissionsHoldForTheSuperuser(const PermissionsHoldForTheSuperuser&) = delete;
    PermissionsHoldForTheSuperuser& operator=(const PermissionsHoldForTheSuperuser&) = delete;

private:
    // A process ID of 0 means the calling thread, so the value has to be created and destroyed on
    // the same thread.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface splits the 64 capability bits over two structures, so the kernel
    // reads and writes an array of two.
    __user_cap_data_struct m_saved[2]{};
    bool m_lowered = false;
};

TEST(ProjectReplace, AFailingWriteStopsTheReplaceKeepsEarlierItemsAndKeepsNoRecordOfTheRefusedWrite)
{
    // Each file has a folder of its own, so one folder can be made read-only without affecting the
    // others, and the numbers put the refused file in the middle.
    ReplaceFixture f({{QStringLiteral("1/a.md"), "cat\n"},
                      {QStringLiteral("2/b.md"), "cat\r\n"},
                      {QStringLiteral("3/c.md"), "cat\n"}});
    test::EnglishTexts english(f.w.localization);
    f.search(QStringLiteral("cat"), QStringLiteral("dog"));
    f.w.dialogs.alertAnswers = {0};
    const QByteArray readOnly = QFile::encodeName(f.root.filePath(QStringLiteral("Project/2")));
    // Mode 0555 still lets the folder be listed and its files read, so the plan and the
    // confirmation succeed. What it forbids is creating or renaming entries in the folder, so the
    // failure comes at the write.
    ASSERT_EQ(::chmod(readOnly.constData(), 0555), 0);
    {
        // The inner scope keeps the rights lowered for the replace alone; they are back before the
        // folder's mode is reset and the results are read.
        const PermissionsHoldForTheSuperuser permissions;
        f.w.projects().replaceAllInProject();
    }
    ::chmod(readOnly.constData(), 0755);

    // What was written before the failure stays written: the replace is not rolled back as a
    // whole.
    EXPECT_EQ(f.bytes(QStringLiteral("1/a.md")), "dog\n");
    EXPECT_EQ(f.bytes(QStringLiteral("2/b.md")), "cat\r\n");
    EXPECT_EQ(f.bytes(QStringLiteral("3/c.md")), "cat\n") << "the replace stops at the failure";
    EXPECT_EQ(f.w.status().statusMessage(),
              f.format("status.projectReplaceFailed",
                       {f.format("projectReplace.fileFailure",
                                 {QStringLiteral("2/b.md"), text("file.save.accessDeniedMac")})}));
    // The refused write changed nothing, so nothing of it is kept for recovery.
    EXPECT_FALSE(f.w.status().fileRecoveryNotice());
    EXPECT_TRUE(f.journalRecords().isEmpty());
    // Each old text was kept before its write was tried.
    EXPECT_EQ(f.snapshotTexts(QStringLiteral("1/a.md")), QStringList{QStringLiteral("cat\n")});
    EXPECT_EQ(f.snapshotTexts(QStringLiteral("2/b.md")), QStringList{QStringLiteral("cat\n")});
    // The replace ends at 2/b.md, so 3/c.md is not reached and has no snapshot. Snapshots are
    // therefore taken file by file, just before each write, and not for the whole project at the
    // start.
    EXPECT_EQ(f.snapshotTexts(QStringLiteral("3/c.md")), QStringList{});
}

TEST(ProjectReplace, TheEntryReportsAQueryOfSpacesNoHitAndAPlanThatCannotBeMade)
{
    struct Case {
        const char* name;
        QString query;
        QString replacement;
        SearchOptions options;
        // Adds a file to the project (whose other file is a.md, "cat\n").
        std::function<void(ReplaceFixture&)> addFile;
        // A function rather than a string, because the expected text needs the fixture's
        // localization and folder, which do not exist until the loop builds them.
        std::function<QString(ReplaceFixture&)> status;
    };
    const auto failed = [](ReplaceFixture& f, const QString& description) {
        return f.format("status.projectReplaceFailed", {description});
    };
    const SearchOptions regex{false, false, true};
    // An empty addFile means the project holds a.md alone. The pattern (a+)+$ can split a run of
    // 40 a's in exponentially many ways before it fails at the b, so it runs into the limit and is
    // reported like an invalid pattern. The template $2 fails because the pattern has a single
    // group.
    const QList<Case> cases = {
        {"a query of spaces and newlines",
         QStringLiteral(" \n\t "),
         QStringLiteral("dog"),
         {},
         {},
         [](ReplaceFixture&) { return text("status.projectReplaceMissingQuery"); }},
        {"no hit",
         QStringLiteral("zebra"),
         QStringLiteral("dog"),
         {},
         {},
         [](ReplaceFixture&) { return text("projectSearch.noResults"); }},
        {"an invalid pattern",
         QStringLiteral("(cat"),
         QStringLiteral("dog"),
         regex,
         {},
         [&](ReplaceFixture& f) { return failed(f, text("search.invalidRegex")); }},
        {"a pattern stopped by the time limit", QStringLiteral("(a+)+$"), QStringLiteral("dog"), regex,
         [](ReplaceFixture& f) { f.writeFile(QStringLiteral("Project/long.md"), QByteArray(40, 'a') + "b\n"); },
         [&](ReplaceFixture& f) { return failed(f, text("search.invalidRegex")); }},
        {"a template naming a missing group",
         QStringLiteral("(cat)"),
         QStringLiteral("$2"),
         regex,
         {},
         [&](ReplaceFixture& f) { return failed(f, text("search.invalidReplacementTemplate")); }},
        {"a file that is not UTF-8",
         QStringLiteral("cat"),
         QStringLiteral("dog"),
         {},
         [](ReplaceFixture& f) { f.writeFile(QStringLiteral("Project/latin.md"), "cat caf\xE9\n"); },
         [&](ReplaceFixture& f) {
             // In UTF-8 the byte E9 opens a three-byte sequence, but a newline follows it, so the
             // file cannot be decoded. The hit in a.md must not be replaced either, as the whole
             // plan is given up.
             const MarkdownFileStoreError error(MarkdownFileStoreError::Case::invalidUTF8);
             return failed(
                 f, f.format("projectReplace.fileFailure",
                             {QStringLiteral("latin.md"), fileRecoveryErrorMessage(std::make_exception_ptr(error),
                                                                                   std::nullopt, f.w.localization)}));
         }},
        {"a FIFO named x.md",
         QStringLiteral("cat"),
         QStringLiteral("dog"),
         {},
         [](ReplaceFixture& f) {
             const QByteArray path = QFile::encodeName(f.root.filePath(QStringLiteral("Project/x.md")));
             // Opening a FIFO for reading normally waits until someone writes to it, so the kind
             // of file has to be checked before the contents are read, or the replace would hang.
             ASSERT_EQ(::mkfifo(path.constData(), 0644), 0);
         },
         [&](ReplaceFixture& f) {
             const FileSystemError error =
                 FileSystemError::notARegularFile(f.root.filePath(QStringLiteral("Project/x.md")));
             return failed(
                 f, f.format("projectReplace.fileFailure",
                             {QStringLiteral("x.md"), fileRecoveryErrorMessage(std::make_exception_ptr(error),
                                                                               std::nullopt, f.w.localization)}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplaceFixture f({{QStringLiteral("a.md"), "cat\n"}});
        // Calling an empty std::function throws, so the cases without an extra file skip the call.
        // The tree was read when the fixture opened the project and has to be loaded again to list
        // the new file.
        if (c.addFile) {
            c.addFile(f);
            f.w.projects().loadProjectTree();
        }
        test::EnglishTexts english(f.w.localization);
        f.search(c.query, c.replacement, c.options);
        // Replace is queued although no alert is expected. If one did appear, the replace would go
        // ahead and the check of a.md's bytes could fail as well.
        f.w.dialogs.alertAnswers = {0};

        f.w.projects().replaceAllInProject();

        EXPECT_EQ(f.w.status().statusMessage(), c.status(f));
        EXPECT_TRUE(f.w.dialogs.alerts.isEmpty());
        EXPECT_EQ(f.bytes(QStringLiteral("a.md")), "cat\n");
    }
}

TEST(ProjectReplace, ALinkedFileLeadingOutOfTheProjectIsNeverWrittenAndALinkInsideIsItsFileOnce)
{
    ReplaceFixture f({{QStringLiteral("a.md"), "cat\n"}, {QStringLiteral(".drafts/deep.md"), "cat\n"}});
    test::EnglishTexts english(f.w.localization);
    f.writeFile(QStringLiteral("Outside/secret.md"), "cat\n");
    // Link targets are resolved from the folder the link lies in, so ../Outside leads from Project
    // to its sibling folder. The three links stand for a file outside the project, a second name
    // for a listed file, and a file that lies in a dot folder.
    ASSERT_TRUE(QFile::link(QStringLiteral("../Outside/secret.md"), f.file(QStringLiteral("link.md")).toLocalFile()));
    ASSERT_TRUE(QFile::link(QStringLiteral("a.md"), f.file(QStringLiteral("twin.md")).toLocalFile()));
    ASSERT_TRUE(QFile::link(QStringLiteral(".drafts/deep.md"), f.file(QStringLiteral("deep.md")).toLocalFile()));
    f.w.projects().loadProjectTree();
    f.search(QStringLiteral("cat"), QStringLiteral("dog"));
    f.w.dialogs.alertAnswers = {0};

    f.w.projects().replaceAllInProject();

    ASSERT_EQ(f.w.dialogs.alerts.size(), 1);
    ASSERT_TRUE(f.w.dialogs.alerts.first().accessory);
    // Three things show in this list: link.md is missing, twin.md is not counted beside a.md
    // because both are one file, and the file in .drafts appears under the name of the link that
    // leads to it.
    EXPECT_EQ(f.w.dialogs.alerts.first().accessory->text, QStringLiteral("\u2022 a.md: 1\n\u2022 deep.md: 1"));
    EXPECT_EQ(f.readFile(QStringLiteral("Outside/secret.md")), "cat\n");
    EXPECT_EQ(f.bytes(QStringLiteral("a.md")), "dog\n");
    EXPECT_EQ(f.bytes(QStringLiteral(".drafts/deep.md")), "dog\n");
    // Replacing a link with a new regular file would leave the right bytes under the name but cut
    // its tie to the target, so the links themselves are checked too.
    EXPECT_TRUE(QFileInfo(f.file(QStringLiteral("twin.md")).toLocalFile()).isSymLink());
    EXPECT_TRUE(QFileInfo(f.file(QStringLiteral("deep.md")).toLocalFile()).isSymLink()) << "written through the link";
    EXPECT_EQ(f.w.status().statusMessage(), f.format("status.projectReplaceApplied", {2, 2}));
}

TEST(ProjectReplace, AFileTurnedIntoALinkOutOfTheProjectWhileTheAlertIsUpIsNotWritten)
{
    ReplaceFixture f({{QStringLiteral("a.md"), "cat\n"}});
    test::EnglishTexts english(f.w.localization);
    f.writeFile(QStringLiteral("Outside/secret.md"), "cat\n");
    f.search(QStringLiteral("cat"), QStringLiteral("dog"));
    f.w.dialogs.alertAnswers = {0};
    // The file behind the new link has the same bytes as the old a.md. Comparing contents would
    // notice nothing, so the replace has to check again where the path leads before it writes.
    f.w.dialogs.whileAlertShows = [&](const Dialogs::Alert&) {
        ASSERT_TRUE(QFile::remove(f.file(QStringLiteral("a.md")).toLocalFile()));
        ASSERT_TRUE(QFile::link(QStringLiteral("../Outside/secret.md"), f.file(QStringLiteral("a.md")).toLocalFile()));
    };

    f.w.projects().replaceAllInProject();

    EXPECT_EQ(f.w.status().statusMessage(), text("editor.content.changedDuringAction"));
    EXPECT_EQ(f.readFile(QStringLiteral("Outside/secret.md")), "cat\n");
}

TEST(ProjectReplace, TheTabOfAFileIsFoundByTheFileWhenTheProjectIsOpenedThroughALinkedFolder)
{
    ReplaceFixture f({{QStringLiteral("a.md"), "cat\n"}, {QStringLiteral("b.md"), "cat\r\nb\r\n"}},
                     QStringLiteral("Real"));
    test::EnglishTexts english(f.w.localization);
    // Both tabs are opened by their real paths while the project lists the files under "Project".
    // Comparing paths as text would find no tab and treat the files as closed.
    const QUuid unsaved = f.openFile(f.url(QStringLiteral("Real/a.md")));
    f.type(unsaved, QStringLiteral("cat typed\n"));
    const QUuid saved = f.openFile(f.url(QStringLiteral("Real/b.md")));
    f.search(QStringLiteral("cat"), QStringLiteral("dog"));
    f.w.dialogs.alertAnswers = {0};

    f.w.projects().replaceAllInProject();

    EXPECT_EQ(f.tab(unsaved).text(), QStringLiteral("dog typed\n"));
    EXPECT_EQ(f.readFile(QStringLiteral("Real/a.md")), "cat\n") << "nothing is written behind the unsaved tab";
    EXPECT_EQ(f.tab(saved).text(), QStringLiteral("dog\nb\n"));
    EXPECT_FALSE(f.tab(saved).editingState.editingStateRequiresSave());
    EXPECT_EQ(f.readFile(QStringLiteral("Real/b.md")), "dog\r\nb\r\n");
    // One hit in the unsaved tab and one in b.md make 2, with one file written and one unsaved tab
    // changed.
    EXPECT_EQ(f.w.status().statusMessage(), f.format("status.projectReplaceAppliedWithDirtyTabs", {2, 1, 1}));
    // Records of the writes are removed by the file layer after the writes report back.
    f.finishWrites();
    EXPECT_EQ(f.journalRecords(), QList<journal::RecordKind>{});

    // Opening the file through the project's path shows its tab rather than a second one.
    ASSERT_TRUE(f.w.documentOperations().openDocument(f.file(QStringLiteral("a.md"))));
    // Still the two tabs from above: a.md opened through the link is recognized as the file
    // already open, and its tab becomes the active one.
    EXPECT_EQ(f.w.tabs().sessions().size(), 2);
    EXPECT_EQ(f.w.tabs().activeSessionID(), unsaved);
}

TEST(ProjectReplace, AnOpenSavedTabChangesOnlyAtTheMatchesKeepingEveryOtherByteAndUndoesInOneStep)
{
    struct Case {
        QByteArray before;
        QString query;
        QString replacement;
        QByteArray after;
        // Most cases have two hits, so the count is given just where it differs.
        int count = 2;
    };
    // The line endings are mixed within each file, so writing the tab's text back with one kind of
    // ending would change bytes outside the hits. The last case puts 120,000 bytes of CR LF lines
    // between its two hits, and those have to come through unchanged as well.
    const QList<Case> cases = {
        {"cat\r\nx\ny\r\ncat\n", QStringLiteral("cat"), QStringLiteral("dog"), "dog\r\nx\ny\r\ndog\n"},
        {"the needle\na\r\nb needle\nc\rneedle d\n", QStringLiteral("needle"), QStringLiteral("pin"),
         "the pin\na\r\nb pin\nc\rpin d\n", 3},
        {"\xEF\xBB\xBF"
         "cat\rx\r\ny\ncat\r",
         QStringLiteral("cat"), QStringLiteral("lion"),
         "\xEF\xBB\xBF"
         "lion\rx\r\ny\nlion\r"},
        {"a cat\n" + QByteArray("x\r\n").repeated(40000) + "cat\rz\n", QStringLiteral("cat"), QStringLiteral("dog"),
         "a dog\n" + QByteArray("x\r\n").repeated(40000) + "dog\rz\n"},
    };
    for (const Case& c : cases) {
        // The trace is cut to 40 bytes because the last case would otherwise print its whole file.
        SCOPED_TRACE(c.after.left(40).toStdString());
        ReplaceFixture f({{QStringLiteral("a.md"), c.before}});
        test::EnglishTexts english(f.w.localization);
        const QUuid id = f.open(QStringLiteral("a.md"));
        const QString textBefore = f.tab(id).text();
        f.search(c.query, c.replacement);
        f.w.dialogs.alertAnswers = {0};

        f.w.projects().replaceAllInProject();

        EXPECT_EQ(f.bytes(QStringLiteral("a.md")), c.after);
        // Works out the tab's text from the expected bytes: the byte-order mark is dropped and the
        // endings become LF. CR LF has to be replaced before the lone CR, or each CR LF would turn
        // into two line breaks.
        EXPECT_EQ(f.tab(id).text(), QString::fromUtf8(c.after)
                                        .remove(QChar(0xFEFF))
                                        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                        .replace(u'\r', u'\n'));
        EXPECT_FALSE(f.tab(id).editingState.editingStateRequiresSave());
        EXPECT_EQ(f.w.status().statusMessage(), f.format("status.projectReplaceApplied", {int(c.count), 1}));
        ASSERT_TRUE(f.w.editing().applyUndoRedo(false));
        EXPECT_EQ(f.tab(id).text(), textBefore) << "the replace is one undo step";
        // Undo has to restore the buffer's raw bytes too, with the mark and the mixed endings. The
        // text compared above shows every ending as LF and could not reveal a lost CR.
        EXPECT_EQ(f.tab(id).editingState.session.buffer.snapshot().snapshotRawData(), c.before);
    }
}

TEST(ProjectReplace, EveryFileThatCannotBeReadIsNamedByItsPathInTheProjectAndNothingIsWritten)
{
    ReplaceFixture f({{QStringLiteral("a.md"), "cat\n"},
                      {QStringLiteral("notes/latin.md"), "cat caf\xE9\n"},
                      {QStringLiteral("gone.md"), "cat\n"}});
    // The tree is deliberately not loaded again after the removal below, so it still lists gone.md
    // and the replace finds out when it tries to read the file.
    test::EnglishTexts english(f.w.localization);
    // Deleted after the tree was read, as a file deleted since the search.
    ASSERT_TRUE(QFile::remove(f.file(QStringLiteral("gone.md")).toLocalFile()));
    f.search(QStringLiteral("cat"), QStringLiteral("dog"));
    f.w.dialogs.alertAnswers = {0};

    f.w.projects().replaceAllInProject();

    // Builds the expected text for one file from its path in the project and the error that
    // reading it should raise.
    const auto described = [&](const QString& path, const std::exception_ptr& error) {
        return f.format("projectReplace.fileFailure",
                        {path, fileRecoveryErrorMessage(error, std::nullopt, f.w.localization)});
    };
    const QString latin =
        described(QStringLiteral("notes/latin.md"),
                  std::make_exception_ptr(MarkdownFileStoreError(MarkdownFileStoreError::Case::invalidUTF8)));
    const QString gone =
        described(QStringLiteral("gone.md"),
                  std::make_exception_ptr(FileSystemError(ENOENT, f.file(QStringLiteral("gone.md")).toLocalFile())));
    // Reading goes on after the first failure, so both files are named in one message, joined by a
    // space. The file in the notes folder comes before gone.md at the top level.
    EXPECT_EQ(f.w.status().statusMessage(), f.format("status.projectReplaceFailed", {latin + u' ' + gone}));
    // The expected message comes from the same formatter, so the comparison above would still pass
    // if the paths were lost on both sides. These two checks look for the paths themselves.
    EXPECT_TRUE(f.w.status().statusMessage().contains(QStringLiteral("notes/latin.md")));
    EXPECT_TRUE(f.w.status().statusMessage().contains(QStringLiteral("gone.md")));
    // The failures are reported in place of the confirmation, so the user is not asked about a
    // replace that cannot cover the whole project.
    EXPECT_TRUE(f.w.dialogs.alerts.isEmpty());
    EXPECT_EQ(f.bytes(QStringLiteral("a.md")), "cat\n");
}

} // namespace
} // namespace lumaroo
