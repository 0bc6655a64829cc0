#pragma once

#include "persistence/journal/MarkdownPendingSaveJournal.h"
#include "platform/tasks/SerialQueue.h"
#include "workspace/recovery/FileRecoveryItem.h"
#include "workspace/recovery/FileRecoveryListing.h"
#include "workspace/recovery/FileRecoveryVariant.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <functional>
#include <optional>
#include <variant>

namespace lumaroo {

class AppLocalization;
class WorkspaceContext;
class WorkspaceFileOperations;
class WorkspaceSaving;
class WorkspaceSheets;
struct DocumentSession;

// The file recovery manager over the pending-save journal (saves and moves begun and never cleared, and whatever
// else lies in its folder): its rows listed off the main thread with only the newest reload publishing, one action
// at a time opening a content as a new unsaved tab, exporting a part to a file or removing a record, never beside a
// save, a move or the save before quitting, and the one way its failures are reported.
//
// It holds the rows of the last reload, the line that says how full the journal is, the manager's error text and
// whether a reload runs; every assignment stores the value and then announces it, also of an equal value. Beside
// these, the manager reads and writes state other components hold: whether it shows
// (WorkspaceSheets::isFileRecoveryManagerVisible), whether an action runs (WorkspaceFileOperations::isFileRecoveryBusy)
// and the main window's notice (WorkspaceStatus::fileRecoveryNotice). Whether an action may run also changes with the
// tabs' pending saves.
class WorkspaceFileRecovery final {
public:
    // The components the manager calls.
    struct Components {
        WorkspaceSheets& sheets;
        WorkspaceFileOperations& fileOperations;
        const WorkspaceSaving& saving;
    };
    // What the manager asks of the concerns that open, store and show tabs, which stay with the workspace.
    struct Callbacks {
        // The journal's folder as the error texts name it; none where no data folder is known.
        std::function<std::optional<QUrl>()> pendingFileSavesDirectory;
        // Where the export panel starts.
        std::function<QUrl()> panelStartingFolder;
        // Hands a folder to the desktop's opener; false when none took it.
        std::function<bool(const QUrl&)> openURL;
        // Confirms the tab's editor content before another tab comes in front of it; false, reported, when it cannot.
        std::function<bool(QUuid)> confirmEditorContent;
        // Appends the tab to the tab list and makes it the active one.
        std::function<void(const DocumentSession&)> addActiveTab;
        // Stores the open tabs and their drafts at once and computes the active tab's derived state again.
        std::function<void()> persistOpenTabs;
        // The journal changed: the sheets that show what it holds look again.
        std::function<void()> announceJournalChange;
    };
    // A reload's rows and capacity line, or why the journal could not be read.
    using FileRecoveryListingResult = std::variant<FileRecoveryListing, std::exception_ptr>;

    // `announceChange` tells of a change of the rows, the capacity line, the error text or the loading flag.
    WorkspaceFileRecovery(const WorkspaceContext& context, Components components, Callbacks callbacks,
                          std::function<void()> announceChange);
    ~WorkspaceFileRecovery();
    WorkspaceFileRecovery(const WorkspaceFileRecovery&) = delete;
    WorkspaceFileRecovery& operator=(const WorkspaceFileRecovery&) = delete;

    const QList<FileRecoveryItem>& fileRecoveryItems() const { return m_fileRecoveryItems; }
    void setFileRecoveryItems(QList<FileRecoveryItem> items);
    const QString& fileRecoveryStorageSummary() const { return m_fileRecoveryStorageSummary; }
    void setFileRecoveryStorageSummary(QString summary);
    const std::optional<QString>& fileRecoveryManagerError() const { return m_fileRecoveryManagerError; }
    void setFileRecoveryManagerError(std::optional<QString> error);
    bool isFileRecoveryLoading() const { return m_isFileRecoveryLoading; }
    void setIsFileRecoveryLoading(bool loading);
    // The identity of the newest reload, whose result alone may publish; a new one drops the reload in flight.
    // Never announced.
    QUuid fileRecoveryRefreshID() const { return m_fileRecoveryRefreshID; }
    // Where the journal is read and written off the main thread.
    SerialQueue& fileRecoveryQueue() { return m_fileRecoveryQueue; }

