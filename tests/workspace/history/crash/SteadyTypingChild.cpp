// A workspace over user defaults in a folder that opens a file and types into it steadily, as an editor
// commits a writer's typing, while autosave and the draft persistence run on their own timers. After the
// given number of commits it writes the newest text that reached the disk (the file, or a later draft)
// to the expected-text file, says "ready" and waits to be killed. The data folder is the one of its
// environment; time is the workspace's manual clock, so every run interleaves the same way.
//
// Arguments: the file, the defaults folder, the seconds between commits, the number of commits, the
// expected-text file.

#include "ChildWorkspace.h"
#include "document/session/MarkdownFileURL.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QFile>

using namespace lumaroo;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 6)
        return 2;
    const QUrl file = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]));
    const QString defaultsFolder = QString::fromLocal8Bit(argv[2]);
    const double pause = QByteArray(argv[3]).toDouble();
    const int commits = QByteArray(argv[4]).toInt();
    const QString expectedPath = QString::fromLocal8Bit(argv[5]);

    test::ChildWorkspace child(defaultsFolder);
    const std::optional<QUuid> opened = child.openActiveFile(file);
    if (!opened)
        return 3;
    const QUuid id = *opened;

    // The newest draft of the file's tab handed to the store: its revision and text; none once a
    // list without it (the tab was saved) followed.
    struct StoredDraft {
        quint64 revision;
        QString text;
    };
    std::optional<StoredDraft> stored;
    const QUrl standardFile = standardizedFileURL(file);
    child.drafts().autosavedDraftWriter().writeHook = [&](const QList<AutosavedSessionDraft>& drafts) {
        stored.reset();
        for (const AutosavedSessionDraft& draft : drafts) {
            if (draft.recoverySourceURL && standardizedFileURL(*draft.recoverySourceURL) == standardFile)
                stored = StoredDraft{draft.historyRevision.value_or(0), draft.text};
        }
    };

    for (int commit = 1; commit <= commits; ++commit) {
        const QString text = child.tabs().activeSession().text() + QStringLiteral(" w%1").arg(commit);
        if (!child.editing().updateSessionCursor(text, {text.size(), 0}, id))
            return 4;
        child.runner.advance(pause);
        child.settle();
    }
    child.defaults->synchronize(); // what the store holds is on disk, as it is half a second later

    const DocumentSession tab = child.tabs().activeSession();
    const std::optional<quint64> savedRevision = tab.editingState.session.savedRevision;
    QString expected;
    if (stored && (!savedRevision || stored->revision > *savedRevision)) {
        expected = stored->text;
    } else {
        QFile onDisk(file.toLocalFile());
        if (!onDisk.open(QIODevice::ReadOnly))
            return 5;
        expected = QString::fromUtf8(onDisk.readAll());
    }
    QFile out(expectedPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(expected.toUtf8()) < 0)
        return 6;
    out.close();

    test::ChildWorkspace::sayReadyAndWaitToBeKilled();
}
