/*
 * Carries out the workspace's copy and print commands for the active document. Each command first
 * passes its checks, then reads the session and hands the result to the pasteboard or to the web
 * export service. Rich copies and prints take file access before they work with the content and
 * release it through the returned stopAccess function. Copying finishes within the call, whereas
 * printing goes on in a coroutine that may outlive the workspace. Outcomes reach the user as
 * status messages, though a print reports only failure.
 */
#include "document/session/MarkdownFileURL.h"
#include "export/page/ExportError.h"
#include "export/page/WebExportOperations.h"
#include "markdown/page/ArticlePreflight.h"
#include "markdown/publish/MarkdownClipboardPayload.h"
#include "markdown/syntax/FrontMatter.h"
#include "platform/localization/Localization.h"
#include "platform/regex/RegularExpression.h"
#include "workspace/commands/Pasteboard.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/SessionBookmarks.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QPointer>

#include <algorithm>

namespace lumaroo {

namespace {

QString withoutFrontMatter(const QString& text)
{
    const std::optional<FrontMatter> frontMatter = parseFrontMatter(text);
    if (!frontMatter)
        return text;
    // The range refers to positions in the full text, so it is cut from an unaltered copy.
    QString stripped = text;
    stripped.remove(frontMatter->range.location, frontMatter->range.length);
    return stripped;
}

// Images whose destination is no web, file or data address: Zhihu's editor cannot fetch them.
bool refersToLocalImages(const QString& markdown)
{
    static const RegularExpression localImage = makeRegularExpression(
        QStringLiteral("!\\[[^\\]]*\\]\\((?!https?://|file://|data:)([^)]+)\\)"), {.caseInsensitive = true});
    // Front matter is taken out first, so image syntax inside it cannot raise the warning.
    return localImage.hasMatch(withoutFrontMatter(markdown));
}

QString errorDescription(const std::exception_ptr& failure)
{
    // Rethrowing is how the type behind an exception_ptr is recovered. ExportError is tried first
    // so that its own description is used; anything not derived from std::exception ends at the
    // general text below.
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

// Everything is taken by value because the coroutine outlives the call that starts it: the
// arguments live in its frame, not in the caller's.
QCoro::Task<> printAndReport(QPointer<MarkdownWorkspace> workspace, WebExportOperations* exports,
                             WebExportRequest request, QWidget* window, std::function<void()> stopAccess)
{
    std::exception_ptr failure;
    try {
        co_await exports->print(std::move(request), window);
    } catch (...) {
        // The failure is kept rather than handled here, so that success and failure both go on to
        // the same release of file access.
        failure = std::current_exception();
    }
    // The export service frees its print lock itself, on failure and when the print job ends.
    if (failure && workspace) {
        // The workspace may have been destroyed during the wait; the QPointer is then null and the
        // failure goes unreported.
        workspace->setStatusMessage(workspace->services().localization.localizedFormat(
            QStringLiteral("status.printFailed"), {errorDescription(failure)}));
    }
    // Runs after the awaited print has returned or thrown, and whether or not the workspace still
    // exists.
    stopAccess();
}

} // namespace

void MarkdownWorkspace::copyStandardMarkdown(const QString& statusText)
{
    // Puts the document's text on the pasteboard unchanged, front matter included, with no HTML
    // beside it.
    if (pasteboard)
        pasteboard->replaceContents({activeSession().text(), std::nullopt});
    setStatusMessage(statusText);
}

void MarkdownWorkspace::copyRichText(PreviewPlatform platform)
{
    const DocumentSession session = activeSession();
    std::optional<QUrl> baseURL;
    if (const std::optional<QUrl> folder = activeDocumentDirectoryURL())
        baseURL = standardizedFileURL(*folder);
    // The URL that carries file access is preferred; the plain file URL stands in when there is
    // none.
    const std::optional<QUrl> primary = session.fileAccessURL ? session.fileAccessURL : session.fileURL;
    const std::optional<QUrl> project =
        m_projects->selectedProject() ? std::optional<QUrl>(m_projects->selectedProject()->url) : std::nullopt;
    // Access is taken before the payload is built and given back on the last line. An early return
    // added in between must call stopAccess too.
    const std::function<void()> stopAccess =
        startSessionSecurityScopedAccess(primary, project, saving().assetFolderAccessURL(baseURL),
                                         session.additionalFileAccessURLs, m_services.fileAccess);

    const QString text = session.text();
    // Only the WeChat editor keeps the publishing theme's colours; the others get the plain one.
    const PublishingTheme theme =
        platform == PreviewPlatform::wechat ? m_publishing->selectedTheme() : PublishingTheme::qingyu;
    // The base directory goes in as a local path, or not at all when the document has no folder.
    const MarkdownRenderer::ClipboardHTMLPayload payload = MarkdownRenderer::makeClipboardHTMLPayload(
        text, platform, theme, m_publishing->selectedExportTemplate(),
        baseURL ? std::optional<QString>(baseURL->toLocalFile()) : std::nullopt);
    // If the renderer supplies no plain text, the Markdown source without its front matter takes
    // its place, so applications that paste plain text still get the content.
    const QString plainText = payload.plainText.isEmpty() ? withoutFrontMatter(text) : payload.plainText;
    // No RTF entry: the desktop has no HTML-to-RTF writer, and a copy without one is what a failed conversion
    // leaves anyway.
    if (pasteboard)
        pasteboard->replaceContents({plainText, payload.html});

    // Issues of rules the user has disabled are dropped before counting, so they cannot turn the
    // status into a warning.
    const QList<PreflightIssue> issues = WorkspaceDerivedState::removeDisabledPreflightIssues(
        runArticlePreflight(text, platform), m_publishing->disabledPreflightRuleIDs());
    // Local images are reported in the copy's own detail, not as a warning.
    const int warnings = int(std::count_if(issues.begin(), issues.end(), [](const PreflightIssue& issue) {
        // Informational issues and the "ok" entry are no warnings either. One real warning beside
        // an "ok" and a "local-images" entry gives a count of 1.
        return issue.severity != PreflightSeverity::info && issue.id != QLatin1String("ok") &&
               issue.id != QLatin1String("local-images");
    }));
    const AppLocalization& localization = m_services.localization;
    QString status;
    // The count shows up only for Toutiao and WeChat; the other platforms get the same sentence
    // whatever the checks found.
    switch (platform) {
    case PreviewPlatform::standard:
    case PreviewPlatform::zhihu:
        status = localizedString(QStringLiteral("status.copiedRichText"));
        break;
    case PreviewPlatform::toutiao:
        status = warnings > 0
                     ? localization.localizedFormat(QStringLiteral("status.copiedToutiaoWithWarnings"), {warnings})
                     : localizedString(QStringLiteral("status.copiedToutiaoRichText"));
        break;
    case PreviewPlatform::wechat:
        status = warnings > 0
                     ? localization.localizedFormat(QStringLiteral("status.copiedWechatWithWarnings"), {warnings})
                     : localizedString(QStringLiteral("status.copiedWechatHTML"));
        break;
    }
    // The summary of the payload is appended to each of these sentences, and the callback lets the
    // renderer's keys be formatted in the application's language.
    setStatusMessage(status + MarkdownRenderer::copyDetailSummary(
                                  payload, [&localization](const QString& key, const QVariantList& arguments) {
                                      return localization.localizedFormat(key, arguments);
                                  }));
    stopAccess();
}

void MarkdownWorkspace::runPrintTask(PrintTaskContext context)
{
    // Taken before the checks below, so each way out has to release it: the early return does so
    // itself, and otherwise the coroutine does.
    const std::function<void()> stopAccess = startSessionSecurityScopedAccess(
        context.primaryURL, context.projectURL, context.assetFolderURL, context.additionalURLs, m_services.fileAccess);
    // The window is optional; without a printWindow callback the print service receives null.
    QWidget* window = printWindow ? printWindow() : nullptr;
    // One print at a time: a request while another is being prepared or printed is dropped without a word.
    if (!webExportOperations || webExportOperations->isPrintLocked()) {
        stopAccess();
        return;
    }
    WebExportRequest request;
    request.markdown = context.text;
    request.platform = context.platform;
    request.theme = context.theme;
    request.exportTemplate = context.exportTemplate;
    // A document without a folder leaves baseDirectory at its default.
    if (context.baseURL)
        request.baseDirectory = context.baseURL->toLocalFile();
    // The task runs on by itself; its end reports through the workspace while it still exists.
    printAndReport(QPointer<MarkdownWorkspace>(this), webExportOperations, std::move(request), window, stopAccess);
}

// The command targets.

void MarkdownWorkspace::copyMarkdown()
{
    // With no active session ID there is no editor content to confirm. If confirmEditorContent
    // returns false, the command ends before the pasteboard is touched.
    if (!requireOpenDocument() ||
        (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true)))
        return;
    copyStandardMarkdown(localizedString(QStringLiteral("status.copiedStandardMarkdown")));
}

void MarkdownWorkspace::copyAsRichText()
{
    if (!requireOpenDocument() ||
        (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true)))
        return;
    // The fixed standard platform means the plain theme is used, whichever publishing theme is
    // selected.
    copyRichText(PreviewPlatform::standard);
}

