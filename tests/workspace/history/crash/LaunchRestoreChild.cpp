// A workspace that opens a file, types into it as an editor does, lets the ordinary history write of
// its drafts end, says "ready" and waits to be killed. The data folder is the one of its environment.
//
// Arguments: the file, the text to type (UTF-8), the start and length of the selection after typing.

#include "ChildWorkspace.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>

using namespace lumaroo;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5)
        return 2;
    const QUrl file = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]));
    const QString typed = QString::fromUtf8(argv[2]);
    const DocumentTextRange selection{QByteArray(argv[3]).toLongLong(), QByteArray(argv[4]).toLongLong()};

    test::ChildWorkspace child;
    const std::optional<QUuid> opened = child.openActiveFile(file);
    if (!opened)
        return 3;
    const QUuid id = *opened;
    // Two edits a while apart, so that they are two undo steps.
    const QString original = child.tabs().activeSession().text();
    if (!child.editing().updateSessionCursor(original + typed.left(1), {original.size() + 1, 0}, id))
        return 4;
    child.clock.advance(10);
    if (!child.editing().updateSessionCursor(original + typed, selection, id))
        return 4;
    // The text stays unsaved: the crash comes before the background save.
    child.saving().autoSaveTask().cancel();
    child.runner.advance(WorkspaceDrafts::autosavedDraftPersistDelay);
    child.settle();
    test::ChildWorkspace::sayReadyAndWaitToBeKilled();
}
