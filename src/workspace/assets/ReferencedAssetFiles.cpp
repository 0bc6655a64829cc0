/*
 * Resolves the local references of a Markdown text against the folder of its file and keeps those
 * that land below an ".assets" folder there. Both public functions send the candidate spellings of
 * each reference through one filter, which works on path text alone. They differ in what follows:
 * one settles on a single path per reference by asking the disk, the other keeps each match.
 */
#include "workspace/assets/ReferencedAssetFiles.h"

#include "workspace/assets/MarkdownImageNaming.h"

#include <QDir>
#include <QFileInfo>

namespace lumaroo {

namespace {

// The candidate's standardized path when it names a file below an ".assets" folder that lies directly
// in the document's folder.
std::optional<QString> qualifyingAssetPath(const QString& folder, const QString& candidate)
{
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + candidate);
    // The closing slash keeps "/docs-old/a" from counting as inside "/docs"; a root folder already
    // has it.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (!path.startsWith(prefix))
        return std::nullopt;
    const QStringList below = path.mid(prefix.size()).split(QLatin1Char('/'));
    // "n.assets/a.png" gives two parts and passes; "n.assets" alone gives one, and
    // "img/n.assets/a.png" starts with "img", so both fail.
    if (below.size() < 2 || !below.first().endsWith(QStringLiteral(".assets")))
        return std::nullopt;
    return path;
}

} // namespace

QSet<QString> referencedAssetFilePaths(const QString& markdown, const QUrl& documentURL)
{
    const QString folder = QDir::cleanPath(QFileInfo(documentURL.toLocalFile()).path());
    QSet<QString> paths;
    for (const QStringList& candidates : MarkdownImageNaming::localPathCandidates(markdown)) {
        QStringList qualifying;
        for (const QString& candidate : candidates) {
            if (const auto path = qualifyingAssetPath(folder, candidate))
                qualifying.append(*path);
        }
        // Also guarantees that first() below has an element.
        if (qualifying.isEmpty())
            continue;
        // A dangling link is something at that path all the same.
        const auto existing = std::find_if(qualifying.begin(), qualifying.end(), [](const QString& path) {
            return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
        });
        paths.insert(existing != qualifying.end() ? *existing : qualifying.first());
    }
    return paths;
}

QList<QUrl> referencedAssetFileURLs(const QString& markdown, const QUrl& documentURL)
{
    const QString folder = QDir::cleanPath(QFileInfo(documentURL.toLocalFile()).path());
    QList<QUrl> urls;
    for (const QStringList& candidates : MarkdownImageNaming::localPathCandidates(markdown)) {
        for (const QString& candidate : candidates) {
            // A reference with two qualifying spellings adds two URLs here.
            if (const auto path = qualifyingAssetPath(folder, candidate))
                urls.append(QUrl::fromLocalFile(*path));
        }
    }
    return urls;
}

} // namespace lumaroo
