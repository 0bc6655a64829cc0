/*
 * Answers which granted folders cover a document folder or the images its text refers to, reading
 * the shared table m_assetFolderAccessURLs without changing it. Coverage is decided by comparing
 * path components, and results are sorted because the hash they come from has no stable order. The
 * image query builds on the other two: it takes the grant covering the document folder and those
 * inside it, then looks above each referenced image if some grants are still uncollected.
 */
#include "workspace/files/WorkspaceSaving.h"

#include "document/session/MarkdownFileURL.h"
#include "markdown/syntax/MarkdownImageDestinations.h"

#include <QMap>
#include <QStringList>

#include <algorithm>

namespace lumaroo {

namespace {

// Skipping empty parts makes a trailing slash irrelevant, and the root folder yields an empty
// list.
QStringList pathComponents(const QUrl& url)
{
    return standardizedFileURL(url).path().split(u'/', Qt::SkipEmptyParts);
}

// Compares whole components, so /notes does not cover /notes-old. Equal lists count as a prefix,
// and an empty prefix matches everything.
bool beginsWith(const QStringList& parts, const QStringList& prefix)
{
    // Must come first: this form of std::equal reads as many parts as the prefix has and would run
    // past a shorter list.
    if (prefix.size() > parts.size())
        return false;
    return std::equal(prefix.begin(), prefix.end(), parts.begin());
}

} // namespace

bool fileURLSortsDeeperFirst(const QUrl& a, const QUrl& b)
{
    const qsizetype depthA = pathComponents(a).size();
    const qsizetype depthB = pathComponents(b).size();
    if (depthA != depthB)
        return depthA > depthB;
    return a.path() < b.path();
}

bool fileURLPathSortsBefore(const QUrl& a, const QUrl& b)
{
    return standardizedFileURL(a).path() < standardizedFileURL(b).path();
}

std::optional<QUrl> WorkspaceSaving::assetFolderAccessURL(const std::optional<QUrl>& folder) const
{
    if (!folder)
        return std::nullopt;
    const QUrl standard = standardizedFileURL(*folder);
    // No ancestor can be closer than a grant for the folder itself, so a hit skips the scan.
    const auto exact = m_assetFolderAccessURLs.constFind(standard.path());
    if (exact != m_assetFolderAccessURLs.cend())
        return *exact;
    const QStringList folderParts = pathComponents(standard);
    QList<QUrl> ancestors;
    for (const QUrl& granted : m_assetFolderAccessURLs) {
        if (beginsWith(folderParts, pathComponents(granted)))
            ancestors.append(granted);
    }
    if (ancestors.isEmpty())
        return std::nullopt;
    // With grants for /a and /a/b, the folder /a/b/c matches both; /a/b has two components against
    // one and is returned.
    std::sort(ancestors.begin(), ancestors.end(), fileURLSortsDeeperFirst);
    return ancestors.first();
}

QList<QUrl> WorkspaceSaving::assetFolderAccessURLsInside(const std::optional<QUrl>& folder) const
{
    if (!folder)
        return {};
    const QStringList folderParts = pathComponents(*folder);
    QList<QUrl> inside;
    for (const QUrl& granted : m_assetFolderAccessURLs) {
        const QStringList parts = pathComponents(granted);
        // The strict size test leaves out a grant for the folder itself, which
        // assetFolderAccessURL reports.
        if (parts.size() > folderParts.size() && beginsWith(parts, folderParts))
            inside.append(granted);
    }
    std::sort(inside.begin(), inside.end(), fileURLPathSortsBefore);
    return inside;
}

QList<QUrl> WorkspaceSaving::imageAccessURLs(const std::optional<QUrl>& documentFolder, const QString& text) const
{
    // Runs at every preview refresh, print, export and image write: nothing to do without grants, and the
    // text is read only when the folder alone has not already collected every grant.
    const QHash<QString, QUrl>& grants = m_assetFolderAccessURLs;
    if (grants.isEmpty())
        return {};
    // Keyed by standardized path, so a grant found by several routes is kept once and the result
    // comes out in path order.
    QMap<QString, QUrl> collected;
    const auto add = [&collected](const QUrl& grant) { collected.insert(standardizedFileURL(grant).path(), grant); };
    std::optional<QUrl> folder;
    if (documentFolder) {
        folder = standardizedFileURL(*documentFolder);
        if (const std::optional<QUrl> covering = assetFolderAccessURL(folder))
            add(*covering);
        for (const QUrl& inside : assetFolderAccessURLsInside(folder))
            add(inside);
    }
    if (collected.size() < grants.size()) {
        struct Grant {
            QStringList parts;
            QString path;
            QUrl url;
        };
        QList<Grant> deepestFirst;
        for (const QUrl& grant : grants)
            deepestFirst.append({pathComponents(grant), standardizedFileURL(grant).path(), grant});
        // Sorted once, so the first match for each image below is its deepest grant.
        std::sort(deepestFirst.begin(), deepestFirst.end(), [](const Grant& a, const Grant& b) {
            return a.parts.size() != b.parts.size() ? a.parts.size() > b.parts.size() : a.path < b.path;
        });
        for (const QUrl& image : collectLocalFileReferenceURLs(text, folder)) {
            const QStringList imageParts = pathComponents(image);
            // A folder strictly above the image: a grant for the image's own path never covers it.
            const auto above = std::find_if(deepestFirst.cbegin(), deepestFirst.cend(), [&](const Grant& grant) {
                return grant.parts.size() < imageParts.size() && beginsWith(imageParts, grant.parts);
            });
            if (above != deepestFirst.cend())
                add(above->url);
        }
    }
    return collected.values();
}

} // namespace lumaroo
