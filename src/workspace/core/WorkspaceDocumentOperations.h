#pragma once

#include "document/editing/MarkdownWorkspaceEditingState.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace lumaroo {

struct ProjectFolder;

// The operations that span several concerns, as the views, menus and shortcuts call them: creating, opening,
// switching, renaming and closing documents and projects. The workspace implements it; a view that needs no more of
// the workspace than these takes this interface with the components it reads, and is not rebuilt when the
// workspace's own header changes.
class WorkspaceDocumentOperations {
public:
    // The tab an open panel was asked from, and the untouched draft it may reuse.
    struct OpenPanelActionOrigin {
        std::optional<QUuid> documentID;
        std::optional<MarkdownWorkspaceEditingState> reusableDraft;
    };

    virtual void newDocument() = 0;
    virtual void openWelcomeSample() = 0;
    virtual void switchToSession(QUuid id) = 0;
    virtual void renameDocument(const QUrl& destination) = 0;

    virtual bool openDocument(const QUrl& url, const std::optional<OpenPanelActionOrigin>& origin) = 0;
    bool openDocument(const QUrl& url) { return openDocument(url, std::nullopt); }
    virtual void openProjectOrFile(const QUrl& url) = 0;
    virtual void openDocumentsWithPanel() = 0;
    virtual void openProjectWithPanel() = 0;
    virtual void openExternalFiles(const QUrl& url) = 0;
    virtual void openExternalArguments(const QStringList& arguments) = 0;
    virtual void handleDroppedFile(const QUrl& url) = 0;
    virtual void openLink(const QUrl& url) = 0;
    virtual bool openProject(const QUrl& url, const std::optional<OpenPanelActionOrigin>& origin) = 0;
    bool openProject(const QUrl& url) { return openProject(url, std::nullopt); }
    virtual void closeProject(int closedCount, const ProjectFolder& folder, bool closedTabs) = 0;

    virtual void closeTab(QUuid id) = 0;
    virtual void closeOtherTabs(std::optional<QUuid> keptID) = 0;
    void closeOtherTabs() { closeOtherTabs(std::nullopt); }
    virtual void closeAllTabs() = 0;

    // Whether a document operation may start now (no file operation, quit or modal window holds it back), telling
    // the user why not when asked to report.
    virtual bool canBeginDocumentOperation(bool report) = 0;
    // Whether a sheet, alert or panel of the workspace is up.
    virtual bool hasBlockingPresentation() const = 0;

protected:
    WorkspaceDocumentOperations() = default;
    ~WorkspaceDocumentOperations() = default;
    WorkspaceDocumentOperations(const WorkspaceDocumentOperations&) = default;
    WorkspaceDocumentOperations& operator=(const WorkspaceDocumentOperations&) = default;
};

} // namespace lumaroo
