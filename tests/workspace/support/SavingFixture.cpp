/*
 * Starts the fixture with no tabs and no journal folder, and routes document saves through a
 * replaceable write.
 */
#include "workspace/support/SavingFixture.h"

#include "workspace/files/WorkspaceDocumentSaves.h"

namespace lumaroo::test {

SavingFixture::SavingFixture()
{
    QDir(MarkdownPendingSaveJournal::defaultDirectory().toLocalFile()).removeRecursively();
    w.tabs().setSessions({});
    w.tabs().setActiveSessionID(std::nullopt);
    useWrite(countingWrite());
}

void SavingFixture::useWrite(MarkdownFileStore::WriteAtomically write)
{
    // Only the write is swapped; moves stay the store's own. A workspace rebuilt by w.start()
    // needs this call again.
    w.documentSaves().setDocumentFileIO(MarkdownFileIO(
        MarkdownFileStore(std::move(write), &MarkdownFileStore::moveFileWithoutReplacing), &w.workspaceObject(),
        &SecurityScopedAccess::startAccessing, &SecurityScopedAccess::stopAccessing,
        &MarkdownFileIO::defaultBuildSession));
}

} // namespace lumaroo::test
