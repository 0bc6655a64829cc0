// The asset folder that travels with a document saved elsewhere.

#include "workspace/core/MarkdownWorkspace.h"

#include "workspace/tabs/WorkspaceTabs.h"

#include <QFileInfo>

namespace lumaroo {

std::optional<QUrl> MarkdownWorkspace::existingAssetFolder() const
{
    const std::optional<qsizetype> index = activeSessionIndex();
    if (!index)
        return std::nullopt;
    const DocumentSession& active = m_tabs->sessions()[*index];
    const std::optional<QUrl> source = active.fileURL ? active.fileURL : active.recoverySourceURL;
    if (!source)
        return std::nullopt;
    const QFileInfo file(source->toLocalFile());
    const QString name = file.completeBaseName() + QStringLiteral(".assets");
    const QUrl candidate = QUrl::fromLocalFile(file.path() + u'/' + name + u'/');
    if (QFileInfo(candidate.toLocalFile()).isDir())
        return candidate;
    // Referenced but missing: the copy passes over a folder that does not exist.
    if (active.text().contains(name + u'/'))
        return candidate;
    return std::nullopt;
}

} // namespace lumaroo
