// The external-change checks on their own, over a context and components of the test's making rather than a
// whole workspace: a changed file under unsaved work raises the prompt in one announcement and keeps its token
// while the change stays the same, and no read starts while anything that must not be interrupted runs.

#include "workspace/files/WorkspaceExternalChanges.h"
#include "persistence/files/MarkdownFileStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/FileAccessServices.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/PreservedCopies.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspacePreservedCopies.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/LowerComponents.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceChangeScope.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {
namespace {

// A context over a change scope that writes down, by group name, what it delivers, in the order delivered;
// one file on disk and one tab over it holding typing the workspace has not confirmed yet.
class WorkspaceExternalChangesOverAContext : public ::testing::Test, protected test::LowerComponents {
protected:
    // The file is written before the snapshot is taken, so the tab's text and its idea of the disk
    // both start as "line\n". That known starting point is what the first test later writes back
    // to make the change disappear.
    WorkspaceExternalChangesOverAContext()
    {
        write("line\n");
        DocumentSession tab =
            DocumentSession::initLoadedFile(MarkdownFileStore().readFileSnapshot(file), std::nullopt, std::nullopt, {});
        // The text still equals the file, so this flag alone makes the tab count as holding
        // unsaved work. Without it a changed file would meet a tab with nothing to lose.
        tab.hasPendingEditorInput = true;
        id = tab.id;
        tabs.storeSessions({tab});
        tabs.storeActiveSessionID(id);
        // As once the launch has restored the persisted history.
        history.setIsRestoringPersistentHistory(false);
        // Whatever the setup itself announced is dropped here, so a test that looks at the list
        // sees only deliveries caused by its own steps.
        delivered.clear();
    }
    // The body of a destructor runs while the members still exist, so reads under way end and
    // their answers are handed over before the components they refer to go away.
    ~WorkspaceExternalChangesOverAContext() override { drain(); }

    QTemporaryDir root;
    // Built from root, so it has to stay declared after it: members are initialised in the order
    // of their declaration.
    const QUrl file = QUrl::fromLocalFile(root.filePath(QStringLiteral("doc.md")));
    QUuid id;
    bool blockingPresentation = false;

    WorkspacePreservedCopies preservedCopies;
    // The reader below is given the address of this object, so it is declared first and outlives
    // the reader.
    QObject answers;
    MarkdownFileIO io{&answers};
    WorkspaceFileOperations fileOperations{context, {saving, history}, {}, announcer(QStringLiteral("fileOperations"))};
    // The answers given here never stand in the way of a check except through
    // blockingPresentation, which is read anew at each call and so can be switched in the middle
    // of a test. Replaced sessions go straight to the tabs, while the steps after a load or a save
    // do nothing.
    WorkspaceExternalChanges changes{
        context,
        io,
        {history, fileOperations, saving, preservedCopies},
        {
            .confirmEditorContent = [](QUuid) { return true; },
            .hasBlockingPresentation = [this] { return blockingPresentation; },
            .openSessionFileAccess = [](const DocumentSession&,
                                        const std::optional<QUrl>&) { return std::function<void()>([] {}); },
            .settleEditorRoutesForReplacement = [](QUuid) { return true; },
            .setSessions = [this](QList<DocumentSession> sessions) { tabs.storeSessions(std::move(sessions)); },
            .replaceEditorContent = [](QUuid, const QString&, const QString&, DocumentTextRange) {},
            .clearAutoSaveFailure = [](QUuid) {},
            .scheduleAutoSave = [] {},
            .refreshAfterLoad = [] {},
            .journalAndStartSave = [](QUuid, const QUrl&) { return MarkdownSaveRequest{}; },
        },
        announcer(QStringLiteral("status"))};

    void write(const QByteArray& bytes) const
    {
        // The file object closes when the function returns, so the bytes are on disk before a
        // caller starts a check. A failed assertion leaves only this function, not the test that
        // called it.
        QFile out(file.toLocalFile());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }

    // Lets the background reads end and hands their answers back.
    void drain()
    {
        // Waiting comes first because an answer can be delivered only once its read has ended. An
        // answer may in turn start further work, so the pair is repeated, which covers a chain of
        // three reads.
        for (int round = 0; round < 3; ++round) {
            io.scheduler().waitForIdle();
            QCoreApplication::sendPostedEvents();
        }
    }

