#pragma once

#include "support/TemporaryDirectory.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace lumaroo::test {

// A file with the bytes under the folder, intermediate folders made; its URL.
inline QUrl writeFile(const TemporaryDirectory& root, const QString& name, const QByteArray& bytes)
{
    const QString path = root.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return QUrl::fromLocalFile(path);
}

inline QUrl makeFolder(const TemporaryDirectory& root, const QString& name)
{
    QDir().mkpath(root.filePath(name));
    return QUrl::fromLocalFile(root.filePath(name));
}

// Lets every read and scan on the pool finish and delivers what they handed back to the main thread.
inline void finishBackgroundWork()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

inline QStringList tabFileNames(const WorkspaceTabs& tabs)
{
    QStringList names;
    for (const DocumentSession& session : tabs.sessions())
        names.append(session.fileURL ? QFileInfo(session.fileURL->toLocalFile()).fileName() : QStringLiteral("-"));
    return names;
}

inline QString activeFileName(const WorkspaceTabs& tabs)
{
    const DocumentSession active = tabs.activeSession();
    return active.fileURL ? QFileInfo(active.fileURL->toLocalFile()).fileName() : QStringLiteral("-");
}

} // namespace lumaroo::test
