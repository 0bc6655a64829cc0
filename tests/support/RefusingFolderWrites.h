#pragma once

#include "persistence/files/MarkdownFileIO.h"
#include "platform/files/SecurityScopedAccess.h"
#include "support/RefusingWrite.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/files/WorkspaceDocumentSaves.h"

#include <QString>

#include <atomic>
#include <memory>

namespace lumaroo::test {

// The workspace's file layer writes every file whose path holds `folderMarker` (such as "/Locked/") through
// refusingWrite, refused by the system while `refuse` is set, and every other file as usual.
inline void refuseWritesUnder(MarkdownWorkspace& workspace, const QString& folderMarker,
                              std::shared_ptr<std::atomic<bool>> refuse)
{
    const MarkdownFileStore::WriteAtomically refusing = refusingWrite(std::move(refuse));
    const MarkdownFileStore::WriteAtomically write = [refusing,
                                                      folderMarker](const QByteArray& bytes, const QUrl& url,
                                                                    const MarkdownFileStore::WriteOptions& options) {
        if (url.toLocalFile().contains(folderMarker))
            refusing(bytes, url, options);
        else
            MarkdownFileStore::writeFileAtomically(bytes, url, options);
    };
    workspace.documentSaves().setDocumentFileIO(
        MarkdownFileIO(MarkdownFileStore(write, &MarkdownFileStore::moveFileWithoutReplacing), &workspace,
                       &SecurityScopedAccess::startAccessing, &SecurityScopedAccess::stopAccessing,
                       &MarkdownFileIO::defaultBuildSession));
}

} // namespace lumaroo::test
