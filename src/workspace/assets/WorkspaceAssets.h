#pragma once

#include "capture/geometry/ScreenCaptureResult.h"
#include "document/buffer/DocumentTextRange.h"
#include "document/editing/MarkdownWorkspaceEditingState.h"
#include "platform/tasks/DelayedTask.h"
#include "workspace/assets/MacVisualImageAccess.h"
#include "workspace/assets/MacVisualImageResourceContext.h"
#include "workspace/assets/MacVisualPasteAssets.h"
#include "workspace/assets/MarkdownImageReferenceRepair.h"
#include "workspace/assets/MarkdownImageReferenceRepairPlan.h"
#include "workspace/core/ContentActionOrigin.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

class QImage;

namespace lumaroo {

class ScreenCaptureOperations;
class WorkspaceContext;
class WorkspaceDerivedState;
class WorkspaceFileOperations;
class WorkspaceFind;
class WorkspaceHistory;
class WorkspaceProjects;
class WorkspaceSheets;
struct DocumentSession;

// Images brought into documents and the references to them: the asset folder of the active document and the
// drop, paste, open-panel, dialog and screenshot routes that store files there and reference them on a line of
// their own; the folders a document's images are read from; the visual editor's images; and the repair of
// references to badly named asset files, with the offer after a tab switch and the asset files each tab referenced
// when first seen.
//
// It holds the revision that tells image views to load again, the repair prompt on screen, the files offered a
// repair in this run, the check that waits for a tab to be ready for the offer and the access its plan holds, and
// the asset baselines; the two announced values store and then announce, also an equal value.
class WorkspaceAssets final {
public:
    // The image-name repair check asks at most this often, this far apart.
    static constexpr double imageNameRepairWait = 0.5;
    static constexpr int imageNameRepairMaximumWaits = 2400;

    // The components the images call.
    struct Components {
        WorkspaceSheets& sheets;
        const WorkspaceProjects& projects;
        const WorkspaceFileOperations& fileOperations;
        const WorkspaceHistory& history;
        WorkspaceFind& find;
        WorkspaceDerivedState& derivedState;
    };
    // What the images ask of the concerns that still live on the workspace.
    struct Callbacks {
        // True when a tab is open; else reports that none is.
        std::function<bool()> requireOpenDocument;
        // Folds what the tab's editors show into it; false, reported, when it cannot.
        std::function<bool(QUuid)> confirmEditorContent;
        // The active document as an action finds it, and whether it is still so (reported when not).
        std::function<ContentActionOrigin()> captureContentActionOrigin;
        std::function<bool(const ContentActionOrigin&)> verifyContentActionOrigin;
        // The active tab's selection, as its editors last reported it.
        std::function<DocumentTextRange()> activeSelectionRange;
        // Replaces the range of the active tab as one undoable formatting edit with the selection after it.
        std::function<bool(DocumentTextRange, const QString&, DocumentTextRange)> applyFormattingReplacement;
        // Brings the tab to the front as a click on it would.
        std::function<void(QUuid)> switchToSession;
        // The one way a tab changes; false when no tab has the id or the change was refused.
        std::function<bool(QUuid, const std::function<void(DocumentSession&)>&)> updateSession;
        // A sheet, a prompt, a modal window or unsettled recovery input has the user's attention.
        std::function<bool()> hasBlockingPresentation;
        // Starts access to the tab's file, its project and the folders it reads; gives back what ends it.
        std::function<std::function<void()>(const DocumentSession&)> openSessionFileAccess;
        // The granted asset folder that covers the folder, if any.
        std::function<std::optional<QUrl>(const std::optional<QUrl>&)> assetFolderAccessURL;
        // The granted folders to open to read the text's local images.
        std::function<QList<QUrl>(const std::optional<QUrl>&, const QString&)> imageAccessURLs;
        // Asks the user for a refused folder; true when granted.
        std::function<bool(const QUrl&)> requestAssetFolderPermission;
        // Remembers a chosen folder with the asset folders.
        std::function<void(const QUrl&)> registerAssetFolderAccess;
        // The active tab's draft is stored after its pause.
        std::function<void()> scheduleAutosavedDraftPersist;
    };

