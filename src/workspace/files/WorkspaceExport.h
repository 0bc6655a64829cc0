#pragma once
#include "markdown/page/ExportFormat.h"
#include "markdown/page/ExportTemplate.h"
#include "markdown/page/PreviewPlatform.h"
#include "markdown/page/PublishingTheme.h"
#include "platform/dialogs/Dialogs.h"
#include "workspace/core/ContentActionOrigin.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <functional>
#include <optional>

class QWidget;

namespace lumaroo {

class WebExportOperations;
class WorkspaceContext;

// Exporting and printing the active document. An export captures what it needs when it begins and reads nothing
// again later: the HTML page is composed and written here, PDF and long image go to the web exports, DOCX is built
// and written on a worker thread; its outcome is reported in the status line and an alert that offers to show the
// file or to try again. Printing goes through the web exports too, one print at a time. Without the web exports,
// PDF and long-image exports fail with a message and printing does nothing. A QObject so that a running export or
// print reports only while its owner still exists.
class WorkspaceExport final : public QObject {
    Q_OBJECT

public:
    // What exporting and printing ask of the concerns above them, which stay with the workspace.
    struct Callbacks {
        // False, reported, when no document is open.
        std::function<bool()> requireOpenDocument;
        // Folds what the tab's editors show into it; false, reported, when it cannot.
        std::function<bool(QUuid)> confirmEditorContent;
        std::function<ExportTemplate()> selectedExportTemplate;
        std::function<QString()> activeDocumentTitle;
        std::function<QUrl()> panelStartingFolder;
        // Shows a save panel for an action on the document's content; the completion runs only while nothing
        // changed meanwhile.
        std::function<void(const Dialogs::SaveLocationChoice&, std::function<void()> cancelled,
                           std::function<void(const QUrl&)> completion)>
            beginSavePanelForContentAction;
        std::function<ContentActionOrigin()> captureContentActionOrigin;
        std::function<bool(const ContentActionOrigin&)> verifyContentActionOrigin;
        std::function<std::optional<QUrl>()> activeDocumentDirectoryURL;
        std::function<std::optional<QUrl>(const std::optional<QUrl>&)> assetFolderAccessURL;
        std::function<QList<QUrl>(const std::optional<QUrl>&, const QString&)> imageAccessURLs;
        std::function<std::optional<QUrl>()> selectedProjectURL;
        // Shows the file in the desktop's file manager and says so.
        std::function<void(const QUrl&)> revealInFinder;
    };

    // `printWindow` gives the window the print dialog belongs to, or none.
    WorkspaceExport(const WorkspaceContext& context, Callbacks callbacks, std::function<QWidget*()> printWindow = {});
    WorkspaceExport(const WorkspaceExport&) = delete;
    WorkspaceExport& operator=(const WorkspaceExport&) = delete;

    // The web-based exports (PDF, long image, printing), which the application sets once it has made them.
    WebExportOperations* webExportOperations() const { return m_webExportOperations; }
    void setWebExportOperations(WebExportOperations* operations) { m_webExportOperations = operations; }
    void setPrintWindow(std::function<QWidget*()> printWindow) { m_printWindow = std::move(printWindow); }

    // What an export captured when it began; nothing is read again later.
    struct ExportContext {
        ExportFormat format = ExportFormat::html;
        QUrl destination;
        PreviewPlatform platform = PreviewPlatform::standard;
        PublishingTheme theme = PublishingTheme::qingyu;
        ExportTemplate exportTemplate = ExportTemplate::clean;
        QString markdown;
        std::optional<QUrl> baseDirectory;
        std::optional<QUrl> documentAccessURL;
        std::optional<QUrl> projectURL;
        std::optional<QUrl> assetFolderAccessURL;
        QList<QUrl> accessURLs;
        ContentActionOrigin origin;
    };

    // Asks where the active document goes in the format, then exports it there.
    void exportDocument(ExportFormat format, PreviewPlatform platform, PublishingTheme theme);
    void exportPanelCancelled(ExportFormat format);
    void exportPanelChoseURL(const QUrl& url, ExportFormat format, PreviewPlatform platform, PublishingTheme theme,
                             ExportTemplate exportTemplate);
    void beginExport(ExportFormat format, const QUrl& url, PreviewPlatform platform, PublishingTheme theme,
                     ExportTemplate exportTemplate);
    // Starts the export on the main thread; it reports through the status line and an alert.
    void runExport(ExportContext context);
    void reportExportSuccess(ExportFormat format, const QUrl& destination);
    void reportExportFailure(const std::exception_ptr& error, const ExportContext& context);
    static void retryExportIfConfirmed(int response, QPointer<WorkspaceExport> exporting,
                                       const ContentActionOrigin& origin, ExportFormat format, const QUrl& url,
                                       PreviewPlatform platform, PublishingTheme theme, ExportTemplate exportTemplate);
    static void revealExportedFileIfConfirmed(int response, QPointer<WorkspaceExport> exporting, const QUrl& url);
    // Emitted when an export has reported its outcome (after its alert was answered).
    Q_SIGNAL void exportFinished(bool succeeded);

    // What the print command captures before its task starts.
    struct PrintTaskContext {
        QString text;
        PreviewPlatform platform = PreviewPlatform::standard;
        PublishingTheme theme = PublishingTheme::qingyu;
        ExportTemplate exportTemplate = ExportTemplate::clean;
        std::optional<QUrl> baseURL;
        std::optional<QUrl> primaryURL;
        std::optional<QUrl> projectURL;
        std::optional<QUrl> assetFolderURL;
        QList<QUrl> additionalURLs;
    };
    void printPreview();
    // Starts printing unless a print runs already; a failure is reported in the status bar.
    void runPrintTask(PrintTaskContext context);

private:
    // Whether a document is open and the active tab's editors are folded into it.
    bool requireConfirmedActiveDocument();
    // What an export or a print of the active tab reads: its text, the folder its relative links resolve
    // against, and every place it must be granted access to for its images.
    struct ActiveDocumentAccess {
        QString text;
        std::optional<QUrl> baseURL;
        std::optional<QUrl> documentURL;
        std::optional<QUrl> projectURL;
        std::optional<QUrl> assetFolderURL;
        QList<QUrl> accessURLs;
    };
    ActiveDocumentAccess activeDocumentAccess() const;

    const WorkspaceContext& m_context;
    Callbacks m_callbacks;
    std::function<QWidget*()> m_printWindow;
    WebExportOperations* m_webExportOperations = nullptr;
};

} // namespace lumaroo
