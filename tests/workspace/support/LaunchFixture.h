#pragma once

#include "persistence/files/MarkdownFileStore.h"
#include "platform/bookmarks/Bookmark.h"
#include "support/TemporaryDirectory.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace lumaroo::test {

// Files in a folder of their own, and a workspace whose history folder is the default one.
struct LaunchFixture {
    TemporaryDirectory root;
    WorkspaceFixture w;

    QUrl writeFile(const QString& name, const QByteArray& bytes) const
    {
        QFile file(root.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return QUrl::fromLocalFile(root.filePath(name));
    }

    // A tab of the file as opened, with its bookmark.
    static DocumentSession fileTab(const QUrl& url)
    {
        return DocumentSession::initLoadedFile(MarkdownFileStore().readFileSnapshot(url), std::nullopt,
                                               Bookmark::make(url), {});
    }

    // The tab with the text typed at its end (an editor's report), caret after it.
    DocumentSession typed(DocumentSession tab, const QString& text)
    {
        w.tabs().setSessions({tab});
        w.tabs().setActiveSessionID(tab.id);
        const QString full = tab.text() + text;
        EXPECT_TRUE(w.editing().updateSessionCursor(full, {full.size(), 0}, tab.id));
        return w.tabs().sessions().first();
    }

    // Writes the tabs' history as the ordinary write of a running workspace does.
    void writeHistory(const QList<DocumentSession>& tabs)
    {
        w.tabs().setSessions(tabs);
        w.history().persistHistoryCheckpoints(tabs, true);
        w.settle();
    }

    void relaunch()
    {
        w.start();
        QThreadPool::globalInstance()->waitForDone();
        w.settle();
    }

    QStringList tabNames()
    {
        QStringList names;
        for (const DocumentSession& tab : w.tabs().sessions()) {
            if (tab.fileURL)
                names.append(QFileInfo(tab.fileURL->toLocalFile()).fileName());
            else if (tab.id == w.tabs().initialSampleDocumentID())
                names.append(QStringLiteral("sample"));
            else
                names.append(QStringLiteral("copy:") + tab.recoveryDisplayName.value_or(QStringLiteral("?")));
        }
        return names;
    }

    qsizetype activeIndex() { return w.tabs().activeSessionIndex().value_or(-1); }
};

} // namespace lumaroo::test
