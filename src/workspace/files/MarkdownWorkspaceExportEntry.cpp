// The way into an export: the save panel prepared for the format, what the export captures when it
// begins, and the answers of its alerts (retry, reveal).

#include "workspace/core/MarkdownWorkspace.h"

#include "document/session/MarkdownFileURL.h"
#include "markdown/page/ExportLinkAudit.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QPointer>

namespace lumaroo {

void MarkdownWorkspace::exportDocument(ExportFormat format, PreviewPlatform platform, PublishingTheme theme)
{
    if (!requireOpenDocument())
        return;
    // The editors' content is folded in before the link audit below reads the tab's text. A
    // refusal ends the export before a panel appears.
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    // Read once and captured by the panel's callback, so a different template picked while the
    // panel is open does not change this export.
    const ExportTemplate exportTemplate = m_publishing->selectedExportTemplate();
    const QString title = exportFormatTitle(format);

    Dialogs::SaveLocationChoice panel;
    panel.allowedSuffixes = {exportFormatFileExtension(format)};
    // A document titled "Notes" with the extension "html" is proposed as "Notes.html".
    panel.proposedName = activeDocumentTitle() + u'.' + exportFormatFileExtension(format);
    const std::optional<ExportLinkFinding> finding =
        ExportLinkAudit::auditExportLinks(activeSession().text(), exportLinkAuditKind(format));
    panel.title = m_services.localization.localizedFormat(QStringLiteral("panel.export"), {title});
    panel.message = panel.title;
    // A finding of the link audit only adds its detail to the panel's message after a blank line;
    // the user can still go on with the export.
    if (finding)
        panel.message += QStringLiteral("\n\n") + finding->detail;
    panel.prompt = localizedString(QStringLiteral("command.export"));
    panel.nameFieldLabel = localizedString(QStringLiteral("panel.nameFieldLabel"));
    panel.startingFolder = panelStartingFolder();
    setStatusMessage(m_services.localization.localizedFormat(QStringLiteral("status.exportChooseLocation"), {title}));

    // The panel answers later, perhaps after the workspace is gone, so both callbacks hold it
    // weakly and do nothing in that case.
    const QPointer<MarkdownWorkspace> workspace(this);
    m_projects->beginSavePanelForContentAction(
        panel,
        [workspace, format] {
            if (workspace)
                workspace->exportPanelCancelled(format);
        },
        [workspace, format, platform, theme, exportTemplate](const QUrl& url) {
            if (workspace)
                workspace->exportPanelChoseURL(url, format, platform, theme, exportTemplate);
        });
}

void MarkdownWorkspace::exportPanelCancelled(ExportFormat format)
{
    setStatusMessage(
        m_services.localization.localizedFormat(QStringLiteral("status.exportCancelled"), {exportFormatTitle(format)}));
}

void MarkdownWorkspace::exportPanelChoseURL(const QUrl& url, ExportFormat format, PreviewPlatform platform,
                                            PublishingTheme theme, ExportTemplate exportTemplate)
{
    beginExport(format, url, platform, theme, exportTemplate);
}

void MarkdownWorkspace::beginExport(ExportFormat format, const QUrl& url, PreviewPlatform platform,
                                    PublishingTheme theme, ExportTemplate exportTemplate)
{
    // Confirmed a second time because the text may have changed while the panel was open, and
    // because a retry enters here without passing through exportDocument.
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    ExportContext context;
    // Captured after the confirmation, so that content folded in by it already belongs to the
    // state a later retry is compared with.
    context.origin = captureContentActionOrigin();
    context.format = format;
    context.destination = url;
    context.platform = platform;
    context.theme = theme;
    context.exportTemplate = exportTemplate;
    // The export takes the tab as it is now, not as it was when the command was given. The copy
    // keeps text, access URLs and file URL from one and the same moment.
    const DocumentSession session = activeSession();
    context.markdown = session.text();
    // Set before the access URLs are gathered, since the image and asset folder lookups below both
    // take the base directory. A document without a directory leaves the field at its initial
    // value.
    if (const std::optional<QUrl> directory = activeDocumentDirectoryURL())
        context.baseDirectory = standardizedFileURL(*directory);
    // The tab's access URL is preferred, with its file URL standing in when there is none.
    context.documentAccessURL = session.fileAccessURL ? session.fileAccessURL : session.fileURL;
    // The tab's additional URLs come first, followed by those for images, worked out from the
    // captured text rather than from the live tab.
    context.accessURLs =
        session.additionalFileAccessURLs + saving().imageAccessURLs(context.baseDirectory, context.markdown);
    if (m_projects->selectedProject())
        context.projectURL = m_projects->selectedProject()->url;
    context.assetFolderAccessURL = saving().assetFolderAccessURL(context.baseDirectory);
    setStatusMessage(m_services.localization.localizedFormat(QStringLiteral("status.exportChooseLocation"),
                                                             {exportFormatTitle(format)}));
    // The context is moved away as the last step; nothing may read it after this line.
    runExport(std::move(context));
}

void MarkdownWorkspace::retryExportIfConfirmed(int response, QPointer<MarkdownWorkspace> workspace,
                                               const ContentActionOrigin& origin, ExportFormat format, const QUrl& url,
                                               PreviewPlatform platform, PublishingTheme theme,
                                               ExportTemplate exportTemplate)
{
    // Response 0 is the one answer that retries. The order matters: the null test guards the
    // origin check, which runs only for a confirmed retry because it writes to the status line
    // when the content has changed. A retry then captures a new context from the current tab,
    // keeping the format, destination, platform, theme and template of the first attempt.
    if (response != 0 || !workspace || !workspace->verifyContentActionOrigin(origin))
        return;
    workspace->beginExport(format, url, platform, theme, exportTemplate);
}

void MarkdownWorkspace::revealExportedFileIfConfirmed(int response, QPointer<MarkdownWorkspace> workspace,
                                                      const QUrl& url)
{
    // No origin check is needed here, unlike for a retry: revealing uses only the exported file's
    // URL, so edits made since the export do not matter.
    if (response != 0 || !workspace)
        return;
    workspace->revealInFinder(url);
}

} // namespace lumaroo
