/*
 * Gives tests one place to reach the parts of a workspace. Each accessor asks partsOwner() afresh
 * and passes on a reference, so nothing is cached or owned here and a reference is good only as
 * long as the part behind it. Including the workspace's full definition here is what lets these
 * bodies call its methods and convert it to other types.
 */
#include "support/WorkspaceParts.h"

#include "workspace/core/MarkdownWorkspace.h"

namespace lumaroo::test {

WorkspaceAnnouncements& WorkspaceParts::announcements()
{
    return partsOwner().announcements();
}

WritingPreferences& WorkspaceParts::writingPreferences()
{
    return partsOwner().writingPreferences();
}

WorkspaceSheets& WorkspaceParts::sheets()
{
    return partsOwner().sheets();
}

WorkspaceStatus& WorkspaceParts::status()
{
    return partsOwner().status();
}

MarkdownEditorContentBoundary& WorkspaceParts::editorContentBoundary()
{
    return partsOwner().editorContentBoundary();
}

WorkspaceTabs& WorkspaceParts::tabs()
{
    return partsOwner().tabs();
}

WorkspacePublishing& WorkspaceParts::publishing()
{
    return partsOwner().publishing();
}

WorkspaceProjects& WorkspaceParts::projects()
{
    return partsOwner().projects();
}

WorkspaceLanguage& WorkspaceParts::language()
{
    return partsOwner().language();
}

WorkspaceHistory& WorkspaceParts::history()
{
    return partsOwner().history();
}

WorkspaceFileOperations& WorkspaceParts::fileOperations()
{
    return partsOwner().fileOperations();
}

WorkspaceDrafts& WorkspaceParts::drafts()
{
    return partsOwner().drafts();
}

WorkspaceEditorContent& WorkspaceParts::editorContent()
{
    return partsOwner().editorContent();
}

WorkspaceEditing& WorkspaceParts::editing()
{
    return partsOwner().editing();
}

WorkspaceFormattedEdits& WorkspaceParts::formattedEdits()
{
    return partsOwner().formattedEdits();
}

WorkspaceEditorInputRecovery& WorkspaceParts::editorInputRecovery()
{
    return partsOwner().editorInputRecovery();
}

WorkspaceFileRecovery& WorkspaceParts::fileRecovery()
{
    return partsOwner().fileRecovery();
}

WorkspaceSessionPersistence& WorkspaceParts::sessionPersistence()
{
    return partsOwner().sessionPersistence();
}

WorkspaceExternalChanges& WorkspaceParts::externalChanges()
{
    return partsOwner().externalChanges();
}

WorkspacePreservedCopies& WorkspaceParts::preservedCopies()
{
    return partsOwner().preservedCopies();
}

WorkspaceDerivedState& WorkspaceParts::derivedState()
{
    return partsOwner().derivedState();
}

WorkspaceDefaultApplication& WorkspaceParts::defaultApplication()
{
    return partsOwner().defaultApplication();
}

WorkspaceAI& WorkspaceParts::assistant()
{
    return partsOwner().assistant();
}

WorkspaceFind& WorkspaceParts::find()
{
    return partsOwner().find();
}

// `export` is a reserved word in C++, so an accessor cannot carry that name.
WorkspaceExport& WorkspaceParts::exporting()
{
    return partsOwner().exporting();
}

WorkspaceCopies& WorkspaceParts::copies()
{
    return partsOwner().copies();
}

WorkspaceCommands& WorkspaceParts::commands()
{
    return partsOwner().commands();
}

WorkspaceAssets& WorkspaceParts::assets()
{
    return partsOwner().assets();
}

WorkspaceEditorRoutes& WorkspaceParts::editorRoutes()
{
    return partsOwner().editorRoutes();
}

// The reference is mutable and leads to the owner's own part: refuseWritesUnder() uses it to
// install another file layer, which then applies to the saves made through that part.
WorkspaceDocumentSaves& WorkspaceParts::documentSaves()
{
    return partsOwner().documentSaves();
}

WorkspaceSaving& WorkspaceParts::saving()
{
    return partsOwner().saving();
}

WorkspaceSaveAssets& WorkspaceParts::saveAssets()
{
    return partsOwner().saveAssets();
}

WorkspaceProjectedRecovery& WorkspaceParts::projectedRecovery()
{
    return partsOwner().projectedRecovery();
}

WorkspaceLaunchRestore& WorkspaceParts::launchRestore()
{
    return partsOwner().launchRestore();
}

WorkspaceFormatting& WorkspaceParts::formatting()
{
    return partsOwner().formatting();
}

// Here the owner itself is returned, seen through another type, rather than something it holds.
// The conversion is implicit, so this stops compiling if the owner no longer offers that type.
WorkspaceDocumentOperations& WorkspaceParts::documentOperations()
{
    return partsOwner();
}

// Comes from the owner's services, as the file access below does, and is const: tests can read
// these settings through it but not change them.
const BuildSettings& WorkspaceParts::buildSettings()
{
    return partsOwner().services().build;
}

const FileAccessServices& WorkspaceParts::fileAccessServices()
{
    return partsOwner().services().fileAccess;
}

// The owner again, this time as a plain QObject, for calls that need an object rather than a part,
// such as the MarkdownFileIO built in refuseWritesUnder().
QObject& WorkspaceParts::workspaceObject()
{
    return partsOwner();
}

} // namespace lumaroo::test
