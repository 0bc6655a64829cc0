/*
 * Drives history writes through WorkspaceHistory and checks what reaches the store, the log and
 * the failure state. Sessions go into persistHistoryCheckpoints, finishHistory lets the queued
 * work and its completion run, and the tests then read back the latest record per persistence ID.
 * A call with a completion reports its own outcome, while a call without one is an ordinary write
 * that may be merged with others. Failures take one path: an exception is classified as a
 * HistoryPersistenceFailure, logged as type and code, and kept as the last failure until a write
 * succeeds.
 */
#include "persistence/history/HistoryStoreError.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/history/HistoryPersistenceFailure.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/HistoryFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace lumaroo {
namespace {

using Kind = HistoryPersistenceFailure::Kind;

// Feeds stored exceptions straight to the classifier and then to the logger, so no store or
// workspace is needed. The logger shortens nothing here, because the ID passed in is already eight
// characters long.
TEST(HistoryPersistence, ErrorsAreClassifiedAndLoggedWithTypeAndCode)
{
    struct Case {
        std::exception_ptr error;
        HistoryPersistenceFailure failure;
        const char* logged;
    };
    // A file system error carries its own number through, so 13 goes in and code=13 is logged,
    // while the other store kinds log a fixed code from 1 to 5. An exception of a foreign type
    // becomes other with code 0, and its text "checkpoint" does not appear in the log line.
    const std::vector<Case> cases{
        {std::make_exception_ptr(HistoryStoreError::fileSystem(13)), HistoryPersistenceFailure::fileSystem(13),
         "type=fileSystem code=13"},
        {std::make_exception_ptr(HistoryStoreError(HistoryStoreError::Kind::staleRecord)),
         {Kind::staleRecord},
         "type=staleRecord code=1"},
        {std::make_exception_ptr(HistoryStoreError(HistoryStoreError::Kind::storageLimit)),
         {Kind::storageLimit},
         "type=storageLimit code=2"},
        {std::make_exception_ptr(HistoryStoreError(HistoryStoreError::Kind::invalidRecord)),
         {Kind::invalidRecord},
         "type=invalidRecord code=3"},
        {std::make_exception_ptr(HistoryStoreError(HistoryStoreError::Kind::unsafeRecord)),
         {Kind::unsafeRecord},
         "type=unsafeRecord code=4"},
        {std::make_exception_ptr(HistoryStoreError(HistoryStoreError::Kind::invalidDirectory)),
         {Kind::invalidDirectory},
         "type=invalidDirectory code=5"},
        {std::make_exception_ptr(std::runtime_error("checkpoint")), {Kind::other}, "type=other code=0"},
    };
    for (const Case& c : cases) {
        const HistoryPersistenceFailure failure = historyPersistenceFailureFromError(c.error);
        EXPECT_EQ(failure, c.failure) << c.logged;
        // The capture is created anew for each row, so the expected count of one line covers this
        // row alone.
        test::HistoryLogCapture log;
        WorkspaceHistory::logHistoryWriteFailure(QStringLiteral("ABCDEF12"), failure);
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_EQ(log.lines().first(),
                  QStringLiteral("history write failed %1 persistenceID=ABCDEF12").arg(QLatin1String(c.logged)));
    }
}

// Skipping a tab is not a failure: the completion still receives true although two of the four
// tabs leave no record.
TEST(HistoryPersistence, WhatIsCapturedAndWhatIsSkipped)
{
    test::HistoryFixture f;
    const QUuid newTab = f.openUntitled(QStringLiteral("# \n\n"));
    // With the flag cleared on all three untitled tabs, their text is what distinguishes them in
    // the expectations below.
    f.w.editorContent().updateSession(newTab,
                                       [](DocumentSession& s) { s.editingState.initiallyRequiresSave = false; });
    const QUuid empty = f.openUntitled(QString());
    f.w.editorContent().updateSession(empty, [](DocumentSession& s) { s.editingState.initiallyRequiresSave = false; });
    const QUuid blanks = f.openUntitled(QStringLiteral("  \n\n"));
    f.w.editorContent().updateSession(blanks,
                                       [](DocumentSession& s) { s.editingState.initiallyRequiresSave = false; });
    const QUuid file = f.openFile(f.writeFile(QStringLiteral("clean.md"), "# Clean\n"));

    bool result = false;
    f.w.history().persistHistoryCheckpoints(f.w.tabs().sessions(), true, [&](bool ok) { result = ok; });
    f.finishHistory();
    EXPECT_TRUE(result);
    EXPECT_FALSE(f.latestRecord(f.persistenceID(newTab)));
    EXPECT_FALSE(f.latestRecord(f.persistenceID(empty)));
    // Whitespace counts as content: "  \n\n" is recorded, whereas the empty text and the bare
    // heading "# \n\n" are not.
    ASSERT_TRUE(f.latestRecord(f.persistenceID(blanks)));
    const auto fileRecord = f.latestRecord(f.persistenceID(file));
    ASSERT_TRUE(fileRecord);
    // Mirrors the true passed as the second argument of the write. The file tab is recorded
    // although nothing was typed in it.
    EXPECT_TRUE(fileRecord->context.shouldRestoreOnLaunch);
    EXPECT_EQ(fileRecord->context.displayName, "clean.md");
    EXPECT_FALSE(fileRecord->context.recoverySourceURL);
    EXPECT_FALSE(f.w.history().lastHistoryPersistenceFailure());
}

TEST(HistoryPersistence, AnOlderStateThanTheStoredRecordIsStale)
{
    test::HistoryFixture f;
    const QUuid id = f.openUntitled(QStringLiteral("one"));
    // A copy taken before typing, so it keeps the lower revision and the text "one" while the tab
    // moves on to "one two".
    const DocumentSession older = f.tab(id);
    f.type(id, QStringLiteral("one two"));
    f.w.history().persistHistoryCheckpoints(f.w.tabs().sessions(), true, [](bool) {});
    f.finishHistory();
    const auto newer = f.latestRecord(f.persistenceID(id));
    ASSERT_TRUE(newer);

    // Writing the same state again supersedes the record.
    bool again = false;
    f.w.history().persistHistoryCheckpoints(f.w.tabs().sessions(), true, [&](bool ok) { again = ok; });
    f.finishHistory();
    EXPECT_TRUE(again);

    // A state of a lower revision, and one of the same revision with other text, are refused.
    DocumentSession sameRevision = older;
    // One edit on the older copy brings it level with the stored revision, but with "one six"
    // instead of "one two". The selection {7, 0} puts the caret after the seven characters.
    ASSERT_TRUE(sameRevision.editingState.replaceMaterializedText(QStringLiteral("one six"), {7, 0},
                                                                  DocumentEditOrigin::formatting));
    for (const DocumentSession& stale : {older, sameRevision}) {
        test::HistoryLogCapture log;
        // Starts without a value, so a completion that never ran cannot pass for one that answered
        // false.
        std::optional<bool> result;
        // The notice is cleared on each pass so that the second refusal has to set it again.
        f.w.history().setHistoryPersistenceNotice(std::nullopt);
        f.w.history().persistHistoryCheckpoints({stale}, true, [&](bool ok) { result = ok; });
        f.finishHistory();
        EXPECT_EQ(result, false);
        EXPECT_EQ(f.w.history().lastHistoryPersistenceFailure(), HistoryPersistenceFailure{Kind::staleRecord});
        EXPECT_EQ(f.w.history().historyPersistenceNotice(), "history.persistence.failed");
        ASSERT_EQ(log.lines().size(), 1);
        // The log shows the first eight characters of the ID in upper case, not the whole ID.
        EXPECT_TRUE(log.lines().first().contains(f.persistenceID(id).toString(QUuid::WithoutBraces).toUpper().left(8)));
        const auto stored = f.latestRecord(f.persistenceID(id));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->checkpoint.current.data, "one two");
    }
}

