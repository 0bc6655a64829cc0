#pragma once

#include "persistence/files/MarkdownFileStore.h"
#include "platform/dialogs/Dialogs.h"

#include <QUrl>

#include <functional>
#include <optional>

namespace lumaroo {

// What the copies kept before an answer to the external-change prompt go through: the store that writes
// them beside the document, and the panel that asks for another place when the folder refuses them.
class WorkspacePreservedCopies final {
public:
    using DestinationPicker = std::function<std::optional<QUrl>(const Dialogs::SaveLocationChoice&)>;

    WorkspacePreservedCopies() = default;
    WorkspacePreservedCopies(const WorkspacePreservedCopies&) = delete;
    WorkspacePreservedCopies& operator=(const WorkspacePreservedCopies&) = delete;

    // The store's defaults unless a test replaces it to refuse or race a write.
    const MarkdownFileStore& externalChangeCopyStore() const { return m_externalChangeCopyStore; }
    void setExternalChangeCopyStore(MarkdownFileStore store) { m_externalChangeCopyStore = std::move(store); }

    // Empty: the workspace's save panel.
    const DestinationPicker& externalChangeCopyDestinationPicker() const
    {
        return m_externalChangeCopyDestinationPicker;
    }
    void setExternalChangeCopyDestinationPicker(DestinationPicker picker)
    {
        m_externalChangeCopyDestinationPicker = std::move(picker);
    }

private:
    MarkdownFileStore m_externalChangeCopyStore;
    DestinationPicker m_externalChangeCopyDestinationPicker;
};

} // namespace lumaroo
