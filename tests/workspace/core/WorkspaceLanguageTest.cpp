// The interface language on its own, over a context of the test's making rather than a whole workspace: a new
// language is stored, told to the system and installed before the status line reports it, the views are told once
// per operation, and the shell is asked to refresh now and once more after the event loop turns, but not once
// the language's owner has gone.

#include "workspace/core/WorkspaceLanguage.h"
#include "platform/defaults/UserDefaults.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/support/ComponentContext.h"

#include <QCoreApplication>
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace lumaroo {
namespace {

// The callbacks only count or record, so a test can read from these members what the language
// asked of the rest of the workspace and in what order.
class WorkspaceLanguageOverAContext : public ::testing::Test, protected test::ComponentContext {
protected:
    // Built on request, so that a test can first store the choice a launch would find. The
    // callbacks capture the fixture, so the result must not outlive it.
    std::unique_ptr<WorkspaceLanguage> makeLanguage()
    {
        return std::make_unique<WorkspaceLanguage>(
            context, localization,
            WorkspaceLanguage::Callbacks{
                .scheduleDerivedStateRefresh = [this] { ++derivedStateRefreshes; },
                .requestMainMenuRebuild = [this] { shell.append(QStringLiteral("menu")); },
                .requestAuxiliaryWindowTitlesRefresh = [this] { shell.append(QStringLiteral("titles")); },
                .onNextTurn =
                    [this](std::function<void()> work) {
                        // Queued on an object that belongs to the fixture and not to the language.
                        // The work therefore still runs after the language is destroyed, and
                        // dropping the refresh then has to be the language's own doing.
                        QMetaObject::invokeMethod(&eventLoop, std::move(work), Qt::QueuedConnection);
                    },
            },
            announcer(QStringLiteral("language")));
    }
    // Sends just the events posted to this object, which makes the second shell refresh a step the
    // test takes explicitly.
    void turnEventLoop() { QCoreApplication::sendPostedEvents(&eventLoop); }

    QObject eventLoop;
    int derivedStateRefreshes = 0;
    QStringList shell;
};

TEST_F(WorkspaceLanguageOverAContext, AdoptingALanguageStoresItReportsItAndRefreshesTheShellNowAndAfterTheTurn)
{
    const std::unique_ptr<WorkspaceLanguage> language = makeLanguage();
    const QUuid before = language->localizationRefreshID();
    {
        // The inner braces matter: announcements are delivered when this object is destroyed, so
        // the list is empty inside the block and filled right after it.
        const WorkspaceContext::Operation operation(context);
        language->adoptAppLanguage(AppLanguage::japanese);
        EXPECT_TRUE(delivered.isEmpty()) << "held until the operation ends";
    }
    // Adoption changes both the language and the refresh ID, yet inside one operation "language"
    // is told once.
    EXPECT_EQ(delivered, (QStringList{"language", "status"}));
    EXPECT_EQ(language->appLanguage(), AppLanguage::japanese);
    EXPECT_NE(language->localizationRefreshID(), before);
    EXPECT_EQ(defaults.string("appLanguage"), "ja");
    EXPECT_EQ(defaults.stringList("AppleLanguages"), QStringList{"ja"});
    EXPECT_EQ(status.statusMessage(), "言語：日本語") << "reported in the language just installed";
    EXPECT_EQ(derivedStateRefreshes, 1);
    EXPECT_EQ(shell, (QStringList{"menu", "titles"}));

    turnEventLoop();
    EXPECT_EQ(shell, (QStringList{"menu", "titles", "menu", "titles"}));

    // Following the system removes the AppleLanguages override instead of storing a value there,
    // while the app's own key still records "system" as the choice.
    language->adoptAppLanguage(AppLanguage::system);
    EXPECT_FALSE(defaults.contains("AppleLanguages"));
    EXPECT_EQ(defaults.string("appLanguage"), "system");
}

TEST_F(WorkspaceLanguageOverAContext, StartsFromTheStoredChoiceUnannouncedAndAnnouncesEveryAssignment)
{
    defaults.set(QStringLiteral("appLanguage"), QStringLiteral("zh-Hans"));
    const std::unique_ptr<WorkspaceLanguage> language = makeLanguage();
    EXPECT_EQ(language->appLanguage(), AppLanguage::zhHans);
    EXPECT_FALSE(language->localizationRefreshID().isNull());
    EXPECT_TRUE(delivered.isEmpty());

    language->setAppLanguage(AppLanguage::zhHans);
    // Two separate assignments outside an operation, both of values already held, account for the
    // two entries expected below.
    language->setLocalizationRefreshID(language->localizationRefreshID());
    EXPECT_EQ(delivered, (QStringList{"language", "language"})) << "an equal value is announced too";
}

TEST_F(WorkspaceLanguageOverAContext, TheSecondShellRefreshIsDroppedOnceTheLanguagesOwnerHasGone)
{
    std::unique_ptr<WorkspaceLanguage> language = makeLanguage();
    language->adoptAppLanguage(AppLanguage::english);
    // Destroyed after the first refresh has run and the second is queued. The list must stay at
    // one pair even though the queued work is still delivered.
    language.reset();

    turnEventLoop();
    EXPECT_EQ(shell, (QStringList{"menu", "titles"}));
}

} // namespace
} // namespace lumaroo