    // The menu command and the status bar's notice: shows the manager, then reloads with the error cleared.
    void showFileRecoveryManager();
    // Reads the journal again on the file-recovery queue; only the newest reload publishes.
    void reloadFileRecoveryItems(bool clearError);
    // The rows of every record of the journal's inventory and the capacity line; throws what the
    // inventory throws. Any thread: reads nothing of a workspace.
    static FileRecoveryListing makeFileRecoveryItems(const MarkdownPendingSaveJournal& journal,
                                                     const std::optional<QUrl>& directory,
                                                     const AppLocalization& localization);
    // Publishes a reload's result while its identifier is still the newest.
    void applyFileRecoveryItems(const QUuid& refreshID, const FileRecoveryListingResult& result);
    // One row; the directory only names the journal folder in the status text of a record with an issue.
    // Any thread; never throws.
    static FileRecoveryItem makeFileRecoveryItem(const MarkdownPendingSaveJournal::RecordSnapshot& record,
                                                 const std::optional<QUrl>& directory,
                                                 const AppLocalization& localization);
    // A save, a move or a direct write changed the pending-save journal: the reload in flight no longer
    // counts, and a manager on screen reads the journal again.
    void fileRecoveryJournalDidChange();
    // False while an action runs, a move runs, the save before quitting runs or any tab has a save pending.
    bool canRunFileRecoveryAction() const;

    // Opens the variant of the row as a new unsaved tab (read again on the file-recovery queue); the
    // manager closes when the tab is adopted, the record stays.
    void openFileRecoveryItem(const FileRecoveryItem& item, FileRecoveryVariant variant);
    // Export: the save panel (proposing "Recovery-<request>-<part>.<extension>"), then the part written by
    // the journal to a new file; never onto a file the record refers to nor over an existing one.
    void exportFileRecoveryItem(const FileRecoveryItem& item, MarkdownPendingSaveJournal::ExportPart part);
    // Removal: the sheet's Remove button asks confirmAndRemoveFileRecoveryItem, which checks the busy rule,
    // asks (Cancel first and the default, so Return never removes), checks again and removes.
    void confirmAndRemoveFileRecoveryItem(const FileRecoveryItem& item);
    void removeFileRecoveryItem(const FileRecoveryItem& item);
    // Makes the journal folder when missing and hands it to the desktop's opener.
    void showFileRecoveryFolder();

private:
    // A tab read for an open action, or why it could not be.
    using FileRecoverySessionResult = std::variant<DocumentSession, std::exception_ptr>;

    // The busy rule, then the journal an action works on: on success clears the error, marks the manager busy
    // and answers the journal; else shows the busy text, or the journal's error with the manager no longer busy.
    std::optional<MarkdownPendingSaveJournal> beginFileRecoveryOperation();
    // The busy rule without marking busy; a refusal shows the busy text.
    bool checkFileRecoveryActionAllowed();
    // The failure's text in the manager, the main window's notice and the status line.
    void reportFileRecoveryError(const std::exception_ptr& error);
    // Whether a tab waits for its save to end.
    bool hasPendingSave() const;

    // File-recovery queue: the record read again under the folder's lock and the tab built from it.
    static DocumentSession makeFileRecoverySession(const MarkdownPendingSaveJournal& journal,
                                                   const FileRecoveryItem& item, FileRecoveryVariant variant,
                                                   const AppLocalization& localization);
    // Adopts the tab read, unless a move, the quit's saving or a save began meanwhile, or the active tab's
    // editor content cannot be confirmed.
    void openFileRecoverySession(const FileRecoverySessionResult& result);

    std::optional<QUrl> makeFileRecoveryExportPanel(const FileRecoveryItem& item,
                                                    MarkdownPendingSaveJournal::ExportPart part);
    void exportFileRecoveryPart(const FileRecoveryItem& item, MarkdownPendingSaveJournal::ExportPart part,
                                const QUrl& destination);
    void finishFileRecoveryExport(const std::exception_ptr& error, const QUrl& destination);
    bool confirmRemoveFileRecoveryItem(const FileRecoveryItem& item);
    void finishFileRecoveryRemoval(const std::exception_ptr& error);

    const WorkspaceContext& m_context;
    Components m_components;
    Callbacks m_callbacks;
    std::function<void()> m_announceChange;
    QList<FileRecoveryItem> m_fileRecoveryItems;
    QString m_fileRecoveryStorageSummary;
    std::optional<QString> m_fileRecoveryManagerError;
    bool m_isFileRecoveryLoading = false;
    QUuid m_fileRecoveryRefreshID = QUuid::createUuid();
    // The queue's answers come back to this object and are dropped once it is gone; the queue, declared after
    // it, waits for its jobs first.
    QObject m_answers;
    SerialQueue m_fileRecoveryQueue{QStringLiteral("LumarooMarkdown.fileRecovery"), QThread::HighPriority};
};

} // namespace lumaroo
