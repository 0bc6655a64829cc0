/*
 * Runs the command that asks the user to pick a tab's file again when the tab's state on disk is
 * in doubt, and checks what each outcome leaves behind. ReauthorizationFixture puts one tab in
 * that state, queues the panel's answer and runs the command. The tests then read the status
 * message, the tab's needsDiskReconciliation flag and whether a request is still running. One test
 * calls the two halves of the command itself, so that the tab can change between them.
 */
#include "document/session/MarkdownFileURL.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/SavingFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace lumaroo {
namespace {

using test::SavingFixture;

// Looks the message up in the language in force, so tests that compare with it create an
// EnglishTexts first.
QString text(const char* key)
{
    return localizedString(QString::fromLatin1(key));
}

// One tab of folder/notes.md whose state was left in doubt, with unsaved text.
struct ReauthorizationFixture : SavingFixture {
    QUuid id;

    ReauthorizationFixture()
    {
        w.history().setIsRestoringPersistentHistory(false); // the launch has finished
        id = openFile(writeFile("folder/notes.md", "# Notes\n"));
        type(id, "# Notes\n\nunsaved\n");
        // This list is a copy: the flag set in it reaches the tab only through setSessions.
        QList<DocumentSession> sessions = w.tabs().sessions();
        sessions.first().editingState.session.needsDiskReconciliation = true;
        w.tabs().setSessions(sessions);
    }

    // Runs the command with the file the user picks (none: the panel is cancelled).
    void reauthorizeWith(const std::optional<QString>& picked)
    {
        // The answer has to be queued before the command runs, since the panel is answered within
        // that call. An empty list stands for cancelling.
        w.dialogs.fileAnswers.push_back(picked ? QList<QUrl>{url(*picked)} : QList<QUrl>{});
        // A known message, so that a test can tell a command that said nothing from one that
        // reported a result.
        w.status().setStatusMessage(QStringLiteral("before"));
        w.fileOperations().reauthorizeFileAccessCommand();
    }

