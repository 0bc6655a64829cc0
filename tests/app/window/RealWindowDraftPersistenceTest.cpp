// What a person types into an untitled document of the real window is kept as a draft in the user
// defaults' files without the window's thread encoding or writing it.

#include "platform/defaults/UserDefaultsFile.h"
#include "support/AppFixture.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAction>
#include <QMutex>
#include <QThread>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::AppFixture;

// Read from the files as they are, without a store of its own: opening one would tidy the folder
// under the running application's writes.
QStringList draftTextsOnDisk(const QString& folder)
{
    QStringList texts;
    for (const QString& name : {QStringLiteral("UserDefaults.json"), QStringLiteral("UserDefaultsLargeValues.json")}) {
        const std::optional<userDefaultsFile::Contents> contents =
            userDefaultsFile::decode(test::readFileBytes(folder + QLatin1Char('/') + name));
        if (!contents)
            continue;
        const auto drafts = contents->values.constFind(WorkspaceDrafts::autosavedSessionDraftsKey);
        if (drafts == contents->values.cend() || !drafts->data())
            continue;
        for (const AutosavedSessionDraft& draft : decodeAutosavedSessionDrafts(*drafts->data()).drafts)
            texts.append(draft.text);
    }
    return texts;
}

TEST(RealWindowDraftPersistence, TypingInAnUntitledDocumentReachesTheDraftsOnDiskFromTheDraftsQueue)
{
    AppFixture f;
    QMutex lock;
    QList<bool> writtenOnMainThread;
    f.drafts().autosavedDraftWriter().writeHook = [&](const QList<AutosavedSessionDraft>&) {
        QMutexLocker guard(&lock);
        writtenOnMainThread.append(QThread::currentThread() == QCoreApplication::instance()->thread());
    };
    QAction* newDocument = f.menuAction(QStringLiteral("newDocument:"));
    ASSERT_NE(newDocument, nullptr);
    newDocument->trigger();
    ASSERT_NE(f.editorView(), nullptr);
    f.typeKeys(QStringLiteral("kept words"));

    // The drafts are persisted a few seconds after the typing pauses, then written to disk soon after.
    EXPECT_TRUE(AppFixture::waitFor(
        [&] { return draftTextsOnDisk(f.folder.path()).join(u'|').contains(QStringLiteral("kept words")); }, 20'000))
        << draftTextsOnDisk(f.folder.path()).join(u'|').toStdString();
    EXPECT_TRUE(f.tabs().activeSession().text().contains(QStringLiteral("kept words")));
    f.drafts().autosavedDraftWriter().waitForWrites();
    f.drafts().autosavedDraftWriter().writeHook = nullptr;
    QMutexLocker guard(&lock);
    ASSERT_FALSE(writtenOnMainThread.isEmpty());
    EXPECT_FALSE(writtenOnMainThread.contains(true));
}

} // namespace
} // namespace lumaroo
