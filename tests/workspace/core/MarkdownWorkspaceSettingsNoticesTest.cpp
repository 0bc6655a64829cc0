/*
 * Checks what the user is told when settings cannot be read or written. A fixture writes a
 * settings file, starts the workspace on it and can make writes fail with a chosen error number.
 * Reading trouble shows in the status after the start; writing trouble shows there after a delayed
 * or direct write, and as an alert when the application wants to quit. A notice must come once and
 * not be repeated while the same trouble lasts, and settings that can be read must survive beside
 * a bad one.
 */
#include "platform/defaults/UserDefaults.h"
#include "workspace/core/AppLanguage.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WorkspaceLanguage.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/support/SettingsStoreFixture.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace lumaroo {
namespace {

using test::SettingsStoreFixture;

// Builds a settings file in which interfaceTheme is the one bad entry: its type tag is colour,
// where the others have string, bool or int. Whole numbers are written as text. The language goes
// in without escaping, so it must hold no quotes or backslashes.
QByteArray settingsWithOneBadValue(const char* language)
{
    return QByteArray(R"({"format": 1, "values": {"appLanguage": {"string": ")") + language +
           R"("}, "publishing.enabled": {"bool": true}, "publishing.migrationVersion": {"int": "1"}, )"
           R"("editor.installationOrigin": {"string": "existing"}, "editor.onboardingVersion": {"int": "1"}, )"
           R"("interfaceTheme": {"colour": "crystal"}}})";
}

TEST(SettingsNotices, SettingsThatCouldNotBeReadAreToldOnceInTheUsersLanguageAndTheRestAreKept)
{
    struct Case {
        const char* language;
        QString notice; // how the status begins
    };
    // The beginning of the notice is enough to tell its language; the file name further on in the
    // message is checked separately.
    const Case cases[] = {
        {"en", QStringLiteral("Some settings could not be read and are back to their defaults.")},
        {"ja",
         QString::fromUtf8("\u4E00\u90E8\u306E\u8A2D\u5B9A\u3092\u8AAD\u307F\u8FBC\u3081\u306A\u304B\u3063\u305F")},
        {"zh-Hans", QString::fromUtf8("\u90E8\u5206\u8BBE\u7F6E\u65E0\u6CD5\u8BFB\u53D6")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        SettingsStoreFixture f;
        f.writeSettingsFile(settingsWithOneBadValue(c.language));
        f.start();
        // The language, the publishing choice and the installation's history survive the bad theme value.
        EXPECT_EQ(f.language().appLanguage(), appLanguageFromRawValue(QString::fromLatin1(c.language)));
        EXPECT_TRUE(f.preferences->publishingEnabled());
        EXPECT_EQ(f.preferences->installationOrigin(), InstallationOrigin::existing);
        EXPECT_TRUE(f.status().statusMessage().startsWith(c.notice)) << f.status().statusMessage().toStdString();
        EXPECT_TRUE(f.status().statusMessage().contains(QStringLiteral("UserDefaults.json.unreadable-1")))
            << f.status().statusMessage().toStdString();

        // A second start on the same store. The notice does not come back, while the values that
        // could be read are still there.
        f.start();
        EXPECT_FALSE(f.status().statusMessage().startsWith(c.notice)) << f.status().statusMessage().toStdString();
        EXPECT_TRUE(f.preferences->publishingEnabled());
        EXPECT_EQ(f.preferences->installationOrigin(), InstallationOrigin::existing);
    }
}

TEST(SettingsNotices, AFailingSettingsWriteIsToldOnceUntilWritesWorkAgain)
{
    SettingsStoreFixture f;
    f.start();
    // Set after the start, so that the launch itself meets no failure.
    f.failing = ENOSPC;
    f.defaults->set(QStringLiteral("interfaceTheme"), QStringLiteral("crystal"));
    // A change is written only after a delay. Moving the runner on by exactly that time brings the
    // write, which now fails.
    f.runner.advance(UserDefaults::writeDelaySeconds);
    EXPECT_EQ(f.status().statusMessage(), QStringLiteral("Settings could not be saved: The disk is full."));

    // A different message makes a repeated notice visible. The delayed write and the direct
    // synchronize both fail here, and neither may replace it.
    f.status().setStatusMessage(QStringLiteral("later"));
    f.defaults->set(QStringLiteral("interfaceTheme"), QStringLiteral("warmQuartz"));
    f.runner.advance(UserDefaults::writeDelaySeconds);
    EXPECT_FALSE(f.defaults->synchronize());
    EXPECT_EQ(f.status().statusMessage(), QStringLiteral("later"));

    // One write that succeeds ends the silence, so the next failure is told again, now with the
    // reason for EACCES.
    f.failing = 0;
    EXPECT_TRUE(f.defaults->synchronize());
    f.failing = EACCES;
    f.defaults->set(QStringLiteral("interfaceTheme"), QStringLiteral("crystal"));
    EXPECT_FALSE(f.defaults->synchronize());
    EXPECT_EQ(f.status().statusMessage(),
              QStringLiteral("Settings could not be saved: Permission to use it was denied."));
}

TEST(SettingsNotices, QuitDoesNotEndQuietlyOverSettingsThatCouldNotBeWritten)
{
    struct Case {
        const char* name;
        std::deque<int> answers; // Cancel, Try Again, Quit Anyway
        bool terminates;
        qsizetype alerts;
    };
    // The numbers are button positions. With 1 and then 0, the second write fails as well, so a
    // second alert appears before the user stays.
    const Case cases[] = {
        {"the user stays", {0}, false, 1},
        {"trying again fails again, then the user stays", {1, 0}, false, 2},
        {"the user quits anyway", {2}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsStoreFixture f;
        f.start();
        f.failing = ENOSPC;
        f.dialogs.alertAnswers = c.answers;
        QList<bool> replies;
        f->handleApplicationShouldTerminate([&replies](bool reply) { replies.append(reply); });
        f.settle();
        // Comparing the whole list also checks that the reply came exactly once, even after a
        // second try.
        EXPECT_EQ(replies, QList<bool>{c.terminates});
        // A wrong count ends the test here, because first() below needs a list that is not empty.
        ASSERT_EQ(f.dialogs.alerts.size(), c.alerts);
        EXPECT_EQ(f.dialogs.alerts.first().message,
                  QStringLiteral("Your settings and unsaved drafts could not be saved."));
        EXPECT_TRUE(f.dialogs.alerts.first().informativeText.startsWith(QStringLiteral("The disk is full.")));
    }

    // With the store writable, the quit asks nothing.
    SettingsStoreFixture f;
    f.start();
    QList<bool> replies;
    f->handleApplicationShouldTerminate([&replies](bool reply) { replies.append(reply); });
    f.settle();
    EXPECT_EQ(replies, QList<bool>{true});
    EXPECT_TRUE(f.dialogs.alerts.isEmpty());
}

TEST(SettingsNotices, AForcedEndReportsWhetherTheDraftsReachedTheDisk)
{
    SettingsStoreFixture f;
    f.start();
    // The outcome is handed back as the return value. A failure does not stick: once writes work
    // again, the same call on the same workspace succeeds.
    f.failing = EIO;
    EXPECT_FALSE(f->persistForForcedTermination(5'000));
    f.failing = 0;
    EXPECT_TRUE(f->persistForForcedTermination(5'000));
}

} // namespace
} // namespace lumaroo
