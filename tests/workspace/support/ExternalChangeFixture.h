#pragma once

#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceExternalChanges.h"
#include "workspace/support/SavingFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

namespace lumaroo::test {

// Real files in a fresh folder; the window's activation is what AppWindowCoordinator does, a check of the
// active tab, and the background reads are let finish and handed back explicitly.
struct ExternalChangeFixture : SavingFixture {
    void activate() { w.externalChanges().scheduleExternalChangeCheck(*w.tabs().activeSessionID()); }
    void activateAndSettle()
    {
        activate();
        finishWrites();
    }
    quint64 reads() { return w.externalChanges().readsStarted(); }
    QByteArray rawBytes(const QUuid& id) { return tab(id).editingState.session.buffer.snapshot().snapshotRawData(); }
    QByteArray baseline(const QUuid& id) { return tab(id).editingState.session.fileSnapshot->data; }
    bool unsaved(const QUuid& id) { return tab(id).editingState.editingStateRequiresSave(); }
    std::optional<QUuid> promptDocument() { return w.status().externalChangePromptDocumentID(); }
    std::optional<QUuid> promptToken() { return w.externalChanges().promptToken(); }
    QByteArray promptBytes()
    {
        const std::optional<MarkdownFileSnapshot>& snapshot = w.externalChanges().promptSnapshot();
        return snapshot ? snapshot->data : QByteArray("<none>");
    }
    // A tab holding text the user typed and that is not saved yet (the manual clock keeps the autosave off).
    QUuid unsavedFile(const QString& name, const QByteArray& onDisk, const QString& typed)
    {
        const QUuid id = openFile(writeFile(name, onDisk));
        type(id, typed);
        EXPECT_TRUE(unsaved(id));
        return id;
    }
};

} // namespace lumaroo::test
