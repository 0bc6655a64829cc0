#pragma once

#include "platform/defaults/UserDefaults.h"
#include "platform/defaults/UserDefaultsFile.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "platform/localization/Localization.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "support/TemporaryDirectory.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/history/WorkspaceHistory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

namespace lumaroo::test {

// A workspace over a settings store kept in a real folder, whose writes fail while `failing` holds an
// errno; the string tables are the real ones, in the language the store names.
struct SettingsStoreFixture {
    test::TemporaryDirectory folder;
    ManualClock clock;
    ManualTaskRunner runner{clock};
    int failing = 0;
    ScriptedDialogs dialogs;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppLocalization> localization;
    std::unique_ptr<WritingPreferences> preferences;
    std::unique_ptr<MarkdownWorkspace> workspace;

    SettingsStoreFixture()
    {
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/LumarooMarkdown"))
            .removeRecursively();
    }
    ~SettingsStoreFixture()
    {
        workspace.reset();
        preferences.reset();
        localization.reset();
        failing = 0;
        defaults.reset();
        installLocalizedStringTable({});
    }

    QString settingsFile() const { return folder.filePath(QStringLiteral("UserDefaults.json")); }

    void writeSettingsFile(const QByteArray& bytes) const
    {
        QFile file(settingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // A launch: the store read from the folder, the language applied, preferences and workspace made.
    void start()
    {
        workspace.reset();
        preferences.reset();
        localization.reset();
        defaults.reset();
        defaults =
            std::make_unique<UserDefaults>(folder.path(), runner, [this](const QString& path, const QByteArray& bytes) {
                return failing != 0 ? failing : userDefaultsFile::writeAtomically(path, bytes);
            });
        localization = std::make_unique<AppLocalization>(
            *defaults, AppLocalization::SystemLanguages{{QStringLiteral("en-US")}, QLocale(QLocale::English)});
        localization->installStringTable();
        preferences = std::make_unique<WritingPreferences>(*defaults, false, QStringList{QStringLiteral("en-US")});
        MarkdownWorkspace::Services services{*defaults, runner, dialogs, *localization, clock};
        services.defaultApplication = DefaultMarkdownApplication(QProcessEnvironment(), QStringLiteral("/nonexistent"));
        workspace = std::make_unique<MarkdownWorkspace>(services, *preferences);
        settle();
    }

    void settle()
    {
        for (int round = 0; round < 4; ++round) {
            workspace->history().historyPersistenceQueue().waitForIdle();
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::sendPostedEvents();
        }
    }

    MarkdownWorkspace& operator*() { return *workspace; }
    MarkdownWorkspace* operator->() { return workspace.get(); }
};

} // namespace lumaroo::test
