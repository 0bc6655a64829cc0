#pragma once
#include "document/buffer/DocumentTextRange.h"
#include "workspace/commands/WorkspaceCommandServices.h"
#include "workspace/core/AppLanguage.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace lumaroo {

class UserDefaults;
class WorkspaceAssets;
class WorkspaceCommand;
class WorkspaceContext;
class WorkspaceCopies;
class WorkspaceDefaultApplication;
class WorkspaceDerivedState;
class WorkspaceExport;
class WorkspaceFind;
class WorkspaceFormatting;
class WorkspaceProjects;
class WorkspacePublishing;
class WorkspaceSaving;
class WorkspaceSheets;
class WritingPreferences;
enum class EditorExperience;
struct BuildSettings;
struct ContentActionOrigin;
struct DocumentSession;
struct ProjectFolder;

// The command targets of the menus, the palette, the sidebar and the tab bar. Each runs its guards in order
// (publishing tools where needed, an open tab where needed, confirmed editor content), then acts and reports
// in the status line. Held here: the windows of later components that some commands hand over to, and what
// shows an item in the desktop's file manager.
class WorkspaceCommands final {
public:
    // The components the commands reach.
    struct Components {
        WorkspaceSheets& sheets;
        WorkspaceSaving& saving;
        WorkspaceFind& find;
        WorkspaceDerivedState& derivedState;
        WorkspaceProjects& projects;
        WorkspaceAssets& assets;
        WorkspaceFormatting& formatting;
        WorkspaceExport& exporting;
        WorkspaceCopies& copies;
        WorkspaceDefaultApplication& defaultApplication;
        WorkspacePublishing& publishing;
        WritingPreferences& preferences;
    };
    // What the commands hand over to the operations that span several concerns, which stay with the workspace.
    struct Callbacks {
        // Folds what the tab's editors show into it; false, reported, when it cannot.
        std::function<bool(QUuid)> confirmEditorContent;
        // False, reported, when no document is open.
        std::function<bool()> requireOpenDocument;
        // False, reported, while a save, move or recovery runs or editor input is not yet confirmed.
        std::function<bool()> canBeginDocumentOperation;
        std::function<QString(const DocumentSession&)> tabTitle;
        std::function<ContentActionOrigin()> captureContentActionOrigin;
        std::function<bool(const ContentActionOrigin&)> verifyContentActionOrigin;
        // Where a panel without a folder of its own starts.
        std::function<QUrl()> panelStartingFolder;
        std::function<QString()> suggestedFileName;
        std::function<std::optional<QUrl>()> iCloudDocumentsFolder;

        std::function<void()> newDocument;
        std::function<void()> openDocumentsWithPanel;
        std::function<void()> openProjectWithPanel;
        std::function<void(const QUrl&)> openProject;
        std::function<void(int closedCount, const ProjectFolder&, bool closedTabs)> closeProject;
        std::function<void(const QUrl& destination)> renameDocument;
        std::function<void(const QUrl& destination, const std::optional<QUrl>& sourceAssetFolder, bool saveAs)>
            saveDocument;
        std::function<void()> saveCommand;

        std::function<void(QUuid)> switchToSession;
        std::function<void(QUuid)> closeTab;
        std::function<void()> closeAllTabs;
        std::function<void(std::optional<QUuid> keptID)> closeOtherTabs;
        std::function<bool(const QList<DocumentSession>&)> confirmClosingDirtySessions;
        std::function<void(const QList<QUuid>&, std::function<void()> completion)> closeSessionsPersistingHistory;
        // The one writer of the tab list, and of the active tab.
        std::function<void(QList<DocumentSession>)> setSessions;
        std::function<void(std::optional<QUuid>)> setActiveSessionID;
        std::function<void()> persistClosedTabs;

        std::function<void(const QUrl& folder)> registerAssetFolderAccess;
        // Another try at the asset-folder bookmarks that did not resolve at launch.
        std::function<void()> resolvePendingAssetFolderBookmarks;
        std::function<void(AppLanguage)> adoptAppLanguage;
    };

    WorkspaceCommands(const WorkspaceContext& context, const UserDefaults& defaults, const BuildSettings& build,
                      Components components, Callbacks callbacks);
    WorkspaceCommands(const WorkspaceCommands&) = delete;
    WorkspaceCommands& operator=(const WorkspaceCommands&) = delete;
    ~WorkspaceCommands();

    // The windows of later components that commands hand over to; empty members make their commands
    // unavailable. The application fills them in once it has made those windows.
    WorkspaceCommandServices& services() { return m_services; }
    const WorkspaceCommandServices& services() const { return m_services; }

    // Shows an item in the desktop's file manager; tests replace it. Empty: the desktop's own.
    void setFileManagerRevealer(std::function<void(const QUrl&)> revealer)
    {
        m_fileManagerRevealer = std::move(revealer);
    }
    // The item shown in the file manager through the revealer in place: `shown` runs once it is, and where no
    // file manager and no opener answered, the status line says so and why.
    void showInFileManager(const QUrl& url, std::function<void()> shown = {});

    // File, project and tab commands.
    void newDocumentCommand();
    void openDocumentCommand();
    void openProjectCommand();
    void openContainingFolderAsProject();
    // Whether the sidebar and the menu offer to open the active file's folder: a file without a project.
    bool canOpenContainingFolderAsProject() const;
    // The item is a project item whose folder (or itself, when it is one) receives the new file or folder;
    // without one, the open project's folder.
    void newProjectFile(const std::optional<QUrl>& item = std::nullopt);
    void newProjectFolder(const std::optional<QUrl>& item = std::nullopt);
    void revealInFinder(const std::optional<QUrl>& url);
    void closeProjectCommand(bool closingTabs);
    void renameActiveDocument();
    void closeCurrentTabCommand();
    void closeAllTabsCommand();

    // Settings: the floating toolbar's image insertion.
    void insertImageReplacingRange(DocumentTextRange range);

    // The command palette: availability, then the command's action; an unavailable command only says so.
    bool isCommandEnabled(const WorkspaceCommand& command) const;
    void performCommand(const WorkspaceCommand& command);

    // Editing mode and image insertion.
    void selectEditorExperience(EditorExperience experience);
    void insertImage();

    // Image folders: asking for the folder the active document's images need, and reloading every image.
    void authorizeImageAccess();
    void refreshImages();

    // Tab stepping, writing modes, the cloud library and version history.
    void selectPreviousTab();
    void selectNextTab();
    void toggleFocusMode();
    void toggleTypewriterMode();
    void openICloudLibraryAsProject();
    void revealICloudFolderInFinder();
    void showVersionHistory();

    // Article checks command: checks the active document again and reports the count in the status bar;
    // the cached findings the checks panel shows stay as the derived state left them.
    void runPreflight();

    // The select-language command: refused while a document operation runs, else adopted.
    void selectAppLanguage(AppLanguage language);

private:
    // Whether the active tab, when there is one, has its editors folded into it.
    bool confirmActiveEditorContent();

    const WorkspaceContext& m_context;
    const UserDefaults& m_defaults;
    const BuildSettings& m_build;
    Components m_components;
    Callbacks m_callbacks;
    WorkspaceCommandServices m_services;
    std::function<void(const QUrl&)> m_fileManagerRevealer;
    // A panel's answer comes back while this object lives; a window closed meanwhile drops it.
    QObject m_lifetime;
};

} // namespace lumaroo
