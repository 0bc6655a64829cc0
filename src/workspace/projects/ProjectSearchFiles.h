#pragma once

#include <QFileInfo>
#include <QList>
#include <QString>
#include <QUrl>

namespace lumaroo {

// The project folder with every link on its path resolved, as the paths of its files are compared with it;
// empty when it does not exist.
QString resolvedProjectFolder(const QUrl& projectFolder);

// Whether a linked file leads to an existing file inside the (resolved) project folder. A link that leads
// out of the project, or nowhere, is no file of the project: reading or writing through it would touch a
// file the user never opened as part of it.
bool linkLeadsIntoProject(const QFileInfo& link, const QString& resolvedFolder);

// The files a project search or replace reads and writes, taken from the project tree's files in tree order,
// each file of the project once: a file (or link) that now leads outside the project folder is left out, a
// link to a file of the project counts at that file's own place, and two paths to one file (links, hard
// links) count once, at the first. A file that is gone stays in the list, so that reading it says so.
// Reads the file system; safe on any thread.
QList<QUrl> projectSearchFiles(const QList<QUrl>& files, const QUrl& projectFolder);

} // namespace lumaroo
