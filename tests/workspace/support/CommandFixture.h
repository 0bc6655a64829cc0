#pragma once

#include "persistence/files/MarkdownFileStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "support/TemporaryDirectory.h"
#include "support/WorkspaceParts.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/FileAccessServices.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace lumaroo {

class MarkdownWorkspace;

namespace test {

// Scripted answers, with a moment while a panel or prompt is up in which the test may act (type, switch
// tabs) as a user could before answering.
class PanelDialogs final : public Dialogs {
public:
    ScriptedDialogs script;
    std::function<void()> whilePanelIsUp;

    int runAlert(const Alert& alert) override { return script.runAlert(alert); }
    TextPromptAnswer runTextPrompt(const TextPrompt& prompt) override
    {
        act();
        return script.runTextPrompt(prompt);
    }
    FieldsPromptAnswer runFieldsPrompt(const FieldsPrompt& prompt) override
    {
        act();
        return script.runFieldsPrompt(prompt);
    }
    std::optional<QUrl> chooseFolder(const FolderChoice& choice) override
    {
        act();
        return script.chooseFolder(choice);
    }
    QList<QUrl> chooseFiles(const FileChoice& choice) override
    {
        act();
        return script.chooseFiles(choice);
    }
    std::optional<QUrl> chooseSaveLocation(const SaveLocationChoice& choice) override
    {
        act();
        return script.chooseSaveLocation(choice);
    }

private:
    void act()
    {
        if (auto hook = std::exchange(whilePanelIsUp, nullptr))
            hook();
    }
};

// A workspace without tabs over an in-memory store and real files in a fresh folder; a test build when
// given a label.
struct CommandFixture : WorkspaceParts {
    TemporaryDirectory root;
    UserDefaults defaults;
    ManualClock clock;
    ManualTaskRunner runner{clock};
    PanelDialogs dialogs;
    AppLocalization localization{defaults, {{QStringLiteral("en-US")}, QLocale(QLocale::English)}};
    std::unique_ptr<WritingPreferences> preferences;
    std::unique_ptr<MarkdownWorkspace> workspace;

    explicit CommandFixture(const QString& testBuildLabel = QString(),
                            std::optional<FileAccessServices> fileAccess = std::nullopt);
    ~CommandFixture() override;

    // Destroys the workspace while the fixture lives on, for tests of what outlives it.
    void destroyWorkspace();

    // The parts, as `f->tabs()` reaches them; the workspace itself is `*workspace`.
    WorkspaceParts* operator->() { return this; }

    QUrl url(const QString& name) const { return QUrl::fromLocalFile(root.filePath(name)); }

    QUrl writeFile(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(root.filePath(name)).path());
        QFile file(root.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return url(name);
    }

    QUuid openFile(const QUrl& fileURL)
    {
        return addTab(DocumentSession::initLoadedFile(MarkdownFileStore().readFileSnapshot(fileURL), std::nullopt,
                                                      std::nullopt, {}));
    }

    QUuid openUntitled(const QString& text) { return addTab(DocumentSession(text, std::nullopt, true)); }

    QUuid addTab(const DocumentSession& tab)
    {
        QList<DocumentSession> sessions = tabs().sessions();
        sessions.append(tab);
        tabs().setSessions(sessions);
        tabs().setActiveSessionID(tab.id);
        return tab.id;
    }

    // The text as an editor reports it, with the selection given (the caret at the end by default).
    void type(const QUuid& id, const QString& text, std::optional<DocumentTextRange> selection = std::nullopt)
    {
        ASSERT_TRUE(editing().updateSessionCursor(text, selection.value_or(DocumentTextRange{text.size(), 0}), id));
    }

    QStringList tabNames()
    {
        QStringList names;
        for (const DocumentSession& session : tabs().sessions())
            names.append(session.fileURL ? QFileInfo(session.fileURL->toLocalFile()).fileName() : QStringLiteral("-"));
        return names;
    }

    // Lets every queued history write end and hands its result to the workspace.
    void finishHistory()
    {
        for (int round = 0; round < 4; ++round) {
            history().historyPersistenceQueue().waitForIdle();
            QCoreApplication::sendPostedEvents();
        }
    }

    // Lets work on the pool end and delivers what it handed back to the main thread.
    void finishBackgroundWork()
    {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

protected:
    MarkdownWorkspace& partsOwner() override { return *workspace; }
};

} // namespace test
} // namespace lumaroo
