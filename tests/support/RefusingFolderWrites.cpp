/*
 * Replaces the workspace's document file layer with one whose write step chooses by path between a
 * refusing write and the default one. Moving, security-scoped access and the build session keep
 * their default functions.
 */
#include "support/RefusingFolderWrites.h"

#include "persistence/files/MarkdownFileIO.h"
#include "platform/files/SecurityScopedAccess.h"
#include "support/RefusingWrite.h"
#include "support/WorkspaceParts.h"
#include "workspace/files/WorkspaceDocumentSaves.h"

namespace lumaroo::test {

void refuseWritesUnder(WorkspaceParts& workspace, const QString& folderMarker,
                       std::shared_ptr<std::atomic<bool>> refuse)
{
    // The flag is shared, not copied, so a test can turn refusal on or off after this call.
    const MarkdownFileStore::WriteAtomically refusing = refusingWrite(std::move(refuse));
    const MarkdownFileStore::WriteAtomically write = [refusing,
                                                      folderMarker](const QByteArray& bytes, const QUrl& url,
                                                                    const MarkdownFileStore::WriteOptions& options) {
        // A plain, case-sensitive substring test on the whole local path: "/Locked/" matches
        // "/tmp/Locked/a.md" but not "/tmp/Locked.md".
        if (url.toLocalFile().contains(folderMarker))
            refusing(bytes, url, options);
        else
            MarkdownFileStore::writeFileAtomically(bytes, url, options);
    };
    workspace.documentSaves().setDocumentFileIO(MarkdownFileIO(
        MarkdownFileStore(write, &MarkdownFileStore::moveFileWithoutReplacing), &workspace.workspaceObject(),
        &SecurityScopedAccess::startAccessing, &SecurityScopedAccess::stopAccessing,
        &MarkdownFileIO::defaultBuildSession));
}

} // namespace lumaroo::test