    // The folder that takes the active document's images, with the folder whose access creating it needs.
    struct ImageAssetLocation {
        QUrl assetDirectory;
        std::optional<QUrl> assetParentDirectory;
    };
    // A request names what must become readable (one image, or a folder) and the folder the user is expected to
    // choose; the choice is checked against the document as it was when the panel opened.
    struct ImageDirectoryAuthorizationRequest {
        ContentActionOrigin origin;
        MarkdownWorkspaceEditingState::EditorRevision editorRevision;
        QUrl targetURL;
        QUrl expectedDirectory;
        bool isDirectoryTarget = false;
        std::optional<QString> referencedDestination;

        bool operator==(const ImageDirectoryAuthorizationRequest&) const = default;
    };
    struct ImageDirectoryAuthorizationOutcome {
        enum class Case { granted, wrongDirectory, cancelled, staleContext };
        Case outcomeCase = Case::cancelled;
        QUrl grantedFolder;         // granted: the chosen folder, now remembered
        QString expectedFolderName; // wrongDirectory: the last component of the folder that was expected

        bool operator==(const ImageDirectoryAuthorizationOutcome&) const = default;
    };
    struct ImageAccessRequest {
        std::optional<ImageDirectoryAuthorizationRequest> request;
        bool referencedImageLacksAccess = false;

        bool operator==(const ImageAccessRequest&) const = default;
    };
    // The asset files a tab referenced when the workspace first saw it under its current file.
    struct AssetBaseline {
        QUrl fileURL;
        QSet<QString> paths;
        bool operator==(const AssetBaseline&) const = default;
    };

    // `announceChange` tells of a new image revision or repair prompt.
    WorkspaceAssets(const WorkspaceContext& context, DelayedTaskRunner& tasks, Components components,
                    Callbacks callbacks, std::function<void()> announceChange);
    ~WorkspaceAssets();
    WorkspaceAssets(const WorkspaceAssets&) = delete;
    WorkspaceAssets& operator=(const WorkspaceAssets&) = delete;

    // A new revision makes every view load its images again.
    quint64 imageResourceRevision() const { return m_imageResourceRevision; }
    void setImageResourceRevision(quint64 revision);
    // The repair offer on screen, for the active tab.
    const std::optional<MarkdownImageReferenceRepair::Prompt>& imageNameRepairPrompt() const
    {
        return m_imageNameRepairPrompt;
    }
    void setImageNameRepairPrompt(std::optional<MarkdownImageReferenceRepair::Prompt> prompt);

    // ---- Images into documents: each stored under a safe name in the active document's asset folder (beside
    // its file, in the project's "Assets", or the drafts folder) and referenced on a line of its own as one
    // undoable edit. Every route ends in one status message.
    //
    // A dropped image or media file, for the tab it was dropped on (captured at the drop); a drop whose tab
    // has closed stores nothing, and so does a drop while no tab is open.
    void insertDroppedMediaFile(const QUrl& url, std::optional<QUuid> targetDocumentID,
                                const std::optional<QString>& altText = std::nullopt);
    // One image pasted into the source editor, written as a PNG file.
    void insertPastedImageData(const QImage& image);
    // Image files chosen in an open panel, each copied and referenced in the panel's order; the alternative
    // text serves only a single chosen file.
    void insertImageFromOpenPanel(const std::optional<QString>& altText = std::nullopt);
    // Replaces the active selection with an image reference on a line of its own; false when the edit was
    // refused (its status stays).
    bool insertImageReference(const QString& destination, const QString& altText);
    // The dialog that inserts a typed path or address, or hands over to the open panel.
    void showInsertImageDialog();
    // "<name>.assets" beside the active file, else "Assets" in the selected project, else the drafts folder (whose
    // creation needs no access). Creates nothing; throws FileSystemError when there is no data folder for drafts.
    ImageAssetLocation imageAssetDirectory() const;
    // The folder image references are written relative to: the active file's, else the project's.
    std::optional<QUrl> imageLinkBaseDirectory() const;
    // Runs the body with access held to the active document, its project, the granted folder covering
    // `directory` and the grants its images need; the access ends however the body ends.
    void withAssetFolderAccess(const std::optional<QUrl>& directory, const std::function<void()>& body);
    // Runs the writer on the active document's asset folder (created first when asked) inside the access
    // scope, once more when the folder access is refused and then granted; gives back the writer's value.
    template <typename Writer>
    auto performAssetFolderWrite(const std::function<void()>& preliminary, bool createFolder, Writer&& writer)
    {
        using Result = std::invoke_result_t<Writer&, const QUrl&>;
        if constexpr (std::is_void_v<Result>) {
            writeIntoAssetFolder(preliminary, createFolder, writer);
        } else {
            std::optional<Result> result;
            writeIntoAssetFolder(preliminary, createFolder,
                                 [&](const QUrl& folder) { result.emplace(writer(folder)); });
            return std::move(*result);
        }
    }