// Tabs are written one by one, and an error in one is remembered while the rest go on. The single
// completion then reports false for the whole call.
TEST(HistoryPersistence, AFailingCaptureDoesNotStopTheOthers)
{
    test::HistoryFixture f;
    const QUuid a = f.openUntitled(QStringLiteral("first"));
    const QUuid b = f.openUntitled(QStringLiteral("second"));
    const QUuid c = f.openUntitled(QStringLiteral("third"));
    int publishes = 0;
    f.w.history().setHistoryStoreWriteHook([&publishes](HistoryWriteStage stage) {
        // The stage is tested first, so the counter moves only at beforePublish. The first tab
        // passes at 1, the second throws at 2 and the third passes at 3. Later writes count on
        // from there, so the hook does not throw again.
        if (stage == HistoryWriteStage::beforePublish && ++publishes == 2)
            throw HistoryStoreError::fileSystem(28);
    });
    test::HistoryLogCapture log;
    std::optional<bool> result;
    f.w.history().persistHistoryCheckpoints(f.w.tabs().sessions(), true, [&](bool ok) { result = ok; });
    f.finishHistory();
    EXPECT_EQ(result, false);
    EXPECT_TRUE(f.latestRecord(f.persistenceID(a)));
    EXPECT_FALSE(f.latestRecord(f.persistenceID(b)));
    EXPECT_TRUE(f.latestRecord(f.persistenceID(c)));
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_EQ(f.w.history().lastHistoryPersistenceFailure(), HistoryPersistenceFailure::fileSystem(28));

    // The next successful write clears the failure.
    f.w.history().persistHistoryCheckpoints(f.w.tabs().sessions(), true, [](bool) {});
    f.finishHistory();
    EXPECT_FALSE(f.w.history().lastHistoryPersistenceFailure());
}

