// One export of the active document: the HTML page composed and written here, PDF and long image
// handed to the web exports, DOCX built and written on a worker thread; the outcome reported in the
// status line and an alert that offers to show the file or to try again.

#include "workspace/files/WorkspaceExport.h"

#include "export/docx/DocxDocumentBuilder.h"
#include "export/page/ExportError.h"
#include "export/page/ExportFileWriter.h"
#include "export/page/ExportPage.h"
#include "export/page/WebExportOperations.h"
#include "markdown/publish/MarkdownClipboardPayload.h"
#include "platform/files/FileSystemError.h"
#include "platform/localization/Localization.h"
#include "platform/time/Clock.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/FileAccessServices.h"
#include "workspace/core/SessionBookmarks.h"
#include "workspace/core/WorkspaceContext.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace lumaroo {

namespace {

// No folder stays distinct from an empty path. Otherwise the path is normalized, so
// "/notes/a/../b" becomes "/notes/b".
std::optional<QString> basePath(const WorkspaceExport::ExportContext& context)
{
    if (!context.baseDirectory)
        return std::nullopt;
    return QDir::cleanPath(context.baseDirectory->toLocalFile());
}

// Shared by the PDF and long-image exports. The destination is not part of the request and is
// passed beside it.
WebExportRequest webExportRequest(const WorkspaceExport::ExportContext& context)
{
    WebExportRequest request;
    request.markdown = context.markdown;
    request.platform = context.platform;
    request.theme = context.theme;
    request.exportTemplate = context.exportTemplate;
    request.baseDirectory = basePath(context);
    return request;
}

// Renders, checks and writes in one go on the calling thread, without suspending.
void writeHTMLPage(const WorkspaceExport::ExportContext& context)
{
    const ExportPage page =
        renderExportPage(context.markdown, context.platform, context.theme, context.exportTemplate, basePath(context));
    const MarkdownRenderer::LocalImageInliningOutcome& images = page.imageOutcome;
    // Comes before the write, so an image error thrown here leaves whatever is at the destination
    // untouched.
    MarkdownRenderer::throwImagePackagingError(images.unreadableSources, images.permissionDeniedSources,
                                               images.budgetOmittedSources);
    writeFileAtomically(context.destination.toLocalFile(), page.html.toUtf8());
}

// Built and written on a worker thread. A thrown error comes back as the job's result, since a
// future carries only its own kind of exception.
QFuture<std::exception_ptr> buildAndWriteDocx(const WorkspaceExport::ExportContext& context, const Clock* clock)
{
    // The worker gets its own copies of the text and paths and touches neither the component nor
    // the export context. The clock is captured as a pointer and must outlive the job.
    return QtConcurrent::run([markdown = context.markdown, base = basePath(context), clock,
                              path = context.destination.toLocalFile()]() -> std::exception_ptr {
        try {
            // Through a temporary file renamed into place: a write that fails midway (a full disk)
            // leaves the file that was at the destination as it was instead of a truncated document.
            writeDocxFile(path, markdown, base, *clock);
        } catch (...) {
            return std::current_exception();
        }
        // A null result means success, which is what the awaiting side tests for.
        return nullptr;
    });
}

// The parameters are taken by value because they must survive the suspensions below, when the
// caller's own variables may be gone. Whatever the format, failure leaves this function as an
// exception, so the caller handles one kind of outcome.
QCoro::Task<> produceExport(WorkspaceExport::ExportContext context, WebExportOperations* web, const Clock* clock,
                            QString unavailableMessage)
{
    if (context.format == ExportFormat::html) {
        writeHTMLPage(context);
        co_return;
    }
    if (context.format == ExportFormat::docx) {
        QFuture<std::exception_ptr> job = buildAndWriteDocx(context, clock);
        // Waiting here frees the calling thread while the worker runs. A returned error is thrown
        // again so that it takes the same path as an HTML or web export error.
        const std::exception_ptr failure = co_await job;
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    // Tested only after HTML and DOCX have returned, since those two work without the web exports.
    if (!web)
        throw ExportError::failed(unavailableMessage);
    const WebExportRequest request = webExportRequest(context);
    const QString destination = context.destination.toLocalFile();
    if (context.format == ExportFormat::pdf)
        co_await web->exportPDF(request, destination);
    else
        co_await web->exportLongImage(request, destination);
}

// Frames one export: access is opened, the file is produced, the outcome is reported and access is
// closed. It owns its context, so the references passed to the reporting methods stay valid even
// if the component goes away during an alert.
QCoro::Task<> exportTask(QPointer<WorkspaceExport> exporting, WorkspaceExport::ExportContext context,
                         WebExportOperations* web, const Clock* clock, FileAccessServices access,
                         QString unavailableMessage)
{
    const std::function<void()> stopAccess = startSessionSecurityScopedAccess(
        context.documentAccessURL, context.projectURL, context.assetFolderAccessURL, context.accessURLs, access);
    std::exception_ptr failure;
    // The result of this task is discarded by runExport, so an exception that left it would reach
    // nobody. It is kept instead and reported below, outside the handler.
    try {
        co_await produceExport(context, web, clock, unavailableMessage);
    } catch (...) {
        failure = std::current_exception();
    }
    // The component may have been destroyed while the export was suspended. Nothing is reported
    // then, but the access is still ended.
    if (exporting) {
        if (failure)
            exporting->reportExportFailure(failure, context);
        else
            exporting->reportExportSuccess(context.format, context.destination);
    }
    // Runs after the report, so access is held while the alert is open. A retry chosen there opens
    // its own access before this one ends.
    stopAccess();
}

} // namespace

// The context is moved into the task, so its format is read for the status line first. The web
// exports and the clock go in as plain pointers and must outlive the task. The unavailable message
// is localized now, which lets the task do without the component's localization.
void WorkspaceExport::runExport(ExportContext context)
{
    m_context.setStatusMessage(m_context.localization().localizedFormat(QStringLiteral("status.exporting"),
                                                                        {exportFormatTitle(context.format)}));
    // Runs on by itself: nothing in the workspace waits for an export, and two may run at once.
    exportTask(QPointer<WorkspaceExport>(this), std::move(context), m_webExportOperations, &m_context.clock(),
               m_context.fileAccess(), localizedString(QStringLiteral("error.webExportUnavailable")));
}

void WorkspaceExport::reportExportSuccess(ExportFormat format, const QUrl& destination)
{
    const QString title = exportFormatTitle(format);
    const AppLocalization& localization = m_context.localization();
    m_context.setStatusMessage(localization.localizedFormat(QStringLiteral("status.exported"), {title}));
    Dialogs::Alert alert;
    alert.style = Dialogs::AlertStyle::informational;
    alert.message = localization.localizedFormat(QStringLiteral("alert.export.successTitle"), {title});
    alert.informativeText =
        localization.localizedFormat(QStringLiteral("alert.export.successMessage"), {destination.toLocalFile()});
    alert.buttons = {localizedString(QStringLiteral("command.showInFinder")),
                     localizedString(QStringLiteral("command.close"))};
    // The alert waits for the user, and the component may be destroyed meanwhile. From here on its
    // members are reached only through this guarded pointer.
    const QPointer<WorkspaceExport> exporting(this);
    const int response = m_context.dialogs().runAlert(alert);
    revealExportedFileIfConfirmed(response, exporting, destination);
    if (exporting)
        emit exporting->exportFinished(true);
}

// Turns the stored exception into text, shows it in the status line and in an alert, then offers a
// retry.
void WorkspaceExport::reportExportFailure(const std::exception_ptr& error, const ExportContext& context)
{
    const AppLocalization& localization = m_context.localization();
    QString description;
    try {
        // Throwing it again is the way to recover its type. The export's own error types are
        // caught before std::exception, so their own descriptions win over the plain what() text.
        // An error of a type not named here leaves the description empty.
        std::rethrow_exception(error);
    } catch (const ExportImagePackagingError& packaging) {
        description = packaging.errorDescription([&localization](const QString& key, const QVariantList& arguments) {
            return localization.localizedFormat(key, arguments);
        });
    } catch (const ExportError& exportError) {
        description = exportError.errorDescription();
    } catch (const ExportLayoutStabilizationFailure&) {
        description = localizedString(QStringLiteral("error.exportLayoutDidNotStabilize"));
    } catch (const std::exception& other) {
        description = QString::fromUtf8(other.what());
    } catch (...) {
    }
    m_context.setStatusMessage(localization.localizedFormat(QStringLiteral("status.exportFailed"), {description}));
    Dialogs::Alert alert;
    alert.style = Dialogs::AlertStyle::warning;
    alert.message =
        localization.localizedFormat(QStringLiteral("alert.export.failedTitle"), {exportFormatTitle(context.format)});
    alert.informativeText = description;
    alert.buttons = {localizedString(QStringLiteral("alert.export.retry")),
                     localizedString(QStringLiteral("command.close"))};
    const QPointer<WorkspaceExport> exporting(this);
    const int response = m_context.dialogs().runAlert(alert);
    // Emitted before the retry starts. An HTML retry runs to its own report inside the call below,
    // so the other order would announce the second outcome before this failure.
    if (exporting)
        emit exporting->exportFinished(false);
    // A listener to the signal may have destroyed the component, so the guarded pointer is passed
    // on and tested again there.
    retryExportIfConfirmed(response, exporting, context.origin, context.format, context.destination, context.platform,
                           context.theme, context.exportTemplate);
}

} // namespace lumaroo
