#include "persistence/files/MarkdownFileIO.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/SavingFixture.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace lumaroo {
namespace {

using test::SavingFixture;

struct AutoSave : SavingFixture {
    // Moves the clock, running what falls due, and lets the writes started on the way finish.
    void wait(double seconds)
    {
        w.runner.advance(seconds);
        finishWrites();
    }

    // A file tab whose autosave the target has just refused once.
    QUuid refusedFile(const QString& name)
    {
        const QUuid id = openFile(writeFile(name, "a\n"));
        *refuseWrites = true;
        type(id, "b\n");
        wait(1.2);
        EXPECT_TRUE(w.saving().autoSaveFailure());
        return id;
    }
};

TEST(AutoSave, ABurstOfChangesIsSavedOnce1Point2SecondsAfterTheLast)
{
    AutoSave f;
    test::EnglishTexts english(f.w.localization);
    const QUuid id = f.openFile(f.writeFile("a.md", "a\n"));
    for (const char* text : {"ab\n", "abc\n", "abcd\n", "abcde\n"}) {
        f.type(id, text);
        f.wait(1.1);
    }
    EXPECT_EQ(*f.writeCount, 0);
    EXPECT_EQ(f.readFile("a.md"), "a\n");

    f.wait(0.1);
    EXPECT_EQ(*f.writeCount, 1);
    EXPECT_EQ(f.readFile("a.md"), "abcde\n");
    EXPECT_TRUE(f.w.status().statusMessage().startsWith(QStringLiteral("Autosaved a.md at ")));
    EXPECT_FALSE(f.tab(id).editingState.editingStateRequiresSave());
    f.wait(60);
    EXPECT_EQ(*f.writeCount, 1);
}

// Typing that never pauses long enough is still saved, and its draft and history kept, within a bounded
// time of its first change: a crash during a long stretch of typing loses only its last seconds.
TEST(AutoSave, SteadyChangesAreSavedAndTheirDraftsKeptWithinABoundedWait)
{
    AutoSave f;
    const QUuid id = f.openFile(f.writeFile("a.md", "a\n"));
    // Seen as it is written: a save that lands right after it has the drafts written again without it.
    bool draftWritten = false;
    f.w.drafts().autosavedDraftWriter().writeHook = [&](const QList<AutosavedSessionDraft>& drafts) {
        draftWritten = draftWritten || !drafts.isEmpty();
    };
    const auto draftKept = [&] { return draftWritten; };
    QString text = QStringLiteral("a");
    int firstSaveAt = -1;
    int firstDraftAt = -1;
    for (int tick = 1; tick <= 24; ++tick) {
        text += QLatin1Char('x');
        f.type(id, text + QLatin1Char('\n'));
        f.wait(0.5);
        if (firstSaveAt < 0 && *f.writeCount > 0)
            firstSaveAt = tick;
        if (firstDraftAt < 0 && draftKept())
            firstDraftAt = tick;
    }
    // A change every half second: the pauses of 1.2 and 4 seconds never pass, the bounds of 5 and 10 do.
    EXPECT_TRUE(firstSaveAt >= 1 && firstSaveAt <= 10) << "first saved after " << firstSaveAt * 0.5 << " s";
    EXPECT_TRUE(firstDraftAt >= 1 && firstDraftAt <= 20) << "draft first kept after " << firstDraftAt * 0.5 << " s";
    EXPECT_GE(*f.writeCount, 2);
    f.w.drafts().autosavedDraftWriter().writeHook = nullptr;
}

TEST(AutoSave, UntitledAndCleanTabsWriteNoFile)
{
    AutoSave f;
    const QUuid untitled = f.openUntitled("draft\n");
    f.type(untitled, "draft, edited\n");
    f.wait(1.2);
    const QUuid clean = f.openFile(f.writeFile("a.md", "a\n"));
    f.w.documentSaves().scheduleAutoSave();
    f.wait(1.2);
    f.w.documentSaves().saveDocumentInBackground(clean, true, true);
    f.w.documentSaves().saveDocumentInBackground(untitled, true, true);
    f.finishWrites();
    EXPECT_EQ(*f.writeCount, 0);
    EXPECT_TRUE(f.journalRecords().isEmpty());
    EXPECT_FALSE(f.w.saving().autoSaveFailure());
}

// A full disk once read "Autosave failed: fileSystem(28)".
TEST(AutoSave, AFullDiskIsToldInWordsAndInTheUsersLanguage)
{
    for (const char* language : {"en", "ja"}) {
        SCOPED_TRACE(language);
        AutoSave f;
        f.w.defaults.set(QStringLiteral("appLanguage"), QString::fromLatin1(language));
        test::EnglishTexts table(f.w.localization); // the table of the stored language
        const QUuid id = f.openFile(f.writeFile("a.md", "a\n"));
        f.useWrite([](const QByteArray&, const QUrl& url, const MarkdownFileStore::WriteOptions&) {
            throw FileSystemError(ENOSPC, url.toLocalFile());
        });
        f.type(id, "b\n");
        f.wait(1.2);
        ASSERT_TRUE(f.w.saving().autoSaveFailure());
        const QString expected = QLatin1String(language) == QLatin1String("en")
                                     ? QStringLiteral("Autosave failed: The disk is full.")
                                     : QString::fromUtf8("\u81EA\u52D5\u4FDD\u5B58\u306B\u5931\u6557\u3057\u307E"
                                                         "\u3057\u305F\uFF1A\u30C7\u30A3\u30B9\u30AF\u304C\u3044"
                                                         "\u3063\u3071\u3044\u3067\u3059\u3002");
        EXPECT_EQ(f.w.status().statusMessage(), expected);
        EXPECT_FALSE(f.w.status().statusMessage().contains(QStringLiteral("28")));
    }
}

TEST(AutoSave, ARefusingTargetIsRetriedWithGrowingPauses)
{
    AutoSave f;
    test::EnglishTexts english(f.w.localization);
    const QUuid id = f.openFile(f.writeFile("a.md", "a\n"));
    *f.refuseWrites = true;
    f.type(id, "b\n");
    f.wait(1.2);
    ASSERT_EQ(*f.writeCount, 1);
    ASSERT_TRUE(f.w.saving().autoSaveFailure());
    EXPECT_EQ(f.w.saving().autoSaveFailure()->attemptCount, 1);
    EXPECT_EQ(f.w.saving().autoSaveFailure()->message, localizedString("file.save.accessDeniedMac"));
    EXPECT_EQ(f.w.status().statusMessage(), f.w.localization.localizedFormat("status.autoSaveFailed",
                                                                     {localizedString("file.save.accessDeniedMac")}));
    EXPECT_EQ(f.w.documentSaves().autoSaveFailureHelpText(),
              f.w.localization.localizedFormat("help.autoSaveFailedRetry", {f.w.saving().autoSaveFailure()->message}));
    const QDateTime firstFailure = f.w.saving().autoSaveFailure()->firstFailedAt;

    int attempts = 1;
    for (const double pause : {5.0, 10.0, 20.0, 40.0, 60.0, 60.0}) {
        f.wait(pause - 0.1);
        EXPECT_EQ(*f.writeCount, attempts) << "retried before " << pause << " s";
        f.wait(0.1);
        EXPECT_EQ(*f.writeCount, ++attempts) << "not retried after " << pause << " s";
        EXPECT_EQ(f.w.saving().autoSaveFailure()->attemptCount, attempts);
    }
    EXPECT_EQ(f.w.saving().autoSaveFailure()->firstFailedAt, firstFailure);
    // Retries are silent: the status still tells of the first failure.
    EXPECT_TRUE(f.w.status().statusMessage().startsWith(QStringLiteral("Autosave failed")));

    // The next retry writes once the target takes writes again, and the record goes.
    *f.refuseWrites = false;
    f.wait(60);
    EXPECT_EQ(f.readFile("a.md"), "b\n");
    EXPECT_FALSE(f.w.saving().autoSaveFailure());
    // No refused attempt stays in the journal (none wrote anything), nor does the one that succeeded.
    EXPECT_TRUE(f.journalRecords().isEmpty());
}

TEST(AutoSave, NoRetryIsScheduledOnceAQuitHasBegun)
{
    AutoSave f;
    const QUuid id = f.openFile(f.writeFile("a.md", "a\n"));
    *f.refuseWrites = true;
    f.type(id, "b\n");
    f.w.saving().setTerminationSaveCompletion([](bool) {});
    f.wait(1.2);
    ASSERT_TRUE(f.w.saving().autoSaveFailure());
    EXPECT_FALSE(f.w.saving().autoSaveRetryTask().isPending());
    f.wait(120);
    EXPECT_EQ(*f.writeCount, 1);
}

TEST(AutoSave, TheFailureButtonRetriesTheFailingBackgroundDocument)
{
    AutoSave f;
    const QUuid failing = f.refusedFile("a.md");

    // Another tab is active now, with changes of its own that its autosave has not reached yet.
    const QUuid active = f.openFile(f.writeFile("other.md", "other\n"));
    ASSERT_TRUE(f.w.editorContent().updateSession(active, [](DocumentSession& tab) {
        tab.editingState.replaceMaterializedText("other, edited\n", {0, 0}, DocumentEditOrigin::source);
    }));
    *f.refuseWrites = false;
    f.w.documentSaves().resolveAutoSaveFailure();
    EXPECT_FALSE(f.w.saving().autoSaveRetryTask().isPending()); // the attempt started, so the retry gave way
    f.finishWrites();

    EXPECT_EQ(f.readFile("a.md"), "b\n");
    EXPECT_EQ(f.readFile("other.md"), "other\n");
    EXPECT_FALSE(f.w.saving().autoSaveFailure());
    EXPECT_FALSE(f.tab(failing).editingState.editingStateRequiresSave());
    EXPECT_TRUE(f.tab(active).editingState.editingStateRequiresSave());
}

TEST(AutoSave, AFailureThatNeedsReviewIsNeitherRetriedNorSavedByTheButton)
{
    AutoSave f;
    const QUuid id = f.refusedFile("a.md");
    ASSERT_TRUE(f.w.saving().autoSaveRetryTask().isPending());

    // What the failed write left is unknown once the file layer reports it; here the tab says so.
    ASSERT_TRUE(f.w.editorContent().updateSession(
        id, [](DocumentSession& tab) { tab.editingState.session.needsDiskReconciliation = true; }));
    EXPECT_TRUE(f.w.documentSaves().autoSaveFailureNeedsReview());
    const QString message = f.w.saving().autoSaveFailure()->message;
    // The failing tab is the active one, so the help offers to grant access again.
    EXPECT_EQ(f.w.documentSaves().autoSaveFailureHelpText(),
              f.w.localization.localizedFormat("help.autoSaveNeedsReviewReauthorize", {message}));
    *f.refuseWrites = false;
    f.w.documentSaves().resolveAutoSaveFailure();
    EXPECT_EQ(f.w.status().statusMessage(), f.w.localization.localizedFormat("help.autoSaveNeedsReview", {message}));
    f.wait(120);
    EXPECT_EQ(f.readFile("a.md"), "a\n");
    EXPECT_EQ(*f.writeCount, 1);
    EXPECT_TRUE(f.w.saving().autoSaveFailure());
}

} // namespace
} // namespace lumaroo