TEST(HistoryPersistence, OrdinaryWritesRunOneAtATimeAndCoalesce)
{
    test::HistoryFixture f;
    f.openUntitled(QStringLiteral("text"));
    int publishes = 0;
    // With a single tab open, one pass over the sessions publishes once, which makes this counter
    // a count of passes.
    f.w.history().setHistoryStoreWriteHook([&publishes](HistoryWriteStage stage) {
        if (stage == HistoryWriteStage::beforePublish)
            ++publishes;
    });
    f.w.history().persistHistoryCheckpoints(f.w.tabs().sessions(), true);
    f.w.history().persistHistoryCheckpoints(f.w.tabs().sessions(), true);
    f.w.history().persistHistoryCheckpoints(f.w.tabs().sessions(), true);
    // Both flags are read before finishHistory: the first call is under way, and the two after it
    // have set one shared request to run again. Three calls therefore end in two publishes, not
    // three.
    EXPECT_TRUE(f.w.history().ordinaryHistoryWriteInProgress());
    EXPECT_TRUE(f.w.history().ordinaryHistoryWriteAgain());
    f.finishHistory();
    EXPECT_EQ(publishes, 2);
    EXPECT_FALSE(f.w.history().ordinaryHistoryWriteInProgress());
    EXPECT_FALSE(f.w.history().ordinaryHistoryWriteAgain());

    // After a confirmed quit ordinary writes stop; a write with a completion still runs.
    f.w.history().setHasConfirmedTerminationHistory(true);
    f.w.history().persistHistoryCheckpoints(f.w.tabs().sessions(), true);
    f.finishHistory();
    EXPECT_EQ(publishes, 2);
    f.w.history().persistHistoryCheckpoints(f.w.tabs().sessions(), true, [](bool) {});
    f.finishHistory();
    EXPECT_EQ(publishes, 3);
}

