// Printing the active document through the web exports: what the print captures, and its one task at a time.

#include "workspace/files/WorkspaceExport.h"

#include "export/page/ExportError.h"
#include "export/page/WebExportOperations.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/SessionBookmarks.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QPointer>

namespace lumaroo {

namespace {

QString errorDescription(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ExportError& error) {
        return error.errorDescription();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return localizedString(QStringLiteral("status.printFailedUnknown"));
}

// The context outlives the component; it is read only while the component still exists.
QCoro::Task<> printAndReport(QPointer<WorkspaceExport> exporting, const WorkspaceContext& context,
                             WebExportOperations* exports, WebExportRequest request, QWidget* window,
                             std::function<void()> stopAccess)
{
    std::exception_ptr failure;
    try {
        co_await exports->print(std::move(request), window);
    } catch (...) {
        failure = std::current_exception();
    }
    // The export service frees its print lock itself, on failure and when the print job ends.
    if (failure && exporting) {
        context.setStatusMessage(
            context.localization().localizedFormat(QStringLiteral("status.printFailed"), {errorDescription(failure)}));
    }
    stopAccess();
}

} // namespace

void WorkspaceExport::printPreview()
{
    if (!requireConfirmedActiveDocument())
        return;
    ActiveDocumentAccess access = activeDocumentAccess();
    PrintTaskContext context;
    context.text = std::move(access.text);
    context.exportTemplate = m_callbacks.selectedExportTemplate();
    context.baseURL = access.baseURL;
    context.primaryURL = access.documentURL;
    context.additionalURLs = std::move(access.accessURLs);
    context.projectURL = access.projectURL;
    context.assetFolderURL = access.assetFolderURL;
    runPrintTask(std::move(context));
}

void WorkspaceExport::runPrintTask(PrintTaskContext context)
{
    const std::function<void()> stopAccess = startSessionSecurityScopedAccess(
        context.primaryURL, context.projectURL, context.assetFolderURL, context.additionalURLs, m_context.fileAccess());
    QWidget* window = m_printWindow ? m_printWindow() : nullptr;
    // One print at a time: a request while another is being prepared or printed is dropped without a word.
    if (!m_webExportOperations || m_webExportOperations->isPrintLocked()) {
        stopAccess();
        return;
    }
    WebExportRequest request;
    request.markdown = context.text;
    request.platform = context.platform;
    request.theme = context.theme;
    request.exportTemplate = context.exportTemplate;
    if (context.baseURL)
        request.baseDirectory = context.baseURL->toLocalFile();
    // The task runs on by itself; its end reports through the workspace while it still exists.
    printAndReport(QPointer<WorkspaceExport>(this), m_context, m_webExportOperations, std::move(request), window,
                   stopAccess);
}

} // namespace lumaroo
