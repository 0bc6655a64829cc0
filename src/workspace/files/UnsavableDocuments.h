#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <optional>

namespace lumaroo {

class MarkdownWorkspace;
class WorkspaceSaving;
class WorkspaceTabs;
struct DocumentSession;

// Documents with unsaved changes that cannot be written where they are: their file was deleted or
// moved away, their folder is gone, or the system refuses writes there. Saving them again would fail
// every time, so quitting and closing do not wait for such a save nor give up in silence: they say
// which documents these are and let the writer save each one elsewhere or discard its changes.
namespace unsavable {

enum class Reason { fileMissing, folderMissing, readOnly };

enum class Choice { saveAs, discard, cancel };

// Whether the error of a failed save says that the file or its folder is gone or read-only.
bool isUnwritableSaveError(const std::exception_ptr& error);

// Keeps, for a save of the document to `file` that failed, whether the system refused the write, so
// that a later question about the document knows it even where the folder looks writable (as it does
// to a privileged user).
void noteSaveFailure(WorkspaceSaving& saving, QUuid documentID, const QUrl& file, const std::exception_ptr& error);
// A save of the document succeeded: it is writable again.
void noteSaveSuccess(WorkspaceSaving& saving, QUuid documentID);

// Why the tab's document cannot be saved to its file; none when it has no file or may be saved.
std::optional<Reason> reason(const WorkspaceSaving& saving, const DocumentSession& tab);

// The dirty file tabs, in tab order, whose documents cannot be saved where they are.
QList<DocumentSession> dirtyUnsavableTabs(const WorkspaceTabs& tabs, const WorkspaceSaving& saving);

// The alert that names each document with its file and why it cannot be written there, and offers
// Save As…, Discard… and Cancel (Save As… is the default button). `quitting` words it for a quit that
// waits for the answer, else for closing a tab.
Choice askAboutUnsavableDocuments(MarkdownWorkspace& workspace, const QList<DocumentSession>& tabs, bool quitting);

// The confirmation that discards the changes of the documents for a quit; true when the writer confirms.
bool confirmDiscardingAtQuit(MarkdownWorkspace& workspace, const QList<DocumentSession>& tabs);

// Runs Save As for the tab, made the active one first; true when a write has started.
bool startSaveAs(MarkdownWorkspace& workspace, QUuid documentID);

// After a Save or Save As of the document failed: when its file or folder is gone or read-only, offers
// to save it elsewhere, and runs Save As when the writer accepts. `failure` is the save's message.
void offerSaveAsAfterFailedSave(MarkdownWorkspace& workspace, QUuid documentID, const QString& failure);

// The quit is waiting and one of its saves failed: when documents cannot be saved where they are, asks
// what to do with them and does it. Returns true when it has taken the quit over (answered it, or started
// the saves that answer it later); false when the quit goes on as before, with the documents the writer
// discarded left out of what it waits for.
bool resolveAtQuit(MarkdownWorkspace& workspace);

} // namespace unsavable

} // namespace lumaroo
