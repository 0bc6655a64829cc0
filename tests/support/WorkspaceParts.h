#pragma once

class QObject;

namespace lumaroo {

class MarkdownWorkspace;
class MarkdownEditorContentBoundary;
class WorkspaceAI;
class WorkspaceAnnouncements;
class WorkspaceAssets;
class WorkspaceCommands;
class WorkspaceCopies;
class WorkspaceDefaultApplication;
class WorkspaceDerivedState;
class WorkspaceDocumentOperations;
class WorkspaceDocumentSaves;
class WorkspaceDrafts;
class WorkspaceEditing;
class WorkspaceEditorContent;
class WorkspaceEditorInputRecovery;
class WorkspaceEditorRoutes;
class WorkspaceExport;
class WorkspaceExternalChanges;
class WorkspaceFileOperations;
class WorkspaceFileRecovery;
class WorkspaceFind;
class WorkspaceFormattedEdits;
class WorkspaceFormatting;
class WorkspaceHistory;
class WorkspaceLanguage;
class WorkspaceLaunchRestore;
class WorkspacePreservedCopies;
class WorkspaceProjectedRecovery;
class WorkspaceProjects;
class WorkspacePublishing;
class WorkspaceSaveAssets;
class WorkspaceSaving;
class WorkspaceSessionPersistence;
class WorkspaceSheets;
class WorkspaceStatus;
class WorkspaceTabs;
class WritingPreferences;
class FileAccessServices;
struct BuildSettings;

namespace test {

// The components of a fixture's workspace, handed out one by one: a test that drives some concerns includes their
// headers, not the front door's, and is not rebuilt when the front door changes.
class WorkspaceParts {
public:
    virtual ~WorkspaceParts() = default;

    WorkspaceAnnouncements& announcements();
    WritingPreferences& writingPreferences();
    WorkspaceSheets& sheets();
    WorkspaceStatus& status();
    MarkdownEditorContentBoundary& editorContentBoundary();
    WorkspaceTabs& tabs();
    WorkspacePublishing& publishing();
    WorkspaceProjects& projects();
    WorkspaceLanguage& language();
    WorkspaceHistory& history();
    WorkspaceFileOperations& fileOperations();
    WorkspaceDrafts& drafts();
    WorkspaceEditorContent& editorContent();
    WorkspaceEditing& editing();
    WorkspaceFormattedEdits& formattedEdits();
    WorkspaceEditorInputRecovery& editorInputRecovery();
    WorkspaceFileRecovery& fileRecovery();
    WorkspaceSessionPersistence& sessionPersistence();
    WorkspaceExternalChanges& externalChanges();
    WorkspacePreservedCopies& preservedCopies();
    WorkspaceDerivedState& derivedState();
    WorkspaceDefaultApplication& defaultApplication();
    WorkspaceAI& assistant();
    WorkspaceFind& find();
    WorkspaceExport& exporting();
    WorkspaceCopies& copies();
    WorkspaceCommands& commands();
    WorkspaceAssets& assets();
    WorkspaceEditorRoutes& editorRoutes();
    WorkspaceDocumentSaves& documentSaves();
    WorkspaceSaving& saving();
    WorkspaceSaveAssets& saveAssets();
    WorkspaceProjectedRecovery& projectedRecovery();
    WorkspaceLaunchRestore& launchRestore();
    WorkspaceFormatting& formatting();
    // What the views call on the front door itself: opening, switching and closing documents and projects.
    WorkspaceDocumentOperations& documentOperations();
    // What the workspace was built with, beside the services a fixture holds itself (its defaults, clock, tasks).
    const BuildSettings& buildSettings();
    const FileAccessServices& fileAccessServices();
    // The workspace as the object whose life bounds the callbacks a test installs in its components.
    QObject& workspaceObject();

protected:
    // The workspace the fixture built.
    virtual MarkdownWorkspace& partsOwner() = 0;
};

} // namespace test
} // namespace lumaroo
