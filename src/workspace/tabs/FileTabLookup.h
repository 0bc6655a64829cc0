#pragma once

#include "persistence/files/MarkdownFileStore.h"
#include "workspace/tabs/DocumentSession.h"

#include <QList>
#include <QUrl>

#include <optional>

namespace lumaroo {

// Finds the tab that shows a file by the file itself, not by how its path is spelled: a project opened
// through a linked folder, or a file reached by a hard link, still finds the tab opened by the real path,
// so a command never writes a file behind the tab that holds its unsaved text. A tab whose path is spelled
// the same wins; otherwise the first tab whose file is the same file on disk (device and inode, or the same
// path once links are resolved). Reads the file system; main thread, over the tab list it was made with.
class FileTabLookup final {
public:
    explicit FileTabLookup(const QList<DocumentSession>& sessions);

    // The index of the first tab showing the file; none when no tab does.
    std::optional<qsizetype> tabIndex(const QUrl& file) const;

    // One lookup over the tabs as they are now.
    static std::optional<qsizetype> find(const QList<DocumentSession>& sessions, const QUrl& file);
    // Whether this tab shows the file.
    static bool showsFile(const DocumentSession& session, const QUrl& file);

private:
    struct TabFile {
        qsizetype index = 0;
        QUrl url;      // standardized
        QUrl givenURL; // as the tab holds it
        std::optional<MarkdownFileStore::FileSystemIdentity> identity;
    };
    QList<TabFile> m_files;
};

} // namespace lumaroo
