#pragma once

#include "ai/controller/AIControllerFixture.h"
#include "ai/support/FakeTlsServer.h"
#include "support/TemporaryDirectory.h"
#include "ui/ai/AIResultSheet.h"
#include "workspace/ai/WorkspaceAI.h"
#include "workspace/ai/WorkspaceAIServices.h"
#include "workspace/commands/ClipboardPasteboard.h"
#include "workspace/commands/WorkspaceCopies.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QNetworkAccessManager>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace lumaroo::test {

// A workspace whose assistant answers on the device at once (or over the fake server once `useCloud` is called),
// the system clipboard as its pasteboard, and the main window's sheet binding over a shown host, so that the
// result sheet is presented and dismissed as in the application.
struct AIResultSheetFixture {
    TemporaryDirectory folder;
    InMemoryAIKeychain keychain;
    FakeModelCatalog catalog;
    std::shared_ptr<FakeOnDeviceModel> onDevice = std::make_shared<FakeOnDeviceModel>();
    QNetworkAccessManager manager;
    ClipboardPasteboard pasteboard;
    WorkspaceFixture w;
    QWidget host;
    std::unique_ptr<MainWindowSheets> sheets;

    AIResultSheetFixture()
    {
        onDevice->available = true;
        WorkspaceAIServices services;
        services.network = {&manager, FakeTlsServer::clientConfiguration()};
        services.keychain = &keychain;
        services.modelCatalogClient = &catalog;
        services.onDeviceModel = onDevice;
        w.assistant().installAI(services);
        ai().setDefaultEngine(AIEngineChoice::onDevice);
        w.copies().setPasteboard(&pasteboard);
        host.resize(900, 700);
        host.show();
        MainWindowSheetMakers makers;
        makers.aiResult = AIResultSheet::maker(w.assistant(), w.copies(), w.defaults, w.announcements());
        sheets = std::make_unique<MainWindowSheets>(
            MainWindowSheets::Components{w.sheets(), w.writingPreferences(), w.assistant(), w.editorInputRecovery(),
                                         w.history(), w.announcements()},
            &host, makers);
    }

    ~AIResultSheetFixture()
    {
        sheets.reset();
        w.copies().setPasteboard(nullptr);
    }

    AIController& ai() { return *w.assistant().controller(); }

    // The server's answers from now on, through a custom endpoint with a stored key.
    void useCloud(FakeTlsServer& server)
    {
        ai().setDefaultEngine(AIEngineChoice::cloud);
        ai().setCloudProvider(AICloudProvider::custom);
        ai().setCustomBaseURL(server.baseURL() + QStringLiteral("/v1"));
        ai().setModel(QStringLiteral("test-model"));
        keychain.items.insert(ai().keychainAccount(), QStringLiteral("sk-sheet-key"));
    }

    QUuid open(const QString& text)
    {
        DocumentSession session(text, std::nullopt);
        w.tabs().setSessions({session});
        w.tabs().setActiveSessionID(session.id);
        return session.id;
    }

    QString documentText() { return w.tabs().activeSession().text(); }

    void edit(const QUuid& id, const QString& text)
    {
        w.editorContent().updateSession(id, [&](DocumentSession& session) {
            session.editingState.replaceMaterializedText(text, {0, 0}, DocumentEditOrigin::source);
        });
    }

    // Starts the action on the range and lets the run begin; the sheet is up once this returns.
    AIResultSheet* start(AITextAction action, DocumentTextRange range, const QString& answer = {})
    {
        onDevice->answer = answer;
        w.assistant().prepareAIRequestDraft(action, range);
        w.assistant().startAIRequest();
        w.runner.advance(0.3);
        return sheet();
    }

    // Starts the action and waits for the whole answer.
    AIResultSheet* finish(AITextAction action, DocumentTextRange range, const QString& answer)
    {
        AIResultSheet* shown = start(action, range, answer);
        waitForStatus(AIResultState::Status::done);
        return shown;
    }

    bool waitForStatus(AIResultState::Status status)
    {
        return QTest::qWaitFor([&] { return ai().session() && ai().session()->status() == status; }, 30'000);
    }

    AIResultSheet* sheet() const
    {
        return qobject_cast<AIResultSheet*>(sheets->presentedSheet(&MainWindowSheetMakers::aiResult));
    }

    template <typename T = QWidget> T* find(const QString& name) const
    {
        AIResultSheet* shown = sheet();
        return shown ? shown->findChild<T*>(name) : nullptr;
    }

    // Shown inside the sheet, whatever the sheet's own visibility.
    bool shows(const QString& name) const
    {
        QWidget* widget = find(name);
        return widget && widget->isVisibleTo(sheet());
    }
};

} // namespace lumaroo::test
