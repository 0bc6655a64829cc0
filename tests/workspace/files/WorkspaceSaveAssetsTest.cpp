// The folders granted to saves on their own, over a context and components of the test's making rather than a
// whole workspace: a grant is stored for the next launch and comes back from it, and a resolution that a newer
// one overtook, or one that ends with no tab open, grants nothing.

#include "workspace/files/WorkspaceSaveAssets.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/defaults/UserDefaults.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/LowerComponents.h"
#include "workspace/tabs/DocumentSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

class WorkspaceSaveAssetsOverAContext : public ::testing::Test, protected test::LowerComponents {
protected:
    WorkspaceSaveAssetsOverAContext()
    {
        QDir(root.path()).mkpath(QStringLiteral("a"));
        QDir(root.path()).mkpath(QStringLiteral("b"));
    }
    ~WorkspaceSaveAssetsOverAContext() override { drain(); }

    QTemporaryDir root;
    const QUrl a = QUrl::fromLocalFile(root.filePath(QStringLiteral("a")));
    const QUrl b = QUrl::fromLocalFile(root.filePath(QStringLiteral("b")));
    int imageReloads = 0;
    QList<bool> previewRevisionBumps;

    WorkspaceDerivedState derivedState{
        context,
        runner,
        defaults,
        {
            .activeTab = []() -> const DocumentSession* { return nullptr; },
            .publishingPlatform = [] { return PreviewPlatform::standard; },
            .publishingTheme = [] { return PublishingTheme::qingyu; },
            .exportTemplate = [] { return ExportTemplate::clean; },
            .disabledPreflightRuleIDs = [] { return QSet<QString>(); },
            .documentFolder = [] { return std::optional<QUrl>(); },
            .projectFolder = [] { return std::optional<QUrl>(); },
            .assetFolderAccessURL = [](const std::optional<QUrl>&) { return std::optional<QUrl>(); },
            .imageAccessURLs = [](const std::optional<QUrl>&, const QString&) { return QList<QUrl>(); },
            .refreshRequested = [this](bool, bool bump) { previewRevisionBumps.append(bump); },
            .computationFinished = [](bool) {},
        },
        announcer(QStringLiteral("derivedState"))};
    // Only its presence is needed: the grants never search.
    WorkspaceFind find{context, runner, defaults, {sheets}, {}, announcer(QStringLiteral("editorModes"))};
    WorkspaceSaveAssets saveAssets{context, defaults, {saving, history, find, derivedState}, callbacks()};

    // The grants reach nothing that stays with the workspace but the images' reload.
    WorkspaceSaveAssets::Callbacks callbacks()
    {
        WorkspaceSaveAssets::Callbacks callbacks;
        callbacks.reloadImages = [this] { ++imageReloads; };
        return callbacks;
    }

    QList<QByteArray> stored() const
    {
        return defaults.dataList(WorkspaceSaveAssets::assetFolderBookmarksKey).value_or(QList<QByteArray>());
    }

    // Lets the background resolutions and the preview's computation end and hands their answers back.
    void drain()
    {
        for (int round = 0; round < 3; ++round) {
            QThreadPool::globalInstance()->waitForDone();
            derivedState.queue().waitForIdle();
            QCoreApplication::sendPostedEvents();
        }
    }
};

TEST_F(WorkspaceSaveAssetsOverAContext, AGrantIsStoredUnderTheKeyAndComesBackAtTheNextLaunch)
{
    saving.pendingAssetFolderBookmarks() = {QByteArray("unresolved")};
    saveAssets.registerAssetFolderAccess(b);
    EXPECT_EQ(stored(), (QList<QByteArray>{*Bookmark::make(b), "unresolved"}));
    EXPECT_EQ(imageReloads, 1);
    EXPECT_EQ(previewRevisionBumps, QList<bool>{true});

    // The next launch starts from the store alone: nothing is granted until the bookmarks resolve.
    saveAssets.startAssetFolderBookmarkLoad();
    EXPECT_TRUE(saving.assetFolderAccessURLs().isEmpty());
    EXPECT_EQ(saving.pendingAssetFolderBookmarks(), (QList<QByteArray>{*Bookmark::make(b), "unresolved"}));
    drain();
    EXPECT_TRUE(saving.assetFolderAccessURL(b));
    EXPECT_EQ(saving.assetFolderAccessURLs().size(), 1);
    EXPECT_EQ(saving.pendingAssetFolderBookmarks(), QList<QByteArray>{"unresolved"});
    EXPECT_EQ(stored(), (QList<QByteArray>{*Bookmark::make(b), "unresolved"}));
    EXPECT_EQ(imageReloads, 2) << "a folder became reachable";
}

TEST_F(WorkspaceSaveAssetsOverAContext, AnOvertakenResolutionOrOneEndingWithNoTabOpenGrantsNothing)
{
    defaults.set(WorkspaceSaveAssets::assetFolderBookmarksKey, UserDefaultsValue::dataList({*Bookmark::make(a)}));
    saveAssets.startAssetFolderBookmarkLoad();
    defaults.set(WorkspaceSaveAssets::assetFolderBookmarksKey, UserDefaultsValue::dataList({*Bookmark::make(b)}));
    saveAssets.startAssetFolderBookmarkLoad();
    drain();
    EXPECT_FALSE(saving.assetFolderAccessURL(a)) << "the first resolution was overtaken";
    EXPECT_TRUE(saving.assetFolderAccessURL(b));

    // The refresh-images command's retry grants only while a tab is open, and ends either way.
    saving.pendingAssetFolderBookmarks() = {*Bookmark::make(a)};
    int completions = 0;
    saveAssets.resolvePendingAssetFolderBookmarks([&] { ++completions; });
    drain();
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(saving.assetFolderAccessURL(a));

    tabs.storeSessions({DocumentSession(QStringLiteral("text"))});
    saveAssets.resolvePendingAssetFolderBookmarks([&] { ++completions; });
    drain();
    EXPECT_EQ(completions, 2);
    EXPECT_TRUE(saving.assetFolderAccessURL(a));
    EXPECT_TRUE(saving.pendingAssetFolderBookmarks().isEmpty());
}

} // namespace
} // namespace lumaroo
