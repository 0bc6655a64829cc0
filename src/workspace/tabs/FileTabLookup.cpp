/*
 * Matches a file to a tab in two passes, cheap spelling first and disk identity second. The
 * constructor records spelling and identity once per tab with a file, so a lookup describes the
 * tabs and disk as they were then and its indexes go stale when the list changes.
 */
#include "workspace/tabs/FileTabLookup.h"

#include "document/session/MarkdownFileURL.h"

namespace lumaroo {

namespace {

// A file that cannot be looked at (a folder on the way denies it) has no identity: only its spelling counts.
std::optional<MarkdownFileStore::FileSystemIdentity> identityOf(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    try {
        return MarkdownFileStore::fileSystemIdentity(url);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool referToSameFile(const QUrl& first, const QUrl& second)
{
    if (!first.isLocalFile() || !second.isLocalFile())
        return false;
    try {
        return MarkdownFileStore::urlsReferToSameFile(first, second);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

FileTabLookup::FileTabLookup(const QList<DocumentSession>& sessions)
{
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        if (!sessions[i].fileURL)
            continue;
        const QUrl& given = *sessions[i].fileURL;
        m_files.append(TabFile{i, standardizedFileURL(given), given, identityOf(given)});
    }
}

std::optional<qsizetype> FileTabLookup::tabIndex(const QUrl& file) const
{
    if (m_files.isEmpty())
        return std::nullopt;
    const QUrl standard = standardizedFileURL(file);
    for (const TabFile& tab : m_files) {
        if (tab.url == standard)
            return tab.index;
    }
    // Reached only when no spelling matches, so a later tab with the same spelling beats an
    // earlier one that is merely the same file.
    const std::optional<MarkdownFileStore::FileSystemIdentity> identity = identityOf(file);
    for (const TabFile& tab : m_files) {
        // With an identity, tabs lacking one cannot match; without one, each pair of paths is
        // compared instead, and an error there counts as different.
        if (identity ? tab.identity == identity : referToSameFile(tab.givenURL, file))
            return tab.index;
    }
    return std::nullopt;
}

std::optional<qsizetype> FileTabLookup::find(const QList<DocumentSession>& sessions, const QUrl& file)
{
    return FileTabLookup(sessions).tabIndex(file);
}

bool FileTabLookup::showsFile(const DocumentSession& session, const QUrl& file)
{
    return FileTabLookup({session}).tabIndex(file).has_value();
}

} // namespace lumaroo