    // Looks the tab up anew on each call, so it shows the flag as the command left it.
    bool needsReconciliation() { return tab(id).editingState.session.needsDiskReconciliation; }
};

TEST(FileReauthorization, OnlyTheSameFileUnderTheSamePathWithTheSameBytesIsAccepted)
{
    struct Case {
        const char* name;
        // Runs once the tab is open, so it changes the disk behind the tab's back.
        std::function<void(ReauthorizationFixture&)> arrange;
        std::optional<QString> picked;
        // No value keeps the fixture's own rule; true or false replaces it for every folder.
        std::optional<bool> ignoresCase;
        const char* status;
    };
    // Each row isolates one reason to refuse. The other file holds the very bytes the tab was
    // opened from, so equal contents are not enough. The last two rows make the same hard link and
    // differ only in ignoresCase, which turns the result from unsupportedAlias to differentFile.
    const QList<Case> cases{
        {"another file", [](auto& f) { f.writeFile("folder/other.md", "# Notes\n"); }, "folder/other.md", std::nullopt,
         "file.access.reauthorize.differentFile"},
        {"a linked folder", [](auto& f) { QFile::link(f.root.filePath("folder"), f.root.filePath("linked")); },
         "linked/notes.md", std::nullopt, "file.access.reauthorize.unsupportedAlias"},
        {"a link with another name", [](auto& f) { QFile::link("notes.md", f.root.filePath("folder/alias.md")); },
         "folder/alias.md", std::nullopt, "file.access.reauthorize.differentFile"},
        {"changed bytes", [](auto& f) { f.writeFile("folder/notes.md", "# Changed\n"); }, "folder/notes.md",
         std::nullopt, "file.save.conflict"},
        // The same file under a name in other letters: on a volume that ignores case it passes the
        // identity check and fails on the path; elsewhere it is another file.
        {"other letter case, case-insensitive",
         [](auto& f) {
             ::link(QFile::encodeName(f.root.filePath("folder/notes.md")).constData(),
                    QFile::encodeName(f.root.filePath("folder/NOTES.md")).constData());
         },
         "folder/NOTES.md", true, "file.access.reauthorize.unsupportedAlias"},
        {"other letter case, case-sensitive",
         [](auto& f) {
             ::link(QFile::encodeName(f.root.filePath("folder/notes.md")).constData(),
                    QFile::encodeName(f.root.filePath("folder/NOTES.md")).constData());
         },
         "folder/NOTES.md", false, "file.access.reauthorize.differentFile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row keeps the links and files of one from reaching the next.
        ReauthorizationFixture f;
        test::EnglishTexts english(f.w.localization);
        c.arrange(f);
        if (c.ignoresCase)
            f.w.fileOperations().setFolderIgnoresLetterCase(
                [ignores = *c.ignoresCase](const QUrl&) { return ignores; });
        f.reauthorizeWith(c.picked);
        EXPECT_EQ(f.w.status().statusMessage(), text(c.status));
        // A refusal must leave the doubt in place and the unsaved text untouched, but end the
        // request, or the command could not be run again.
        EXPECT_TRUE(f.needsReconciliation());
        EXPECT_FALSE(f.w.fileOperations().isReauthorizingFile());
        EXPECT_TRUE(f.w.fileOperations().canReauthorizeFileAccess()) << "the command is available again";
        EXPECT_EQ(f.tab(f.id).text(), "# Notes\n\nunsaved\n");
    }
}

TEST(FileReauthorization, CancellingEndsItQuietly)
{
    ReauthorizationFixture f;
    f.reauthorizeWith(std::nullopt);
    // Still the message set before the command ran: cancelling reports nothing.
    EXPECT_EQ(f.w.status().statusMessage(), "before");
    EXPECT_FALSE(f.w.fileOperations().isReauthorizingFile());
    EXPECT_FALSE(f.w.fileOperations().fileReauthorizationRequestID());
    // The panel opened once, pointed at the tab's own file by folder and name.
    ASSERT_EQ(f.w.dialogs.fileChoices.size(), 1);
    EXPECT_EQ(f.w.dialogs.fileChoices.first().proposedName, "notes.md");
    EXPECT_EQ(f.w.dialogs.fileChoices.first().startingFolder, QUrl::fromLocalFile(f.root.filePath("folder")));
}

TEST(FileReauthorization, ATabThatChangedWhileThePanelWasUpIsLeftAlone)
{
    ReauthorizationFixture f;
    test::EnglishTexts english(f.w.localization);
    // Makes the request without a panel, leaving room to type before the answer arrives.
    const WorkspaceFileOperations::FileReauthorizationRequest request =
        f.w.fileOperations().makeFileReauthorizationRequest();
    EXPECT_FALSE(f.w.fileOperations().canReauthorizeFileAccess()) << "one request at a time";
    f.type(f.id, "# Notes\n\nmore\n");
    // The right file with unchanged bytes is picked, so only the typing since the request can
    // cause the refusal.
    f.w.fileOperations().finishFileReauthorizationPanel(f.url("folder/notes.md"), request);
    EXPECT_EQ(f.w.status().statusMessage(), text("editor.content.changedDuringAction"));
    EXPECT_TRUE(f.needsReconciliation());
    EXPECT_FALSE(f.w.fileOperations().isReauthorizingFile());
}

TEST(FileReauthorization, SuccessReconcilesTheTabAndTheNextSaveWorks)
{
    ReauthorizationFixture f;
    test::EnglishTexts english(f.w.localization);
    // Read before the command, because success must raise the revision by exactly one.
    const quint64 imageRevision = f.w.assets().imageResourceRevision();
    f.reauthorizeWith(QStringLiteral("folder/notes.md"));
    EXPECT_EQ(f.w.status().statusMessage(), text("file.access.reauthorize.success"));
    EXPECT_FALSE(f.needsReconciliation());
    EXPECT_FALSE(f.w.fileOperations().isReauthorizingFile());
    EXPECT_EQ(f.w.assets().imageResourceRevision(), imageRevision + 1);
    const DocumentSession tab = f.tab(f.id);
    EXPECT_EQ(tab.text(), "# Notes\n\nunsaved\n") << "the unsaved text stays";
    EXPECT_EQ(tab.fileBookmarkURL, standardizedFileURL(f.url("folder/notes.md")));
    EXPECT_TRUE(tab.fileBookmarkData);

    // The save shows that the tab is usable again; finishWrites has to come before the file and
    // the journal are read.
    f.w.documentSaves().saveCommand();
    f.finishWrites();
    EXPECT_EQ(f.readFile("folder/notes.md"), "# Notes\n\nunsaved\n");
    EXPECT_TRUE(f.journalRecords().isEmpty());
}

// Uses the plain SavingFixture, whose tab is opened normally and never marked as in doubt.
TEST(FileReauthorization, WithoutATabInDoubtNoPanelIsShown)
{
    SavingFixture f;
    test::EnglishTexts english(f.w.localization);
    // ReauthorizationFixture does this in its constructor; here the test has to do it itself.
    f.w.history().setIsRestoringPersistentHistory(false);
    f.openFile(f.writeFile("notes.md", "# Notes\n"));
    f.w.fileOperations().reauthorizeFileAccessCommand();
    EXPECT_EQ(f.w.status().statusMessage(), text("file.access.reauthorize.unavailable"));
    // No answer was queued, and the empty list of choices proves that the command stopped before
    // asking for a file.
    EXPECT_TRUE(f.w.dialogs.fileChoices.isEmpty());
    EXPECT_FALSE(f.w.fileOperations().isReauthorizingFile());
}

} // namespace
} // namespace lumaroo