    // On return the check has either been held back or been answered, so the tests can compare
    // state directly without waiting themselves.
    void checkAndSettle()
    {
        changes.scheduleExternalChangeCheck(id);
        drain();
    }
};

// Runs three checks on one tab: the file differs, the file still differs in the same way, and the
// file is back to the text the tab was loaded with. The prompt must appear, stay untouched and
// then go away, all without the tab's text being replaced.
TEST_F(WorkspaceExternalChangesOverAContext, AChangeUnderUnsavedWorkIsPromptedInOneAnnouncementAndKeepsItsToken)
{
    write("theirs\n");
    checkAndSettle();
    EXPECT_EQ(changes.readsStarted(), 1u);
    EXPECT_FALSE(changes.hasChecksInFlight());
    EXPECT_EQ(status.externalChangePromptDocumentID(), id);
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(changes.promptSnapshot());
    EXPECT_EQ(changes.promptSnapshot()->data, "theirs\n");
    // Comparing the whole list also counts the deliveries: a second announcement of the same group
    // would make two entries and fail.
    EXPECT_EQ(delivered, QStringList{QStringLiteral("status")}) << "the tab, the disk version and the token at once";
    EXPECT_EQ(tabs.sessions().first().text(), "line\n") << "unsaved work is never replaced without an answer";

    // The token is copied and the list emptied before the second check, so a renewed token or a
    // repeated announcement would show.
    const std::optional<QUuid> token = changes.promptToken();
    delivered.clear();
    checkAndSettle();
    EXPECT_EQ(changes.promptToken(), token) << "the same change seen again is the same prompt";
    EXPECT_TRUE(delivered.isEmpty());

    // These are the bytes the tab was loaded from. Its typing is still unconfirmed, yet there is
    // no longer a foreign change to ask about, so the document, the snapshot and the token must
    // all be cleared together.
    write("line\n");
    checkAndSettle();
    EXPECT_EQ(status.externalChangePromptDocumentID(), std::nullopt) << "the file holds what the tab knows again";
    EXPECT_EQ(changes.promptSnapshot(), std::nullopt);
    EXPECT_EQ(changes.promptToken(), std::nullopt);
}

// Holds one obstacle at a time and asks twice: the predicate must say the check is deferred, and a
// scheduled check must in fact start no read. Testing both catches a check that goes ahead without
// consulting the predicate.
TEST_F(WorkspaceExternalChangesOverAContext, NoReadStartsWhileHistoryAWindowAFileOperationOrASaveMustNotBeInterrupted)
{
    MarkdownSaveRequest pending;
    pending.id = QUuid::createUuid();
    struct Case {
        const char* name;
        // Called with true to set the obstacle up and with false to take it down completely. All
        // cases share one fixture, so an obstacle left behind would hide whether the next one
        // works by itself.
        std::function<void(bool)> hold;
    };
    const QList<Case> cases{
        {"history restored at launch", [&](bool on) { history.setIsRestoringPersistentHistory(on); }},
        {"history loading",
         [&](bool on) { history.setHistoryLoadingDocumentIDs(on ? QSet<QUuid>{id} : QSet<QUuid>{}); }},
        {"history closing",
         [&](bool on) { history.setHistoryClosingDocumentIDs(on ? QSet<QUuid>{id} : QSet<QUuid>{}); }},
        {"a sheet or modal window", [&](bool on) { blockingPresentation = on; }},
        {"a move", [&](bool on) { fileOperations.setIsFileMoveInProgress(on); }},
        {"a recovery action", [&](bool on) { fileOperations.setIsFileRecoveryBusy(on); }},
        {"a reauthorisation", [&](bool on) { fileOperations.setIsReauthorizingFile(on); }},
        {"the quit's saving",
         [&](bool on) {
             // This obstacle is a stored completion rather than a flag, so it is lifted by taking
             // the completion out again, and the completion is dropped without being called.
             if (on)
                 saving.setTerminationSaveCompletion([](bool) {});
             else
                 saving.takeTerminationSaveCompletion();
         }},
        {"a save of the tab",
         [&](bool on) {
             // The pending save is part of the session's value, so a copy of the list is changed
             // and stored back whole.
             QList<DocumentSession> sessions = tabs.sessions();
             sessions.first().editingState.session.pendingSave =
                 on ? std::optional<MarkdownSaveRequest>(pending) : std::nullopt;
             tabs.storeSessions(sessions);
         }},
    };
    // The disk differs from the tab during all the cases, so a check that slipped through would
    // raise the prompt as well as the read count.
    write("theirs\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const quint64 before = changes.readsStarted();
        c.hold(true);
        EXPECT_TRUE(changes.shouldDeferExternalChangeCheck(tabs.sessions().first()));
        checkAndSettle();
        EXPECT_EQ(changes.readsStarted(), before);
        EXPECT_EQ(status.externalChangePromptDocumentID(), std::nullopt);
        c.hold(false);
        // Shows that the obstacle was the only reason for deferring and that nothing of it remains
        // for the next case.
        EXPECT_FALSE(changes.shouldDeferExternalChangeCheck(tabs.sessions().first()));
    }
    // Same tab and same file content as in the loop, now with nothing held. The prompt appearing
    // here proves that the silence before came from the obstacles and not from a change that goes
    // unnoticed.
    checkAndSettle();
    EXPECT_EQ(status.externalChangePromptDocumentID(), id) << "once nothing holds it back, the check runs";
}

} // namespace
} // namespace lumaroo
