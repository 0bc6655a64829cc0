#include "workspace/files/MarkdownFileExtensions.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace lumaroo {

QString lowercasePathExtension(const QUrl& url)
{
    const QString name = lastPathComponent(url);
    const qsizetype dot = name.lastIndexOf(u'.');
    // Everything after the last dot, a leading one too: the file manager and the open panel's filter take
    // ".md" for a Markdown file, so the editor opens it as one.
    if (dot < 0)
        return {};
    return name.mid(dot + 1).toLower();
}

bool hasMarkdownFileExtension(const QUrl& url)
{
    const QString extension = lowercasePathExtension(url);
    return extension == u"md" || extension == u"markdown" || extension == u"txt";
}

bool hasDroppableMediaExtension(const QUrl& url)
{
    static const QSet<QString> media{QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                     QStringLiteral("gif"),  QStringLiteral("webp"), QStringLiteral("tiff"),
                                     QStringLiteral("heic"), QStringLiteral("mp4"),  QStringLiteral("m4v"),
                                     QStringLiteral("mov"),  QStringLiteral("webm"), QStringLiteral("mp3"),
                                     QStringLiteral("m4a"),  QStringLiteral("wav"),  QStringLiteral("aac"),
                                     QStringLiteral("flac"), QStringLiteral("ogg")};
    return media.contains(lowercasePathExtension(url));
}

QString lastPathComponent(const QUrl& url)
{
    const QString path = QDir::cleanPath(url.path());
    return path.section(u'/', -1);
}

} // namespace lumaroo