    // ---- Screen capture into the document: the user chooses a region while our windows step aside; it is
    // stored as a PNG file in the asset folder and referenced at the selection, unless the document, its tab
    // or its selection changed meanwhile. The application gives the capture service; without it the command
    // is unavailable.
    ScreenCaptureOperations* screenCaptureOperations() const { return m_screenCaptureOperations; }
    void setScreenCaptureOperations(ScreenCaptureOperations* operations) { m_screenCaptureOperations = operations; }
    // The screenshot button is live: a tab is open, no capture runs, and there is a capture service on a
    // desktop that can capture.
    bool canCaptureScreenshot() const;
    // Why the desktop can take no screenshot at all, for the disabled button's tool tip; none where it can.
    std::optional<QString> screenshotUnavailableReason() const;
    void captureScreenshot();
    // Writes the PNG into the folder as "screenshot-<local yyyyMMdd-HHmmss>-<8 hex digits>.png", created
    // exclusively; throws FileSystemError.
    static QUrl writeScreenshotFile(const QUrl& folder, const QByteArray& pngData, const QDateTime& now);

    // ---- Remembering the folder a document's images are read from: a folder that holds the target is
    // remembered with the asset folders.
    // The folder a tab's relative image destinations resolve against: its file's (or recovery source's),
    // else the selected project's for the active tab.
    std::optional<QUrl> imageBaseDirectoryForSession(const DocumentSession& session) const;
    std::optional<ImageDirectoryAuthorizationRequest>
    makeImageDirectoryAuthorizationRequest(const QUrl& target, const std::optional<QString>& referencedDestination,
                                           bool isDirectoryTarget);
    ImageDirectoryAuthorizationOutcome
    resolveImageDirectoryAuthorization(const ImageDirectoryAuthorizationRequest& request,
                                       const std::optional<QUrl>& chosen);
    // The folder panel for the request; true only when the choice was remembered.
    bool presentImageDirectoryPanel(const ImageDirectoryAuthorizationRequest& request);
    ImageAccessRequest
    makeImageAccessRequestForActiveDocument(const std::optional<QUrl>& baseDirectory,
                                            const std::function<std::optional<QUrl>(const QString&)>& refusedImageURL);
    // The file of a destination whose read the file system refuses, else nothing (nothing without a context).
    std::optional<QUrl> permissionDeniedImageURL(const QString& destination,
                                                 const std::optional<MacVisualImageResourceContext>& context) const;

    // ---- The visual editor's images: the resource context of a document, images pasted or dropped into it,
    // the staged images of a rich paste, and what an image that cannot be shown tells the user. Main thread
    // only; every refusal throws MarkdownWorkspaceError.
    std::optional<MacVisualImageResourceContext> imageResourceContext(const QUuid& documentID) const;
    QString importVisualPastedImage(const QImage& image, const QUuid& documentID);
    QString importVisualImageFile(const QUrl& url, const QUuid& documentID, const std::optional<QString>& altText);
    MacVisualPasteAssetLocationReview visualPasteAssetLocationReview(const QUuid& documentID);
    void verifyVisualPasteAssetLocation(const MacVisualPasteAssetLocationReview& review);
    QList<MacVisualStagedPasteAsset>
    stageVisualPasteImageAssets(const QList<QByteArray>& images, const QString& altText, const QUuid& documentID,
                                const MarkdownWorkspaceEditingState::EditorRevision& revision,
                                const std::function<void()>& validation);
    void handleVisualImageAccessDiagnostic(const QString& destination,
                                           const MacVisualImageAccess::AccessDiagnostic& diagnostic,
                                           const QUuid& documentID);

