// A person types steadily into a saved file of the real window, long enough for a draft of the unsaved
// text to be written, then stops; once the autosave has written the file, the drafts and the history
// on disk soon stop claiming older unsaved text, which a crash would otherwise bring back as a recovered
// copy beside the file's tab.

#include "document/session/MarkdownFileURL.h"
#include "persistence/history/MarkdownHistoryCheckpointStore.h"
#include "persistence/journal/MarkdownPendingSaveJournal.h"
#include "platform/defaults/UserDefaults.h"
#include "support/AppFixture.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::AppFixture;

// The texts of the application's stored drafts of the file, as its defaults hold them for the disk.
QStringList fileDraftTexts(AppFixture& f, const QUrl& file)
{
    QStringList texts;
    const std::optional<QByteArray> stored = f.app->defaults().data(WorkspaceDrafts::autosavedSessionDraftsKey);
    for (const AutosavedSessionDraft& draft :
         stored ? decodeAutosavedSessionDrafts(*stored).drafts : QList<AutosavedSessionDraft>()) {
        if (draft.recoverySourceURL && standardizedFileURL(*draft.recoverySourceURL) == standardizedFileURL(file))
            texts.append(draft.text);
    }
    return texts;
}

// The current bytes of the newest history record of the file, and whether it holds unsaved text.
std::optional<std::pair<QByteArray, bool>> newestRecordOfFile(const QUrl& file)
{
    try {
        MarkdownHistoryCheckpointStore store(historyRecord::defaultDocumentHistoryDirectory());
        for (const auto& record : MarkdownHistoryCheckpointStore::latestRecordsByPersistenceID(store.inventory())) {
            const MarkdownEditingCheckpoint& checkpoint = record.checkpoint;
            if (checkpoint.sourceURL && standardizedFileURL(*checkpoint.sourceURL) == standardizedFileURL(file))
                return std::pair{checkpoint.current.data, checkpoint.current != checkpoint.saved};
        }
    } catch (...) {
    }
    return std::nullopt;
}

TEST(RealWindowAutosaveDraft, OnceTheAutosaveLandsTheDraftsAndHistoryHoldNoOlderUnsavedText)
{
    AppFixture f;
    const QString path = f.openFile(QStringLiteral("dup.md"), "# Dup\n");
    const QUrl file = QUrl::fromLocalFile(path);
    ASSERT_NE(f.editorView(), nullptr);

    // Steady typing, never pausing long enough for the autosave or the drafts to wait for a pause: both
    // run at their longest waits, the drafts at 10 s.
    QElapsedTimer typing;
    typing.start();
    while (typing.elapsed() < 11'000) {
        f.typeKeys(QStringLiteral(" w"));
        AppFixture::waitFor([] { return false; }, 250);
    }
    // The autosave writes what was typed 1.2 s after the typing stops.
    ASSERT_TRUE(AppFixture::waitFor(
        [&] {
            const DocumentSession tab = f.tabs().activeSession();
            return !tab.editingState.editingStateRequiresSave() && !tab.hasPendingEditorInput &&
                   test::readFileBytes(path) == tab.text().toUtf8();
        },
        10'000));
    const QByteArray saved = test::readFileBytes(path);
    EXPECT_TRUE(saved.contains(" w w w")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("# Dup\n")) << saved.toStdString();
    EXPECT_EQ(f.tabs().activeSession().text().toUtf8(), saved);
    EXPECT_EQ(f.editorView()->toPlainText().toUtf8(), saved);

    // A crash now would find these: no draft of the file, its history record clean at the saved text,
    // and no pending-save record.
    EXPECT_TRUE(AppFixture::waitFor(
        [&] {
            const auto record = newestRecordOfFile(file);
            return fileDraftTexts(f, file).isEmpty() && record && record->first == saved && !record->second;
        },
        2'000))
        << fileDraftTexts(f, file).join(u'|').toStdString();
    EXPECT_TRUE(makePendingSaveJournal().pendingOperations().attempts.isEmpty());
}

} // namespace
} // namespace lumaroo
