#pragma once

#include "ai/controller/AIController.h"
#include "ai/controller/AIControllerFixture.h"
#include "ai/keychain/AIKeychain.h"
#include "persistence/history/DocumentSnapshotStore.h"
#include "workspace/ai/WorkspaceAI.h"
#include "workspace/ai/WorkspaceAIServices.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/support/CommandFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QNetworkAccessManager>

#include <memory>

namespace lumaroo::test {

// A workspace without tabs whose assistant runs over in-memory keys, a catalogue that answers when told and a
// device model that answers at once (the default engine); every pause runs on the fixture's manual clock
// (`f.runner.advance(seconds)`). `network` may be pointed at a test server before `install()` is called again.
struct AIWorkspaceFixture {
    CommandFixture f;
    QNetworkAccessManager manager;
    AINetworkSession network{&manager, std::nullopt};
    InMemoryAIKeychain keychain;
    FakeModelCatalog catalog;
    std::shared_ptr<FakeOnDeviceModel> onDevice = std::make_shared<FakeOnDeviceModel>();
    DocumentSnapshotStore snapshots{f.root.filePath(QStringLiteral("Snapshots")), f.clock};

    AIWorkspaceFixture()
    {
        onDevice->available = true;
        install();
        ai().setDefaultEngine(AIEngineChoice::onDevice);
    }

    void install()
    {
        WorkspaceAIServices services;
        services.network = network;
        services.keychain = &keychain;
        services.modelCatalogClient = &catalog;
        services.onDeviceModel = onDevice;
        services.snapshotStore = &snapshots;
        f->assistant().installAI(services);
    }

    AIController& ai() { return *f->assistant().controller(); }

    // Opens an unsaved tab with the text and makes it the active one.
    QUuid open(const QString& text)
    {
        DocumentSession session(text, std::nullopt);
        QList<DocumentSession> sessions = f->tabs().sessions();
        sessions.append(session);
        f->tabs().setSessions(sessions);
        f->tabs().setActiveSessionID(session.id);
        return session.id;
    }

    // Prepares the draft of the action over the range as the editor's entry points do, through the pause.
    std::shared_ptr<AIRequestDraftState> draft(AITextAction action,
                                               std::optional<DocumentTextRange> range = std::nullopt)
    {
        f->assistant().startAIAction(action, range);
        f.runner.advance(0.2);
        return ai().draft();
    }
};

} // namespace lumaroo::test