    // ---- The repair of image references whose file names the naming rules would not produce.
    // Restarts the check whether the active tab's image references can be offered a repair: drops a
    // prompt for another tab, then asks every 0.5 s, at most 2,400 times, until it may plan.
    void restartImageNameRepairCheck();
    // The image-repair alert's answer: plans again over the current text, copies the files under their new
    // names and rewrites the references as one undoable edit.
    void repairImageReferences(const MarkdownImageReferenceRepair::Prompt& prompt);
    // Rewrites the tab's references as one undoable edit, when the tab is still at the planned revision,
    // saved under a file and not being saved; throws MarkdownWorkspaceEditorEditError or the edit's error.
    void applyImageReferenceRepair(const MarkdownImageReferenceRepair::Plan& plan, QUuid documentID, quint64 revision);
    // The key under which a file counts as offered: its standardised path, composed, so that two spellings
    // of one path are one file.
    static QString imageNameRepairOfferKey(const QUrl& fileURL);
    // The files offered a repair in this run, and the count of restarts of the check.
    const MarkdownImageReferenceRepair::Offers& imageNameRepairOffers() const { return m_imageNameRepairOffers; }
    quint64 imageNameRepairGeneration() const { return m_imageNameRepairGeneration; }
    const DelayedTask& imageNameRepairCheckTask() const { return m_imageNameRepairCheckTask; }
    // Whether a plan holds access to its tab's folders; a restart of the check ends it. Tests give their own.
    bool hasImageNameRepairPlanningAccess() const { return bool(m_endImageNameRepairPlanningAccess); }
    void setImageNameRepairPlanningAccess(std::function<void()> end);
    // The check's two questions about a tab: whether a repair can be offered now, and the planning of it. They
    // start as this component's own; tests give their own.
    void setImageNameRepairReadiness(std::function<MarkdownImageReferenceRepair::Readiness(const QUuid&)> readiness);
    void setPlanImageNameRepairs(std::function<void(const QUuid&)> plan);
    // What the repair plans ask the file system, the offer's and the acceptance's alike; tests give their own.
    const MarkdownImageReferenceRepair::FileChecks& imageRepairFileChecks() const { return m_imageRepairFileChecks; }
    void setImageRepairFileChecks(MarkdownImageReferenceRepair::FileChecks checks);

    // Takes the active tab's asset baseline, unless it has one under its current file.
    void refreshActiveAssetBaseline();
    const QHash<QUuid, AssetBaseline>& trackedAssetReferences() const { return m_trackedAssetReferences; }
    // A closed tab's baseline goes with it.
    void forgetAssetBaseline(QUuid documentID) { m_trackedAssetReferences.remove(documentID); }

private:
    // What a capture remembers from its start, to notice a change made while the user was choosing.
    struct ScreenshotCaptureStart {
        ContentActionOrigin origin;
        DocumentTextRange selection;
    };

    static void prepareAssetFolderThenWrite(const std::function<void()>& preparation, bool createFolder,
                                            const QUrl& folder, const std::function<void(const QUrl&)>& write);
    void writeIntoAssetFolder(const std::function<void()>& preliminary, bool createFolder,
                              const std::function<void(const QUrl&)>& writer);
    // Copies the source file into the asset folder under a free name; throws.
    QUrl importImageFileIntoAssetFolder(const QUrl& source);
    // Writes the image as a PNG file into the folder; throws MarkdownWorkspaceError for an image without a
    // PNG form, FileSystemError for a failed write.
    QUrl writePastedImage(const QImage& image, const QUrl& folder);
    // How a stored file is referenced: relative to the link base, else as an absolute file address.
    QString imageDestination(const QUrl& storedFile) const;
    // One dropped or chosen file: stored as a copy, then referenced in place of the selection unless the document
    // moved on meanwhile (the copy stays). The status says how it went.
    void storeAndReferenceImageFile(const QUrl& url, const std::optional<QString>& altText);

