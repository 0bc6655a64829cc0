#pragma once

#include "markdown/page/ExportFormat.h"
#include "markdown/page/PreviewPlatform.h"
#include "markdown/page/PublishingTheme.h"

#include <QToolBar>

class QAction;
class QMenu;

namespace lumaroo {

class AppLocalization;
class ContentView;
class UserDefaults;
class WorkspaceAnnouncements;
class WorkspaceCommands;
class WorkspaceCopies;
class WorkspaceDocumentSaves;
class WorkspaceEditorContent;
class WorkspaceExport;
class WorkspaceFind;
class WorkspaceFormattedEdits;
class WorkspaceLanguage;
class WorkspacePublishing;
class WorkspaceSheets;
class WorkspaceTabs;
class WritingPreferences;

// The main window's toolbar: the sidebar button, the file commands, the appearance, publishing and export
// menus, the command palette and the preview pane button. A button whose command this build does not
// carry yet is shown disabled rather than left out, so the toolbar keeps its shape.
class MainToolbar final : public QToolBar {
    Q_OBJECT
public:
    // What the buttons and menus run and show, and the signals that tell when those change.
    struct Components {
        WorkspaceTabs& tabs;
        WorkspaceSheets& sheets;
        WorkspaceCommands& commands;
        WorkspaceDocumentSaves& documentSaves;
        WorkspaceFind& find;
        WorkspacePublishing& publishing;
        WorkspaceCopies& copies;
        WorkspaceExport& exporting;
        WorkspaceFormattedEdits& formattedEdits;
        WorkspaceEditorContent& editorContent;
        WorkspaceLanguage& language;
        WritingPreferences& preferences;
        WorkspaceAnnouncements& announcements;
        UserDefaults& defaults;
        const AppLocalization& localization;
    };

    MainToolbar(Components components, ContentView& content, QWidget* parent = nullptr);

    QAction* action(const QString& key) const;
    // The menus of the Publish and Export buttons, filled as they open; `refillMenus` fills them now.
    QMenu* publishMenu() const;
    QMenu* exportMenu() const;
    void refillMenus();

private:
    void build();
    void refresh();
    QAction* add(const QString& key, const QString& accessibleKey, const QString& helpKey);
    // A button whose menu is filled each time it opens; an empty help key leaves the button without help.
    void addMenu(const QString& key, const QString& helpKey, void (MainToolbar::*fill)(QMenu&));
    void fillPublishMenu(QMenu& menu);
    void fillExportMenu(QMenu& menu);
    void selectPlatform(PreviewPlatform platform);
    void selectTheme(PublishingTheme theme);
    void exportForPlatform(ExportFormat format);
    // The open document and its confirmed editor content, as both copy commands need them first.
    bool prepareCopy();
    // In the compact layout the other pane; otherwise the preview beside the editor on or off.
    void togglePreviewPane();

    Components m_components;
    ContentView& m_content;
};

} // namespace lumaroo
