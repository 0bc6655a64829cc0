#pragma once

#include "markdown/page/PreviewPlatform.h"
#include "markdown/page/PublishingTheme.h"
#include "preview/web/PreviewDecoration.h"
#include "preview/web/PreviewSourceLineMessage.h"
#include "workspace/core/InterfaceTheme.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace lumaroo {

class Clock;
class DelayedTaskRunner;

// What the live preview shows; the pane builds a new one at every change of the workspace.
struct WebPreview {
    InterfaceTheme interfaceTheme = InterfaceTheme::obsidianJade;
    PreviewDecorationColors colors;
    // The document's text, only when `html` is blank: the preview then renders it itself.
    QString markdown;
    QString html;
    // A change means the content changed, even when the HTML text is equal.
    qint64 contentRevision = 0;
    PreviewPlatform platform = PreviewPlatform::standard;
    PublishingTheme theme = PublishingTheme::qingyu;
    // The document's folder: relative links and images resolve against it.
    std::optional<QUrl> baseURL;
    double scrollProgress = 0;
    int scrollLine = 1;
    double previewFontSize = 17;
};

// Keeps a page in step with the WebPreview values: reloads only when a reload key changed, else brings
// the scroll position along (at most every 0.18 s, and not during the quiet period after a click in the
// page), and turns "sourceLine" messages into source-line clicks. The page itself is behind an
// interface so that the decisions can be followed without a web engine.
class WebPreviewCoordinator final {
public:
    class Page {
    public:
        virtual ~Page() = default;
        virtual void load(const QString& html, const std::optional<QUrl>& baseURL) = 0;
        virtual void evaluate(const QString& script) = 0;
        // Drops cached resources so that what the next page refers to is read again.
        virtual void clearCachedResources() = 0;
    };

    using SourceLineClick = std::function<void(const PreviewSourceLineMessage&)>;

    static constexpr double scrollThrottleSeconds = 0.18;
    static constexpr double sourceClickQuietSeconds = 0.45;
    static constexpr double scrollProgressTolerance = 0.012;
    static constexpr double fontSizeTolerance = 0.1;

    WebPreviewCoordinator(Page& page, const Clock& clock, DelayedTaskRunner& mainQueue);
    ~WebPreviewCoordinator();

    void setOnSourceLineClick(SourceLineClick action) { m_onSourceLineClick = std::move(action); }
    // Called for every scroll-diagnostics line the coordinator writes; none when diagnostics are off.
    void setDiagnosticsLog(std::function<void(const QString&)> log) { m_diagnostics = std::move(log); }

    void update(const WebPreview& preview);

    // The page finished loading: the reader goes to the cursor line of the newest load.
    void pageDidFinishLoad(bool ok);
    // The page's render process went away: the next update reloads whatever changed.
    void renderProcessTerminated();
    // A "sourceLine" message; malformed ones are dropped.
    void handleSourceLineMessage(const QVariant& body);

    quint64 loadGeneration() const { return m_loadGeneration; }
    const QString& lastHTML() const { return m_lastHTML; }

private:
    bool needsReload(const WebPreview& preview, const QString& basePath, bool usesFallback) const;
    void reload(const WebPreview& preview, const QString& basePath, bool usesFallback);
    void syncScroll(const WebPreview& preview);
    bool isScrollSyncSuppressedAfterSourceClick(int line);
    void sendScroll(int line, double progress);
    void forgetSentScroll();

    Page& m_page;
    const Clock& m_clock;
    DelayedTaskRunner& m_mainQueue;
    SourceLineClick m_onSourceLineClick;
    std::function<void(const QString&)> m_diagnostics;
    // Tasks posted to the main queue check this before touching the coordinator.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QString m_lastHTML;
    qint64 m_lastContentRevision = -1;
    QString m_lastFallbackMarkdown;
    bool m_lastUsesFallbackRender = false;
    QString m_lastBasePath;
    QString m_lastInterfaceTheme;
    QString m_lastPlatform;
    QString m_lastTheme;
    double m_lastPreviewFontSize = 0;
    double m_lastScrollProgress = -1;
    int m_lastScrollLine = -1;
    double m_pendingScrollProgress = 0;
    int m_pendingScrollLine = 1;
    quint64 m_loadGeneration = 0;
    QDateTime m_lastScrollSync;
    QDateTime m_suppressScrollUntil;
    std::optional<int> m_suppressScrollLine;
};

} // namespace lumaroo
