#pragma once

#include "document/editing/MarkdownEditorContentBoundary.h"
#include "markdown/projection/MarkdownVisualProjection.h"
#include "workspace/assets/MacVisualImageResourceContext.h"
#include "workspace/tabs/MacProjectedRecoveryObservation.h"
#include "workspace/tabs/MarkdownVisualRecoveryEvidence.h"
#include "workspace/visual/MacEditorLinkTargetSurface.h"
#include "workspace/visual/MarkdownVisualEditorContentParticipant.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QImage;
class QWidget;

namespace lumaroo {

class Clock;
class DelayedTaskRunner;
class MacEditorRouteController;
class MacLinkTargetEditorController;
class MacVisualImageQuickLook;
class MacVisualNativeSurface;
class MacVisualWorkspaceTextView;
class MarkdownVisualEditorContentParticipant;
class MarkdownVisualEditorOwnerEndpoint;
class ScrollDiagnosticsLog;
class WorkspaceAnnouncements;
class WorkspaceAssets;
class WorkspaceEditorContent;
class WorkspaceEditorRoutes;
class WorkspaceFileOperations;
class WorkspaceFormatting;
class WorkspaceProjectedRecovery;
class WorkspacePublishing;
class WorkspaceStatus;
class WorkspaceTabs;
struct MacProjectedInputRecoveryAccess;

// The visual editor of one mounted host: it owns the surface, its view and the content participant for as long
// as the host lives, and it is the tab's visual route surface. The route controller holds it weakly, and every
// callback it installs elsewhere holds it weakly, so a host that goes away only turns those calls into nothing.
// Main thread only.
class MacWorkspaceVisualHostCoordinator final : public MacEditorLinkTargetSurface,
                                                public std::enable_shared_from_this<MacWorkspaceVisualHostCoordinator> {
public:
    // What the host's parent hands it; replaced by every update, except the owner endpoint, which is kept from the
    // first inputs for the coordinator's whole life.
    // The workspace's components the editor reads and acts on, and the services its surface runs on.
    struct Components {
        const WorkspaceTabs& tabs;
        WorkspaceStatus& status;
        const WorkspacePublishing& publishing;
        WorkspaceAssets& assets;
        WorkspaceFormatting& formatting;
        WorkspaceEditorContent& editorContent;
        WorkspaceProjectedRecovery& projectedRecovery;
        WorkspaceEditorRoutes& editorRoutes;
        const WorkspaceFileOperations& fileOperations;
        // The workspace makes them before every other component and destroys them after them all: while they
        // live, so do the others.
        WorkspaceAnnouncements& announcements;
        const Clock& clock;
        DelayedTaskRunner& tasks;
    };
    // The components as an editor that may outlive them holds them: none once their workspace is gone.
    class WeakComponents final {
    public:
        WeakComponents() = default;
        WeakComponents(const Components& components);
        const Components* get() const { return m_alive ? m_components.get() : nullptr; }
        const Components* operator->() const { return get(); }
        explicit operator bool() const { return get() != nullptr; }
        // What later turns run in the context of, so that they never run once the workspace is gone.
        QObject* context() const { return m_alive.data(); }

    private:
        QPointer<QObject> m_alive;
        std::shared_ptr<const Components> m_components;
    };

    struct Inputs {
        WeakComponents workspace;
        QUuid documentID;
        // The document's owner endpoint; made from the workspace and the document when absent.
        std::shared_ptr<MarkdownVisualEditorOwnerEndpoint> owner;
        MarkdownEditorContentBoundary* boundary = nullptr;
        std::shared_ptr<MacEditorRouteController> route;
        QUuid mountID;
        std::function<void()> onUndo;
        std::function<void()> onRedo;
        std::function<bool()> canUndo;
        std::function<bool()> canRedo;
        std::function<void()> onEditingActivity;
        std::function<void(const MarkdownVisualRecoveryEvidence&)> onRecovery;
        std::function<void(std::exception_ptr)> onError;
        // The window's image viewer, whose session of this editor's view ends when the editor stops taking
        // input or goes away.
        QPointer<MacVisualImageQuickLook> imageQuickLook;
        // The one scroll trace of the application, or none.
        ScrollDiagnosticsLog* scrollDiagnostics = nullptr;
    };

    explicit MacWorkspaceVisualHostCoordinator(Inputs inputs);
    ~MacWorkspaceVisualHostCoordinator() override;
    MacWorkspaceVisualHostCoordinator(const MacWorkspaceVisualHostCoordinator&) = delete;
    MacWorkspaceVisualHostCoordinator& operator=(const MacWorkspaceVisualHostCoordinator&) = delete;

    const Inputs& parent() const { return m_parent; }
    const std::shared_ptr<MarkdownVisualEditorOwnerEndpoint>& ownerEndpoint() const { return m_ownerEndpoint; }
    const std::shared_ptr<MacVisualNativeSurface>& surface() const { return m_surface; }
    const std::shared_ptr<MarkdownVisualEditorContentParticipant>& participant() const { return m_participant; }
    MacVisualWorkspaceTextView* textView() const;
    const std::exception_ptr& creationError() const { return m_creationError; }
    bool didDetach() const { return m_didDetach; }
    const std::optional<QUuid>& providerID() const { return m_providerID; }

    // Builds the editor inside `container` with its input off: the view, or nothing when it could not be built
    // (the reason is kept in creationError and nothing is left registered).
    MacVisualWorkspaceTextView* makeEditor(QWidget& container);
    // The host is on screen: completes the route's switch to this editor, or tells the route why there is none.
    void mounted();
    // New inputs of the same document; those of another document are ignored.
    void update(Inputs inputs);
    // Gives the route up when this editor is the one it shows; the route is then spent.
    void withdrawFromRoute();
    // Leaves the registry for good, keeping unconfirmed input as recovery evidence.
    void detachFromBoundary();

    // What the editor shows that the document has not confirmed, for the workspace's recovery; none when everything
    // is in the document or the editor cannot be asked.
    std::optional<MacProjectedRecoveryObservation> observeProjectedInput();

    // Whether the editor may run a link, paste or insertion command now.
    bool acceptsVisualCommands() const;

    // MacEditorRouteSurface
    std::optional<MarkdownEditorContentBoundary::Registration> contentRegistration() const override;
    std::optional<MarkdownEditorContentSnapshot> pendingInputSnapshot() override;
    MarkdownEditorContentSnapshot confirmedSnapshot() override;
    void installOwnerRead(const MarkdownVisualOwnerRead& owner) override;
    void setRouteInputEnabled(bool enabled) override;
    void focusEditor() override;
    void detachFromContentBoundary() override;
    std::optional<qint64> readingAnchor() const override;
    void holdReadingPosition(qint64 offset) override;

    // MacEditorLinkTargetSurface: opens the link-target dialog for the link or the plain text at the selection.
    void editLinkTarget() override;
    // How many times the link-target dialog was asked for, whether or not it opened.
    int linkTargetRequests() const { return m_linkTargetRequests; }
    // The open link-target dialog, or none.
    MacLinkTargetEditorController* activeLinkController() const;
    // Whether the open dialog may still edit: this editor takes commands and its tab stayed the active one.
    bool isLinkDialogContextCurrent() const;
    // Closes the dialog if it is still the one with this identifier.
    void closeLinkDialog(const QUuid& dialogID);

    // The user's commands from the editor. Opening an image or a table answers only while this editor takes input
    // for the active tab; a background tab's editor opens nothing.
    void openImage(const MarkdownVisualProjection::Image& image, const MacVisualImageResourceContext& context);
    void openTable(DocumentTextRange range);
    // Tells the document where the editor's selection now is, unless typing or a composition is under way.
    void reportSelectionChange();
    // A quote or list change the display cannot make: the tab goes to the source editor.
    void refuseUnsupportedQuote();
    void refuseUnsupportedList();

    // Paste and insertion from outside the keyboard, all as Markdown source at the selection. The clipboard's
    // Markdown or its one image (stored in the asset folder) from the paste command; plain text from the X11
    // selection, answering whether it went in; and the images and files of the editor's own image paste and
    // drop, stored with one reference each.
    void pasteFromClipboard();
    bool insertServiceText(const QString& text);
    QStringList stageVisualPastedImages(const QList<QImage>& images);
    QStringList stageVisualImageFiles(const QList<QUrl>& urls);
    // Moves by one with every change of the clipboard.
    quint64 clipboardChangeCount() const { return m_clipboardChangeCount; }

private:
    void installPasteCallbacks();
    void handlePasteError(const std::exception_ptr& error);
    bool holdsInputAtRisk() const;
    quint64 m_clipboardChangeCount = 0;

    void installCommandCallbacks();
    void buildEditor(MacVisualWorkspaceTextView& view);
    void installSurfaceCallbacks();
    // Offers the editor's projected input to the workspace's recovery while the editor lives.
    void registerRecoveryProvider();
    MacProjectedInputRecoveryAccess makeRecoveryAccess();
    void unregisterRecoveryProvider();
    void handleSurfaceError(const std::exception_ptr& error);
    // Keeps the projected input that an error left unconfirmed for the workspace's recovery.
    void retainProjectedInputForRecovery();
    // Hands the tab to the source editor and says why; answers whether the source editor is in front now.
    bool fallBackToSource(const QString& key);
    void presentLinkDialog(const MarkdownVisualEditorContentParticipant::LinkTargetReview& review, QWidget* window);
    void observeLinkDialogTab(const QUuid& dialogID);
    void installLinkDialogCallbacks(MacLinkTargetEditorController& controller, const QUuid& dialogID);
    std::optional<QString> applyLinkDialog(const QUuid& dialogID, const QString& destination);
    void useSourceFromLinkDialog(const QUuid& dialogID);
    void reportLinkDialogOpeningError(const std::exception_ptr& error);
    void endImageQuickLookOfView();
    void setViewTakesInput(bool takesInput);
    bool isContentSettled(const MarkdownVisualOwnerRead& read,
                          const std::optional<MarkdownEditorContentBoundary::Registration>& registration);
    std::optional<MarkdownVisualOwnerRead> readOwnerIfPossible() const;
    MarkdownEditorContentBoundary* liveBoundary() const;
    void persistProjectedRecoveryRecordsLater() const;

    Inputs m_parent;
    std::shared_ptr<MarkdownVisualEditorOwnerEndpoint> m_ownerEndpoint;
    std::shared_ptr<MacVisualNativeSurface> m_surface;
    std::shared_ptr<MarkdownVisualEditorContentParticipant> m_participant;
    std::exception_ptr m_creationError;
    bool m_didDetach = false;
    std::optional<QUuid> m_providerID;
    int m_linkTargetRequests = 0;
    // The one open link-target dialog and the review it edits; every callback of the dialog names its identifier.
    std::optional<QUuid> m_linkDialogID;
    std::optional<MarkdownVisualEditorContentParticipant::LinkTargetReview> m_linkDialogReview;
    QMetaObject::Connection m_linkDocumentObservation;
    bool m_linkDialogContextInvalidated = false;
    QPointer<MacLinkTargetEditorController> m_activeLinkController;
};

} // namespace lumaroo
