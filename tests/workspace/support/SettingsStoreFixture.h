#pragma once

#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "support/TemporaryDirectory.h"
#include "support/WorkspaceParts.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WritingPreferences.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace lumaroo {

class MarkdownWorkspace;

namespace test {

// A workspace over a settings store kept in a real folder, whose writes fail while `failing` holds an
// errno; the string tables are the real ones, in the language the store names.
struct SettingsStoreFixture : WorkspaceParts {
    test::TemporaryDirectory folder;
    ManualClock clock;
    ManualTaskRunner runner{clock};
    int failing = 0;
    ScriptedDialogs dialogs;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppLocalization> localization;
    std::unique_ptr<WritingPreferences> preferences;
    std::unique_ptr<MarkdownWorkspace> workspace;

    SettingsStoreFixture();
    ~SettingsStoreFixture() override;

    QString settingsFile() const { return folder.filePath(QStringLiteral("UserDefaults.json")); }

    void writeSettingsFile(const QByteArray& bytes) const
    {
        QFile file(settingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // A launch: the store read from the folder, the language applied, preferences and workspace made.
    void start();
    // Lets the history queue and the pool end what was given them and delivers the results.
    void settle();

    MarkdownWorkspace& operator*() { return *workspace; }
    MarkdownWorkspace* operator->() { return workspace.get(); }

protected:
    MarkdownWorkspace& partsOwner() override { return *workspace; }
};

} // namespace test
} // namespace lumaroo