TEST(HistoryPersistence, WritesWhileHistoryIsRestoredFailAtOnce)
{
    test::HistoryFixture f;
    f.openUntitled(QStringLiteral("text"));
    f.w.history().setIsRestoringPersistentHistory(true);
    std::optional<bool> result;
    f.w.history().persistHistoryCheckpoints(f.w.tabs().sessions(), false, [&](bool ok) { result = ok; });
    // No finishHistory comes before this check, so the completion must have run before
    // persistHistoryCheckpoints returned.
    EXPECT_EQ(result, false);
}

TEST(HistoryPersistence, AWriteWhoseWorkspaceIsGoneAnswersFalse)
{
    test::HistoryFixture f;
    f.openUntitled(QStringLiteral("text"));
    std::optional<bool> result;
    f.w.history().persistHistoryCheckpoints(f.w.tabs().sessions(), false, [&](bool ok) { result = ok; });
    // The workspace goes away while the write's completion is still outstanding. Once posted
    // events are delivered, the caller must have its answer, and it is false whatever became of
    // the record itself.
    f.w.destroyWorkspace();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(result, false);
    f.w.start(); // the fixture's clean-up needs a workspace
}

TEST(HistoryPersistence, ProtectionNamesOpenTabsRetainedRecordsAndFilesBeingLookedUp)
{
    test::HistoryFixture f;
    const QUuid plain = f.openFile(f.writeFile(QStringLiteral("plain.md"), "plain"));
    const QUuid loading = f.openFile(f.writeFile(QStringLiteral("loading.md"), "loading"));
    const QUuid deferred = f.openUntitled(QStringLiteral("deferred"));
    // The sets are filled directly instead of by starting lookups, which keeps the state fixed
    // while protection is computed. The deferred tab is untitled, so it can add an identity but no
    // URL.
    f.w.history().setHistoryLoadingDocumentIDs({loading});
    f.w.history().deferredHistoryReopens() = {deferred};
    const QUuid retainedKey = QUuid::createUuid();
    MarkdownHistoryCheckpointStore::RecordSnapshot retained;
    // Differs from the key it is stored under, so the test can tell that both IDs are protected.
    retained.persistenceID = QUuid::createUuid();
    f.w.history().sourceRecoveryRecords().insert(retainedKey, retained);

    f.w.history().refreshHistoryEvictionProtection();
    const HistoryEvictionPolicy::Protection protection = f.w.history().currentHistoryEvictionProtection();
    // Identities are compared as a set, so order is irrelevant: three open tabs plus the retained
    // record's key and its own ID make five. The URLs below are a list, where the repeated entry
    // counts.
    EXPECT_EQ(protection.identities, (QSet<QUuid>{f.persistenceID(plain), f.persistenceID(loading),
                                                  f.persistenceID(deferred), retainedKey, retained.persistenceID}));
    // The loading file tab gives its file and its snapshot's URL; the plain one nothing.
    EXPECT_EQ(protection.sourceURLs,
              (QList<QUrl>{f.url(QStringLiteral("loading.md")), f.url(QStringLiteral("loading.md"))}));
    EXPECT_TRUE(protection.extraProtectedIdentities.isEmpty());
}

TEST(HistoryPersistence, AFolderThatCannotBeOpenedIsLoggedWithoutIdentity)
{
    test::HistoryFixture f;
    f.openUntitled(QStringLiteral("text"));
    // An https URL names no local folder, so the write fails on the directory before it gets to a
    // tab's record. That is why the log line has "-" in place of an ID, and why one line is
    // expected for the call.
    f.w.history().setDocumentHistoryDirectoryOverride(QUrl(QStringLiteral("https://example.com/history")));
    test::HistoryLogCapture log;
    std::optional<bool> result;
    f.w.history().persistHistoryCheckpoints(f.w.tabs().sessions(), false, [&](bool ok) { result = ok; });
    f.finishHistory();
    EXPECT_EQ(result, false);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines().first(), "history write failed type=invalidDirectory code=5 persistenceID=-");
}

} // namespace
} // namespace lumaroo
