// The way into an export: the save panel prepared for the format, what the export captures when it
// begins, and the answers of its alerts (retry, reveal).

#include "workspace/files/WorkspaceExport.h"

#include "document/session/MarkdownFileURL.h"
#include "markdown/page/ExportLinkAudit.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QPointer>

namespace lumaroo {

WorkspaceExport::WorkspaceExport(const WorkspaceContext& context, Callbacks callbacks,
                                 std::function<QWidget*()> printWindow)
    : m_context(context), m_callbacks(std::move(callbacks)), m_printWindow(std::move(printWindow))
{
}

// Without an active tab there is nothing to fold in, so the answer is then true as soon as the
// open-document check passes.
bool WorkspaceExport::requireConfirmedActiveDocument()
{
    if (!m_callbacks.requireOpenDocument())
        return false;
    const std::optional<QUuid> active = m_context.tabs().activeSessionID();
    return !active || m_callbacks.confirmEditorContent(*active);
}

// Only prepares and shows the panel. The text is read here just for the link audit; the text that
// gets exported is read in beginExport, after a location was chosen.
void WorkspaceExport::exportDocument(ExportFormat format, PreviewPlatform platform, PublishingTheme theme)
{
    if (!requireConfirmedActiveDocument())
        return;
    // Read before the panel opens and carried through its completion, so the export uses the
    // template that was selected when the command was given.
    const ExportTemplate exportTemplate = m_callbacks.selectedExportTemplate();
    const QString title = exportFormatTitle(format);
    const AppLocalization& localization = m_context.localization();

    Dialogs::SaveLocationChoice panel;
    panel.allowedSuffixes = {exportFormatFileExtension(format)};
    // A document titled "Notes" and an extension of "pdf" propose "Notes.pdf".
    panel.proposedName = m_callbacks.activeDocumentTitle() + u'.' + exportFormatFileExtension(format);
    // A finding only adds a paragraph to the panel's message; it does not stop the export.
    const std::optional<ExportLinkFinding> finding =
        ExportLinkAudit::auditExportLinks(m_context.tabs().activeSession().text(), exportLinkAuditKind(format));
    panel.title = localization.localizedFormat(QStringLiteral("panel.export"), {title});
    panel.message = panel.title;
    if (finding)
        panel.message += QStringLiteral("\n\n") + finding->detail;
    panel.prompt = localizedString(QStringLiteral("command.export"));
    panel.nameFieldLabel = localizedString(QStringLiteral("panel.nameFieldLabel"));
    panel.startingFolder = m_callbacks.panelStartingFolder();
    m_context.setStatusMessage(localization.localizedFormat(QStringLiteral("status.exportChooseLocation"), {title}));

    // The panel's answer may come after this object is gone. The guarded pointer is null by then,
    // and both handlers do nothing.
    const QPointer<WorkspaceExport> exporting(this);
    m_callbacks.beginSavePanelForContentAction(
        panel,
        [exporting, format] {
            if (exporting)
                exporting->exportPanelCancelled(format);
        },
        [exporting, format, platform, theme, exportTemplate](const QUrl& url) {
            if (exporting)
                exporting->exportPanelChoseURL(url, format, platform, theme, exportTemplate);
        });
}

// Replaces the status line that asked for a location, which would otherwise stay after the panel
// closed.
void WorkspaceExport::exportPanelCancelled(ExportFormat format)
{
    m_context.setStatusMessage(m_context.localization().localizedFormat(QStringLiteral("status.exportCancelled"),
                                                                        {exportFormatTitle(format)}));
}

void WorkspaceExport::exportPanelChoseURL(const QUrl& url, ExportFormat format, PreviewPlatform platform,
                                          PublishingTheme theme, ExportTemplate exportTemplate)
{
    beginExport(format, url, platform, theme, exportTemplate);
}

// Reached from the save panel and from a retry. Both come after a wait for the user, so the
// editors are folded in again before anything is captured.
void WorkspaceExport::beginExport(ExportFormat format, const QUrl& url, PreviewPlatform platform, PublishingTheme theme,
                                  ExportTemplate exportTemplate)
{
    const std::optional<QUuid> active = m_context.tabs().activeSessionID();
    if (active && !m_callbacks.confirmEditorContent(*active))
        return;
    ExportContext context;
    // Captured after the folding above, so that the origin belongs to the same content as the text
    // read below. A retry is later checked against it.
    context.origin = m_callbacks.captureContentActionOrigin();
    context.format = format;
    context.destination = url;
    context.platform = platform;
    context.theme = theme;
    context.exportTemplate = exportTemplate;
    // One snapshot of the tab supplies the text and all locations, so they belong to the same
    // document.
    ActiveDocumentAccess access = activeDocumentAccess();
    context.markdown = std::move(access.text);
    context.baseDirectory = access.baseURL;
    context.documentAccessURL = access.documentURL;
    context.accessURLs = std::move(access.accessURLs);
    context.projectURL = access.projectURL;
    context.assetFolderAccessURL = access.assetFolderURL;
    m_context.setStatusMessage(m_context.localization().localizedFormat(QStringLiteral("status.exportChooseLocation"),
                                                                        {exportFormatTitle(format)}));
    runExport(std::move(context));
}

// The base folder is settled first because the image and asset folder lookups both take it. It
// stays empty when the document has no directory, and those lookups then receive the empty value.
WorkspaceExport::ActiveDocumentAccess WorkspaceExport::activeDocumentAccess() const
{
    const DocumentSession session = m_context.tabs().activeSession();
    ActiveDocumentAccess access;
    access.text = session.text();
    if (const std::optional<QUrl> directory = m_callbacks.activeDocumentDirectoryURL())
        access.baseURL = standardizedFileURL(*directory);
    // The URL kept for access is preferred to the plain file URL. When neither is set, as for a
    // tab without a file, the result is empty.
    access.documentURL = session.fileAccessURL ? session.fileAccessURL : session.fileURL;
    // The session's own extra locations come first, then those found for the images in this text.
    access.accessURLs = session.additionalFileAccessURLs + m_callbacks.imageAccessURLs(access.baseURL, access.text);
    access.projectURL = m_callbacks.selectedProjectURL();
    access.assetFolderURL = m_callbacks.assetFolderAccessURL(access.baseURL);
    return access;
}

// Static and given a guarded pointer, because the component may have been destroyed while the
// alert was open. A retry keeps the destination and options but reads the document anew, which is
// why the origin must still verify.
void WorkspaceExport::retryExportIfConfirmed(int response, QPointer<WorkspaceExport> exporting,
                                             const ContentActionOrigin& origin, ExportFormat format, const QUrl& url,
                                             PreviewPlatform platform, PublishingTheme theme,
                                             ExportTemplate exportTemplate)
{
    // Response 0 is the first button, which is the retry. The pointer is tested before the
    // callback is reached through it.
    if (response != 0 || !exporting || !exporting->m_callbacks.verifyContentActionOrigin(origin))
        return;
    exporting->beginExport(format, url, platform, theme, exportTemplate);
}

// Response 0 is the first button of the success alert, the one that shows the file. Any other
// answer leaves the export as it is.
void WorkspaceExport::revealExportedFileIfConfirmed(int response, QPointer<WorkspaceExport> exporting, const QUrl& url)
{
    if (response != 0 || !exporting)
        return;
    exporting->m_callbacks.revealInFinder(url);
}

} // namespace lumaroo
