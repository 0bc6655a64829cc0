#include "workspace/projects/ProjectTreeScan.h"

#include "workspace/projects/ProjectSearchFiles.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace lumaroo {

namespace {

const QSet<QString>& excludedProjectDirectoryNames()
{
    static const QSet<QString> names{QStringLiteral("node_modules"), QStringLiteral("DerivedData"),
                                     QStringLiteral(".build"), QStringLiteral("Build")};
    return names;
}

bool hasMarkdownExtension(const QFileInfo& info)
{
    const QString extension = info.suffix().toLower();
    return extension == QStringLiteral("md") || extension == QStringLiteral("markdown");
}

QCollator makeNodeCollator()
{
    // The C locale's collation compares code units and ignores the numeric mode, so a session
    // without a language still gets the file manager's order from a real one.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// What one scan holds on to: the collation of names and the project folder with its links resolved.
struct ScanContext {
    QCollator collator;
    QString resolvedFolder;
};

QList<ProjectFileNode> scanFolder(const QUrl& folder, int depth, const ScanContext& context);

std::optional<ProjectFileNode> makeNode(const QUrl& entry, int depth, const ScanContext& context)
{
    const QFileInfo info(entry.toLocalFile());
    if (info.fileName().startsWith(QLatin1Char('.')))
        return std::nullopt;
    // A link describes itself, not its target: a linked folder is no folder here, which keeps link
    // loops and folders outside the project out of the scan.
    const bool isDirectory = info.isDir() && !info.isSymLink();
    if (isDirectory) {
        if (excludedProjectDirectoryNames().contains(info.fileName()))
            return std::nullopt;
        return ProjectFileNode{entry, true, scanFolder(entry, depth + 1, context)};
    }
    if (!hasMarkdownExtension(info))
        return std::nullopt;
    // A linked file is left out like a linked folder unless it leads to a file of the project itself.
    if (info.isSymLink() && !linkLeadsIntoProject(info, context.resolvedFolder))
        return std::nullopt;
    return ProjectFileNode{entry, false, {}};
}

QList<ProjectFileNode> scanFolder(const QUrl& folder, int depth, const ScanContext& context)
{
    if (depth > projectScanDepthLimit)
        return {};
    const QDir directory(folder.toLocalFile());
    const QStringList names =
        directory.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    QList<ProjectFileNode> nodes;
    for (const QString& name : names) {
        if (auto node = makeNode(QUrl::fromLocalFile(directory.filePath(name)), depth, context))
            nodes.append(std::move(*node));
    }
    std::stable_sort(nodes.begin(), nodes.end(), [&context](const ProjectFileNode& a, const ProjectFileNode& b) {
        if (a.isDirectory != b.isDirectory)
            return a.isDirectory;
        return context.collator.compare(a.url.fileName(), b.url.fileName()) < 0;
    });
    return nodes;
}

} // namespace

QList<ProjectFileNode> scanProjectDirectory(const QUrl& folder, int depth)
{
    return scanFolder(folder, depth, {makeNodeCollator(), resolvedProjectFolder(folder)});
}

std::optional<ProjectFileNode> makeProjectFileNode(const QUrl& entry, int depth, const QUrl& projectFolder)
{
    return makeNode(entry, depth, {makeNodeCollator(), resolvedProjectFolder(projectFolder)});
}

} // namespace lumaroo
