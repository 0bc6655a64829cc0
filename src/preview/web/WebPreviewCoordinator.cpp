/*
 * Decides for each new WebPreview whether the page is reloaded or only scrolled. update compares
 * the values with those of the last reload; a difference sends the page through the decoration
 * runner to finishReload, which loads it if no newer reload was asked for, and pageDidFinishLoad
 * then brings it to the position saved by reload. Without a difference syncScroll sends the
 * position, held back by a throttle and by the quiet period that handleSourceLineMessage starts.
 * Results and clicks that arrive after destruction are dropped through m_alive.
 */
#include "preview/web/WebPreviewCoordinator.h"

#include "markdown/page/MarkdownDocumentPage.h"
#include "platform/tasks/DelayedTaskRunner.h"
#include "platform/time/Clock.h"
#include "preview/web/PreviewPageScripts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

namespace lumaroo {

namespace {

// A line per render is for whoever measures, not for every terminal: off unless QT_LOGGING_RULES turns it on.
Q_LOGGING_CATEGORY(previewPerformance, "lumaroo.preview.performance", QtWarningMsg)

bool isBlank(const QString& text)
{
    // An empty text counts as blank too, since all_of holds when there are no characters.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

QString standardizedPath(const std::optional<QUrl>& url)
{
    if (!url || !url->isLocalFile()) {
        return {};
    }
    // Cleaned so that spellings of one folder compare equal: /notes/ and /notes/./ both give
    // /notes.
    return QDir::cleanPath(url->toLocalFile());
}

// Never 0, which stands for no page; the length is mixed in so that pages of other lengths never meet.
size_t pageDigest(const QByteArray& page)
{
    const size_t digest = qHash(page, size_t(page.size()));
    return digest == 0 ? 1 : digest;
}

qint64 millisecondsBetween(const QDateTime& from, const QDateTime& to)
{
    // A missing earlier time counts as endlessly long ago, so the first scroll is not throttled.
    return from.isValid() ? from.msecsTo(to) : std::numeric_limits<qint64>::max();
}

} // namespace

PreviewDecorationRunner& PreviewDecorationRunner::immediate()
{
    class Immediate final : public PreviewDecorationRunner {
    public:
        void run(std::function<std::optional<DecoratedPreviewPage>()> work,
                 std::function<void(std::optional<DecoratedPreviewPage>)> done) override
        {
            // done runs before run returns, so a caller must have its state ready beforehand.
            done(work());
        }
    };
    static Immediate runner;
    return runner;
}

WebPreviewCoordinator::WebPreviewCoordinator(Page& page, const Clock& clock, DelayedTaskRunner& mainQueue,
                                             PreviewDecorationRunner& decorations)
    : m_page(page), m_clock(clock), m_mainQueue(mainQueue), m_decorations(decorations)
{
}

WebPreviewCoordinator::~WebPreviewCoordinator()
{
    *m_alive = false;
    // Decorations still waiting to start are skipped.
    m_newestReload->store(0);
    ++m_loadGeneration;
}

void WebPreviewCoordinator::update(const WebPreview& preview)
{
    const QString basePath = standardizedPath(preview.baseURL);
    const bool usesFallback = isBlank(preview.html);
    if (needsReload(preview, basePath, usesFallback)) {
        reload(preview, basePath, usesFallback);
        return;
    }
    syncScroll(preview);
}

bool WebPreviewCoordinator::needsReload(const WebPreview& preview, const QString& basePath, bool usesFallback) const
{
    const bool revisionChanged = preview.contentRevision != m_lastContentRevision;
    const bool contentChanged =
        usesFallback ? revisionChanged || !m_lastUsesFallbackRender || preview.markdown != m_lastFallbackMarkdown
                     : revisionChanged || m_lastUsesFallbackRender;
    return contentChanged || basePath != m_lastBasePath ||
           interfaceThemeRawValue(preview.interfaceTheme) != m_lastInterfaceTheme ||
           previewPlatformRawValue(preview.platform) != m_lastPlatform ||
           publishingThemeRawValue(preview.theme) != m_lastTheme ||
           // The tolerance absorbs binary rounding: a step of exactly 0.1 (17 to 17.1) must not reload.
           std::abs(preview.previewFontSize - m_lastPreviewFontSize) > fontSizeTolerance + 1e-9;
}

void WebPreviewCoordinator::reload(const WebPreview& preview, const QString& basePath, bool usesFallback)
{
    // Read before the key is overwritten below; the work needs it to decide whether cached
    // resources must go.
    const bool revisionChanged = preview.contentRevision != m_lastContentRevision;
    // Counting starts at 1, which leaves 0 free to mean that nothing is being decorated and, in
    // m_newestReload, that waiting work should be skipped.
    const quint64 generation = ++m_reloadCount;
    m_decoratingGeneration = generation;
    m_newestReload->store(generation);

    // The keys are the newest request's from here on, so an update meanwhile does not ask again.
    m_lastContentRevision = preview.contentRevision;
    m_lastFallbackMarkdown = usesFallback ? preview.markdown : QString();
    m_lastUsesFallbackRender = usesFallback;
    m_lastBasePath = basePath;
    m_lastInterfaceTheme = interfaceThemeRawValue(preview.interfaceTheme);
    m_lastPlatform = previewPlatformRawValue(preview.platform);
    m_lastTheme = publishingThemeRawValue(preview.theme);
    m_lastPreviewFontSize = preview.previewFontSize;
    // Saved for pageDidFinishLoad, because the new page can be scrolled only once it has loaded.
    m_pendingScrollProgress = preview.scrollProgress;
    m_pendingScrollLine = preview.scrollLine;

    // The work gets copies of the values it reads (shared, not duplicated), never the coordinator.
    auto work = [newest = m_newestReload, generation, revisionChanged, previous = m_lastPageDigest, usesFallback,
                 markdown = preview.markdown, html = preview.html, platform = preview.platform, theme = preview.theme,
                 colors = preview.colors, fontSize = preview.previewFontSize, revision = preview.contentRevision,
                 basePath]() -> std::optional<DecoratedPreviewPage> {
        // Checked as the work starts: if reload 5 was asked for while 4 was waiting, 4 ends here
        // without rendering anything.
        if (newest->load() != generation) {
            return std::nullopt;
        }
        QElapsedTimer timer;
        timer.start();
        const QString page =
            usesFallback ? MarkdownRenderer::renderDocumentHTML(markdown, platform, theme, ExportTemplate::clean,
                                                                MarkdownRenderer::OutputPurpose::export_)
                         : html;
        const std::optional<QString> baseDirectory =
            basePath.isEmpty() ? std::nullopt : std::optional<QString>(basePath);
        DecoratedPreviewPage decorated;
        decorated.utf8 = decoratePreviewPage(page, colors, platform, fontSize, baseDirectory, revision);
        decorated.digest = pageDigest(decorated.utf8);
        // If revision 5 gives the same bytes as the page loaded for revision 4, the change may lie
        // in a resource the page refers to, so finishReload clears the cache before loading.
        decorated.clearsCachedResources = revisionChanged && !decorated.utf8.isEmpty() && decorated.digest == previous;
        if (timer.elapsed() >= 20) {
            qCInfo(previewPerformance) << "WebPreview.decorateHTML" << timer.elapsed() << "ms";
        }
        return decorated;
    };
    // With the immediate runner the second function runs inside this call, so the fields
    // finishReload reads must be set above.
    m_decorations.run(std::move(work), [alive = std::weak_ptr<bool>(m_alive), this, generation,
                                        baseURL = preview.baseURL](std::optional<DecoratedPreviewPage> page) {
        const std::shared_ptr<bool> stillAlive = alive.lock();
        if (!stillAlive || !*stillAlive) {
            return;
        }
        finishReload(generation, page, baseURL);
    });
}

void WebPreviewCoordinator::finishReload(quint64 generation, const std::optional<DecoratedPreviewPage>& page,
                                         const std::optional<QUrl>& baseURL)
{
    // A later reload owns the page now; its own decoration brings the page.
    if (generation != m_decoratingGeneration || !page) {
        return;
    }
    m_decoratingGeneration = 0;
    ++m_loadGeneration;
    // Set only for a page that is really loaded, so a dropped reload leaves the digest of the page
    // before it.
    m_lastPageDigest = page->digest;
    if (page->clearsCachedResources) {
        m_page.clearCachedResources();
    }
    m_page.loadEncoded(*page, baseURL);
}

void WebPreviewCoordinator::syncScroll(const WebPreview& preview)
{
    // Both conditions must hold for a skip: a new line is sent even when the progress is equal.
    if (preview.scrollLine == m_lastScrollLine &&
        std::abs(preview.scrollProgress - m_lastScrollProgress) <= scrollProgressTolerance) {
        return;
    }
    // Comes before the throttle, so a suppressed position does not start a new waiting time.
    if (isScrollSyncSuppressedAfterSourceClick(preview.scrollLine)) {
        return;
    }
    const QDateTime now = m_clock.now();
    // An update after exactly 180 ms is still dropped, one after 181 ms passes. Nothing is queued;
    // a later update brings the position of its own time.
    if (millisecondsBetween(m_lastScrollSync, now) <= qint64(scrollThrottleSeconds * 1000)) {
        return;
    }
    m_lastScrollSync = now;
    const int line = std::max(1, preview.scrollLine);
    const double progress = std::clamp(preview.scrollProgress, 0.0, 1.0);
    if (line == m_lastScrollLine && std::abs(progress - m_lastScrollProgress) <= scrollProgressTolerance) {
        return;
    }
    sendScroll(line, progress);
}

bool WebPreviewCoordinator::isScrollSyncSuppressedAfterSourceClick(int line)
{
    if (!m_suppressScrollLine || std::abs(*m_suppressScrollLine - line) > 1 || !m_suppressScrollUntil.isValid() ||
        m_clock.now() >= m_suppressScrollUntil) {
        return false;
    }
    // Counts the line as sent, so the same line with unchanged progress stays quiet after the
    // period has ended too.
    m_lastScrollLine = line;
    return true;
}

void WebPreviewCoordinator::sendScroll(int line, double progress)
{
    m_lastScrollProgress = progress;
    m_lastScrollLine = line;
    m_page.evaluate(previewScrollScript(line, progress));
}

// The value -1 lies outside what sendScroll is given, lines from 1 and progress from 0 to 1, so
// the next valid position counts as new.
void WebPreviewCoordinator::forgetSentScroll()
{
    m_lastScrollProgress = -1;
    m_lastScrollLine = -1;
}

void WebPreviewCoordinator::pageDidFinishLoad(bool ok)
{
    if (!ok) {
        forgetSentScroll();
        return;
    }
    // Sent without throttle or comparison, because what was sent to the previous page says nothing
    // about where the new one stands.
    sendScroll(std::max(1, m_pendingScrollLine), std::clamp(m_pendingScrollProgress, 0.0, 1.0));
}

// Resets the reload keys so that the next update reloads even with unchanged values: a font size
// of 17 against the stored 0 is enough by itself. The digest becomes 0, which pageDigest never
// gives, so the next page is not taken for a repeat.
void WebPreviewCoordinator::renderProcessTerminated()
{
    m_lastContentRevision = -1;
    m_lastPageDigest = 0;
    m_lastBasePath.clear();
    m_lastInterfaceTheme.clear();
    m_lastPlatform.clear();
    m_lastTheme.clear();
    m_lastPreviewFontSize = 0;
    forgetSentScroll();
}

void WebPreviewCoordinator::handleSourceLineMessage(const QVariant& body)
{
    const std::optional<PreviewSourceLineMessage> message = parsePreviewSourceLineMessage(body);
    if (!message) {
        return;
    }
    if (m_diagnostics) {
        m_diagnostics(previewSourceLineDiagnostic(*message));
    }
    m_suppressScrollLine = message->line;
    m_suppressScrollUntil = m_clock.now().addMSecs(qint64(sourceClickQuietSeconds * 1000));
    // The workspace reacts on a later turn, after the page's call returned and the quiet period is set.
    m_mainQueue.schedule(0, [alive = std::weak_ptr<bool>(m_alive), this, clicked = *message] {
        // By the time this runs the coordinator may be gone or the handler replaced, so both are
        // checked here and not when the task is scheduled.
        const std::shared_ptr<bool> stillAlive = alive.lock();
        if (!stillAlive || !*stillAlive || !m_onSourceLineClick) {
            return;
        }
        m_onSourceLineClick(clicked);
    });
}

} // namespace lumaroo
