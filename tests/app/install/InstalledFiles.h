#pragma once

// What installing the application puts under its prefix, and nothing else: the install tree test and the
// package test hold the tree and the package to the same list.

#include <QDirIterator>
#include <QString>
#include <QStringList>

namespace lumaroo::test {

inline const QString installedDesktopEntry = QStringLiteral("share/applications/lumaroo-markdown.desktop");
inline const QString installedMetainfo = QStringLiteral("share/metainfo/org.lumaroo.LumarooMarkdown.metainfo.xml");

inline QStringList expectedInstalledFiles()
{
    QStringList files{
        QStringLiteral("bin/lumaroo-markdown"),
        installedDesktopEntry,
        QStringLiteral("share/icons/hicolor/128x128/apps/lumaroo-markdown.png"),
        QStringLiteral("share/icons/hicolor/256x256/apps/lumaroo-markdown.png"),
        QStringLiteral("share/icons/hicolor/48x48/apps/lumaroo-markdown.png"),
        QStringLiteral("share/icons/hicolor/scalable/apps/lumaroo-markdown.svg"),
        installedMetainfo,
    };
    files.sort();
    return files;
}

// Every file and link below `prefix` (folders aside), relative to it, sorted.
inline QStringList filesBelow(const QString& prefix)
{
    QStringList files;
    QDirIterator it(prefix, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next().mid(prefix.size() + 1));
    files.sort();
    return files;
}

} // namespace lumaroo::test
