#include "workspace/assets/MarkdownDraftProjectImages.h"

#include "workspace/assets/MarkdownImageNaming.h"
#include "workspace/assets/MarkdownImageReferenceRepairReferences.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace lumaroo::MarkdownDraftProjectImages {

namespace {

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Where the destination of a reference stands in the text, and the path it spells.
struct WrittenDestination {
    DocumentTextRange range;
    QString path;
};

std::optional<WrittenDestination> writtenDestination(const QString& text,
                                                     const MarkdownImageReferenceRepair::Reference& reference)
{
    // The destination part ends just before the reference's closing ")".
    const qint64 innerStart = reference.range.location + reference.range.length - 1 - reference.inner.size();
    qsizetype start = 0;
    while (start < reference.inner.size() && isSpaceOrTab(reference.inner[start]))
        ++start;
    qsizetype end = start;
    QString path;
    if (start < reference.inner.size() && reference.inner[start] == u'<') {
        end = reference.inner.indexOf(u'>', start);
        if (end < 0)
            return std::nullopt;
        path = reference.inner.mid(start + 1, end - start - 1);
        ++end;
    } else {
        while (end < reference.inner.size() && !isSpaceOrTab(reference.inner[end]))
            ++end;
        path = reference.inner.mid(start, end - start);
    }
    if (text.mid(innerStart, reference.inner.size()) != reference.inner)
        return std::nullopt;
    return WrittenDestination{{innerStart + start, end - start}, path};
}

// A path relative to a folder: not empty, not absolute, without a scheme and without escapes, which the
// system never writes into the paths of the images it stores.
bool isPlainRelativePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\'))
        return false;
    const qsizetype colon = path.indexOf(u':');
    return colon < 0 || (path.indexOf(u'/') >= 0 && path.indexOf(u'/') < colon);
}

QString resolvedPath(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// The image file the path names against one of the bases, directly inside the image folder.
std::optional<QString> storedImage(const QString& path, const QStringList& bases, const QString& imageFolder)
{
    QStringList forms{QUrl::fromPercentEncoding(path.toUtf8()), path};
    forms.removeDuplicates();
    for (const QString& base : bases) {
        for (const QString& form : forms) {
            const QString candidate = QDir::cleanPath(base + u'/' + form);
            const QFileInfo info(candidate);
            if (info.path() == imageFolder && info.isFile())
                return candidate;
        }
    }
    return std::nullopt;
}

// Whether the path, read against the folder, already names the file.
bool stillNames(const QString& path, const QString& folder, const QString& file)
{
    for (const QString& form : {QUrl::fromPercentEncoding(path.toUtf8()), path}) {
        if (resolvedPath(folder + u'/' + form) == resolvedPath(file))
            return true;
    }
    return false;
}

} // namespace

QList<DocumentTextPatch> rebasedReferences(const QString& text, const QList<QUrl>& linkBases, const QUrl& imageFolder,
                                           const QUrl& saveURL)
{
    QStringList bases;
    for (const QUrl& base : linkBases)
        bases.append(QDir::cleanPath(base.toLocalFile()));
    const QString folder = QDir::cleanPath(imageFolder.toLocalFile());
    const QString saveFolder = QFileInfo(QDir::cleanPath(saveURL.toLocalFile())).path();

    QList<DocumentTextPatch> patches;
    for (const MarkdownImageReferenceRepair::Reference& reference :
         MarkdownImageReferenceRepair::findReferences(text)) {
        const std::optional<WrittenDestination> written = writtenDestination(text, reference);
        if (!written || !isPlainRelativePath(written->path))
            continue;
        const std::optional<QString> image = storedImage(written->path, bases, folder);
        if (!image || stillNames(written->path, saveFolder, *image))
            continue;
        // Both sides with their links resolved, so that a project opened through a link still gets the short
        // path between its own folders.
        const QString relative = QDir(resolvedPath(saveFolder)).relativeFilePath(resolvedPath(*image));
        patches.append(DocumentTextPatch{written->range, text.mid(written->range.location, written->range.length),
                                         MarkdownImageNaming::addingPathPercentEncoding(relative)});
    }
    return patches;
}

} // namespace lumaroo::MarkdownDraftProjectImages
