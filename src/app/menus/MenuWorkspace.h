#pragma once

namespace lumaroo {

class AppLocalization;
struct BuildSettings;
class UserDefaults;
class WorkspaceAI;
class WorkspaceAnnouncements;
class WorkspaceCommands;
class WorkspaceCopies;
class WorkspaceDefaultApplication;
class WorkspaceDocumentOperations;
class WorkspaceDocumentSaves;
class WorkspaceEditing;
class WorkspaceExport;
class WorkspaceFileOperations;
class WorkspaceFileRecovery;
class WorkspaceFind;
class WorkspaceFormattedEdits;
class WorkspaceFormatting;
class WorkspaceLanguage;
class WorkspaceProjects;
class WorkspacePublishing;
class WorkspaceSheets;
class WorkspaceTabs;
class WritingPreferences;

// The workspace as the menus see it: the components whose state enables the items and whose operations the
// items run, the operations that span them, and the services the workspace was built with. Every reference
// belongs to one workspace and goes with it; its announcements go last, which is how the menus learn of it.
struct MenuWorkspace {
    WorkspaceAnnouncements& announcements;
    WorkspaceDocumentOperations& documentOperations;
    WritingPreferences& writingPreferences;
    WorkspaceTabs& tabs;
    WorkspaceSheets& sheets;
    WorkspacePublishing& publishing;
    WorkspaceLanguage& language;
    WorkspaceProjects& projects;
    WorkspaceFileOperations& fileOperations;
    WorkspaceDocumentSaves& documentSaves;
    WorkspaceFileRecovery& fileRecovery;
    WorkspaceEditing& editing;
    WorkspaceFormattedEdits& formattedEdits;
    WorkspaceFormatting& formatting;
    WorkspaceFind& find;
    WorkspaceExport& exporting;
    WorkspaceCopies& copies;
    WorkspaceDefaultApplication& defaultApplication;
    WorkspaceCommands& commands;
    WorkspaceAI& assistant;
    UserDefaults& defaults;
    AppLocalization& localization;
    const BuildSettings& build;
};

} // namespace lumaroo
