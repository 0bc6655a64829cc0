/*
 * Derives identities and hashes for the project values. Identities rest on the standardised path,
 * while the hashes take in each field that equality compares, so equal values hash alike.
 */
#include "workspace/core/ProjectValues.h"

#include "document/session/MarkdownFileURL.h"

namespace lumaroo {

namespace {

QString standardizedPath(const QUrl& url)
{
    return standardizedFileURL(url).path();
}

} // namespace

QString BookmarkedURL::id() const
{
    return standardizedPath(url);
}

QString ProjectFileNode::id() const
{
    return standardizedPath(url);
}

QString ProjectSearchResult::id() const
{
    return standardizedPath(url) + QLatin1Char(':') + QString::number(lineNumber) + QLatin1Char(':') +
           QString::number(location) + QLatin1Char(':') + QString::number(length);
}

size_t qHash(const BookmarkedURL& value, size_t seed)
{
    seed = ::qHash(value.url, seed);
    // The leading :: is needed: this namespace's own overloads would hide the global one for bool.
    seed = ::qHash(value.bookmarkData.has_value(), seed);
    return value.bookmarkData ? ::qHash(*value.bookmarkData, seed) : seed;
}

size_t qHash(const ProjectFileNode& value, size_t seed)
{
    seed = ::qHash(value.url, seed);
    seed = ::qHash(value.isDirectory, seed);
    // Recurses through the whole subtree, so child order affects the result.
    for (const ProjectFileNode& child : value.children)
        seed = qHash(child, seed);
    return seed;
}

size_t qHash(const ProjectSearchResult& value, size_t seed)
{
    return qHashMulti(seed, value.url, value.lineNumber, value.location, value.length, value.snippet);
}

} // namespace lumaroo