void MarkdownWorkspace::copyPlatformContent()
{
    // Publishing first: without the tools the user learns that, even with no document open.
    if (!m_publishing->ensurePublishingEnabled() || !requireOpenDocument() ||
        (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true)))
        return;
    // Toutiao and WeChat receive HTML with a plain-text companion; standard and Zhihu receive the
    // Markdown source itself.
    switch (m_publishing->effectivePublishingPlatform()) {
    case PreviewPlatform::toutiao:
        copyRichText(PreviewPlatform::toutiao);
        return;
    case PreviewPlatform::wechat:
        copyRichText(PreviewPlatform::wechat);
        return;
    case PreviewPlatform::standard:
        copyStandardMarkdown(localizedString(QStringLiteral("status.copiedStandardMarkdown")));
        return;
    case PreviewPlatform::zhihu:
        // Local images change only the message: the Markdown is copied in both cases.
        copyStandardMarkdown(localizedString(refersToLocalImages(activeSession().text())
                                                 ? QStringLiteral("status.copiedZhihuMarkdownWithImageWarn")
                                                 : QStringLiteral("status.copiedZhihuMarkdown")));
        return;
    }
}

void MarkdownWorkspace::printPreview()
{
    if (!requireOpenDocument() ||
        (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true)))
        return;
    // What the print needs from the session, publishing settings and projects is gathered here, so
    // runPrintTask works from the context alone and does not consult the active document again.
    // Platform and theme are not set and keep the context's defaults.
    const DocumentSession session = activeSession();
    PrintTaskContext context;
    context.text = session.text();
    context.exportTemplate = m_publishing->selectedExportTemplate();
    if (const std::optional<QUrl> folder = activeDocumentDirectoryURL())
        context.baseURL = standardizedFileURL(*folder);
    context.primaryURL = session.fileAccessURL ? session.fileAccessURL : session.fileURL;
    // Adds access for the images the text refers to, beyond the URLs the session already holds.
    // This reads context.baseURL and context.text, so both must be filled in before it.
    context.additionalURLs = session.additionalFileAccessURLs + saving().imageAccessURLs(context.baseURL, context.text);
    if (m_projects->selectedProject())
        context.projectURL = m_projects->selectedProject()->url;
    context.assetFolderURL = saving().assetFolderAccessURL(context.baseURL);
    runPrintTask(std::move(context));
}

} // namespace lumaroo
