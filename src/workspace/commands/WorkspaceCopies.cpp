/*
 * Puts the active document on the pasteboard, either as its Markdown text or as a rendered page
 * with a plain-text twin, and words the status line to match. The three command targets first have
 * the editors' content folded into the document and then pick one of the two copying methods,
 * which do not check this themselves. The rich copy works from one snapshot of the session and
 * holds file access open from before rendering until the status is set. Publishing choices are
 * asked of the callbacks at each copy, so none is stored here.
 */
#include "workspace/commands/WorkspaceCopies.h"

#include "document/session/MarkdownFileURL.h"
#include "markdown/page/ArticlePreflight.h"
#include "markdown/publish/MarkdownClipboardPayload.h"
#include "markdown/syntax/FrontMatter.h"
#include "platform/localization/Localization.h"
#include "platform/regex/RegularExpression.h"
#include "workspace/commands/Pasteboard.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/FileAccessServices.h"
#include "workspace/core/SessionBookmarks.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <algorithm>

namespace lumaroo {

namespace {

// Text without front matter comes back unchanged. Otherwise the parsed range is cut from a copy,
// with location and length used as QString positions, that is, in UTF-16 units.
QString withoutFrontMatter(const QString& text)
{
    const std::optional<FrontMatter> frontMatter = parseFrontMatter(text);
    if (!frontMatter)
        return text;
    QString stripped = text;
    stripped.remove(frontMatter->range.location, frontMatter->range.length);
    return stripped;
}

// Images whose destination is no web, file or data address: Zhihu's editor cannot fetch them.
bool refersToLocalImages(const QString& markdown)
{
    static const RegularExpression localImage = makeRegularExpression(
        QStringLiteral("!\\[[^\\]]*\\]\\((?!https?://|file://|data:)([^)]+)\\)"), {.caseInsensitive = true});
    // The front matter goes first, so an image written in the metadata does not raise the warning.
    return localImage.hasMatch(withoutFrontMatter(markdown));
}

} // namespace

// The context is held by reference and must outlive this object. The pasteboard stays null until
// setPasteboard is called.
WorkspaceCopies::WorkspaceCopies(const WorkspaceContext& context, Callbacks callbacks)
    : m_context(context), m_callbacks(std::move(callbacks))
{
}

// The open document is checked first, so with none open the editors are not asked to confirm
// anything.
bool WorkspaceCopies::requireConfirmedActiveDocument()
{
    if (!m_callbacks.requireOpenDocument())
        return false;
    const std::optional<QUuid> active = m_context.tabs().activeSessionID();
    // Without an active tab there is nothing to fold in and the check passes. With one, this has
    // to come before the session's text is read, or the copy could lack what the editors show.
    return !active || m_callbacks.confirmEditorContent(*active);
}

// The text goes out whole, front matter included, and the empty second entry means no HTML is
// offered.
void WorkspaceCopies::copyStandardMarkdown(const QString& statusText)
{
    if (m_pasteboard)
        m_pasteboard->replaceContents({m_context.tabs().activeSession().text(), std::nullopt});
    m_context.setStatusMessage(statusText);
}

// Renders the page for the given platform, replaces the pasteboard with its HTML and plain text,
// then runs the preflight to word the status. The caller must have confirmed the document
// beforehand.
void WorkspaceCopies::copyRichText(PreviewPlatform platform)
{
    // A copy of the session, so the rendering, the plain text and the preflight all work from the
    // same text.
    const DocumentSession session = m_context.tabs().activeSession();
    std::optional<QUrl> baseURL;
    if (const std::optional<QUrl> folder = m_callbacks.activeDocumentDirectoryURL())
        baseURL = standardizedFileURL(*folder);
    const std::optional<QUrl> primary = session.fileAccessURL ? session.fileAccessURL : session.fileURL;
    // Access is opened before rendering, which may need image files beside the document. The
    // returned function ends it, so every way out of this method from here on has to call it.
    const std::function<void()> stopAccess = startSessionSecurityScopedAccess(
        primary, m_callbacks.selectedProjectURL(), m_callbacks.assetFolderAccessURL(baseURL),
        session.additionalFileAccessURLs, m_context.fileAccess());

    const QString text = session.text();
    // Only the WeChat editor keeps the publishing theme's colours; the others get the plain one.
    const PublishingTheme theme =
        platform == PreviewPlatform::wechat ? m_callbacks.selectedTheme() : PublishingTheme::qingyu;
    const MarkdownRenderer::ClipboardHTMLPayload payload = MarkdownRenderer::makeClipboardHTMLPayload(
        text, platform, theme, m_callbacks.selectedExportTemplate(),
        baseURL ? std::optional<QString>(baseURL->toLocalFile()) : std::nullopt);
    // A payload without plain text falls back to the Markdown minus its front matter, so a
    // plain-text paste target still gets the article.
    const QString plainText = payload.plainText.isEmpty() ? withoutFrontMatter(text) : payload.plainText;
    // No RTF entry: the desktop has no HTML-to-RTF writer, and a copy without one is what a failed conversion
    // leaves anyway.
    if (m_pasteboard)
        m_pasteboard->replaceContents({plainText, payload.html});

    const QList<PreflightIssue> issues = WorkspaceDerivedState::removeDisabledPreflightIssues(
        runArticlePreflight(text, platform), m_callbacks.disabledPreflightRuleIDs());
    // Local images are reported in the copy's own detail, not as a warning.
    const int warnings = int(std::count_if(issues.begin(), issues.end(), [](const PreflightIssue& issue) {
        // Four issues, one of them info, one local-images and two others, count as 2 warnings.
        return issue.severity != PreflightSeverity::info && issue.id != QLatin1String("ok") &&
               issue.id != QLatin1String("local-images");
    }));
    const AppLocalization& localization = m_context.localization();
    QString status;
    // Just Toutiao and WeChat mention the warnings: a count of 2 picks the text with the number, 0
    // the plain one. The standard and Zhihu pages share one text and leave the count out.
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
    // The detail is appended with no separator, so any spacing or punctuation has to come from the
    // summary or the localized texts.
    m_context.setStatusMessage(status +
                               MarkdownRenderer::copyDetailSummary(
                                   payload, [&localization](const QString& key, const QVariantList& arguments) {
                                       return localization.localizedFormat(key, arguments);
                                   }));
    stopAccess();
}

// The command targets.

void WorkspaceCopies::copyMarkdown()
{
    if (!requireConfirmedActiveDocument())
        return;
    copyStandardMarkdown(localizedString(QStringLiteral("status.copiedStandardMarkdown")));
}

void WorkspaceCopies::copyAsRichText()
{
    if (!requireConfirmedActiveDocument())
        return;
    copyRichText(PreviewPlatform::standard);
}

void WorkspaceCopies::copyPlatformContent()
{
    // Publishing first: without the tools the user learns that, even with no document open.
    if (!m_callbacks.ensurePublishingEnabled() || !requireConfirmedActiveDocument())
        return;
    // Toutiao and WeChat receive a rendered page; the standard platform and Zhihu receive
    // Markdown.
    switch (m_callbacks.effectivePublishingPlatform()) {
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
        // Local images change the message alone; the Markdown is copied as written in both cases.
        copyStandardMarkdown(localizedString(refersToLocalImages(m_context.tabs().activeSession().text())
                                                 ? QStringLiteral("status.copiedZhihuMarkdownWithImageWarn")
                                                 : QStringLiteral("status.copiedZhihuMarkdown")));
        return;
    }
}

} // namespace lumaroo