    // Hides our windows and, a turn later, starts the capture unless the document moved on.
    void beginScreenshotCapture();
    // The one outcome of a run, after the windows are back.
    void handleScreenCaptureResult(const ScreenCaptureResult& result, const ScreenshotCaptureStart& start);
    void insertCapturedScreenshot(const QByteArray& pngData);

    bool referencedDestinationResolves(const std::optional<QString>& destination, const QUrl& target,
                                       const DocumentSession& session) const;

    // Refuses when the document is no longer the one the user works in, or a file move may be changing
    // where its images go. The paste's review and staging also need the tab still to be there.
    void requireVisualImageDocument(const QUuid& documentID, bool requirePresence) const;
    // The staging compares the document between writes; from another thread it could change in between.
    void requireMainThread() const;
    QString visualImageReference(const QUrl& writtenFile, const std::optional<QString>& altText) const;
    std::optional<QUrl> standardizedProjectURL() const;
    void verifyVisualPasteStaging(const std::function<void()>& validation, const QUuid& documentID,
                                  const MarkdownWorkspaceEditingState::EditorRevision& revision,
                                  const std::optional<QUrl>& fileURL, const std::optional<QUrl>& projectURL,
                                  const ImageAssetLocation& location);
    void writeVisualPasteImages(const QUrl& folder, const QUrl& expectedAssetFolder, const QList<QByteArray>& images,
                                QList<std::optional<MacVisualStagedPasteAsset>>& results,
                                const std::function<void()>& validation, const QString& altText);

    void runImageNameRepairCheck(QUuid documentID, int waitsSoFar);
    // Whether the tab can be offered a repair now: give up for a tab that is not active, has no file, was
    // offered one in this run, came from a recovery or holds unsaved work or input; wait while anything
    // else has the user's attention or the document.
    MarkdownImageReferenceRepair::Readiness imageNameRepairReadinessOfTab(const QUuid& documentID) const;
    // Plans the tab's repair off the main thread over a copy of its text, with access to its folders held
    // until the plan comes back or the check restarts; the offer follows on the main thread.
    void planImageNameRepairsOfTab(const QUuid& documentID);
    // The plan back from the background: dropped when the check restarted, the tab is no longer ready,
    // or its revision or file moved on; otherwise the file counts as offered, and a plan with work to do
    // becomes the prompt.
    void publishImageNameRepairOffer(quint64 generation, QUuid documentID, quint64 revision, const QUrl& fileURL,
                                     const MarkdownImageReferenceRepair::Plan& plan);
    // Ends the access the plan holds, if any.
    void endImageNameRepairPlanningAccess();
    // Plans the repair of the text again and copies every file its new names need, never over anything
    // that exists; throws the first failure, earlier copies staying. Runs inside the asset folder's access.
    MarkdownImageReferenceRepair::Plan copyImageRepairFiles(const QString& text, const QUrl& fileURL);

    const WorkspaceContext& m_context;
    Components m_components;
    Callbacks m_callbacks;
    std::function<void()> m_announceChange;
    quint64 m_imageResourceRevision = 0;
    std::optional<MarkdownImageReferenceRepair::Prompt> m_imageNameRepairPrompt;
    ScreenCaptureOperations* m_screenCaptureOperations = nullptr;
    MarkdownImageReferenceRepair::Offers m_imageNameRepairOffers;
    quint64 m_imageNameRepairGeneration = 0;
    std::function<void()> m_endImageNameRepairPlanningAccess;
    std::function<MarkdownImageReferenceRepair::Readiness(const QUuid&)> m_imageNameRepairReadiness;
    std::function<void(const QUuid&)> m_planImageNameRepairs;
    MarkdownImageReferenceRepair::FileChecks m_imageRepairFileChecks =
        MarkdownImageReferenceRepair::FileChecks::defaults();
    QHash<QUuid, AssetBaseline> m_trackedAssetReferences;
    DelayedTask m_imageNameRepairCheckTask;
    // Work that comes back through the event loop (a plan, a capture, a dialog's answer) checks this is still
    // there before touching anything of the component; it goes first when the component goes.
    QObject m_lifetime;
};

} // namespace lumaroo
