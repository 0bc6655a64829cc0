#pragma once

#include "markdown/page/PreviewPlatform.h"
#include "markdown/page/PublishingTheme.h"
#include "preview/web/PreviewDecoration.h"
#include "preview/web/PreviewSourceLineMessage.h"
#include "workspace/core/InterfaceTheme.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <atomic>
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

// A page ready to load: the decorated HTML as the UTF-8 bytes it is served in, made away from the main
// thread. No text copy is kept beside them: for a long document that would be twice their size again.
struct DecoratedPreviewPage {
    QByteArray utf8;
    // Tells pages apart without keeping a copy of the last one (megabytes for a long document).
    size_t digest = 0;
    // The same text as the page loaded before, under a new revision: cached resources must go first.
    bool clearsCachedResources = false;
};

// Where a preview page is decorated. `work` may run on any thread and must touch nothing but what it
// was given; `done` runs on the main thread with its result, never after the runner is gone.
class PreviewDecorationRunner {
public:
    virtual ~PreviewDecorationRunner() = default;
    virtual void run(std::function<std::optional<DecoratedPreviewPage>()> work,
                     std::function<void(std::optional<DecoratedPreviewPage>)> done) = 0;
    // Decorates at once on the calling thread: for pages small enough and for tests.
    static PreviewDecorationRunner& immediate();
};

// Keeps a page in step with the WebPreview values: reloads only when a reload key changed, else brings
// the scroll position along (at most every 0.18 s, and not during the quiet period after a click in the
// page), and turns "sourceLine" messages into source-line clicks. The page itself is behind an
// interface so that the decisions can be followed without a web engine.
//
// A reload decorates the page through the decoration runner; only the newest reload's page is loaded:
// a decoration that finishes after a later reload was asked for is dropped, and one still waiting to
// start by then is skipped.
class WebPreviewCoordinator final {
public:
    class Page {
    public:
        virtual ~Page() = default;
        virtual void load(const QString& html, const std::optional<QUrl>& baseURL) = 0;
        // Pages that serve bytes take the encoding made with the decoration.
        virtual void loadEncoded(const DecoratedPreviewPage& page, const std::optional<QUrl>& baseURL)
        {
            load(QString::fromUtf8(page.utf8), baseURL);
        }
        virtual void evaluate(const QString& script) = 0;
        // Drops cached resources so that what the next page refers to is read again.
        virtual void clearCachedResources() = 0;
    };

    using SourceLineClick = std::function<void(const PreviewSourceLineMessage&)>;

    static constexpr double scrollThrottleSeconds = 0.18;
    static constexpr double sourceClickQuietSeconds = 0.45;
    static constexpr double scrollProgressTolerance = 0.012;
    static constexpr double fontSizeTolerance = 0.1;

    WebPreviewCoordinator(Page& page, const Clock& clock, DelayedTaskRunner& mainQueue,
                          PreviewDecorationRunner& decorations = PreviewDecorationRunner::immediate());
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
    // The digest of the last page loaded; 0 before the first and after the render process went away.
    size_t lastPageDigest() const { return m_lastPageDigest; }
    // Whether a reload's page is still being decorated.
    bool isDecorating() const { return m_decoratingGeneration != 0; }

private:
    bool needsReload(const WebPreview& preview, const QString& basePath, bool usesFallback) const;
    void reload(const WebPreview& preview, const QString& basePath, bool usesFallback);
    void finishReload(quint64 generation, const std::optional<DecoratedPreviewPage>& page,
                      const std::optional<QUrl>& baseURL);
    void syncScroll(const WebPreview& preview);
    bool isScrollSyncSuppressedAfterSourceClick(int line);
    void sendScroll(int line, double progress);
    void forgetSentScroll();

    Page& m_page;
    const Clock& m_clock;
    DelayedTaskRunner& m_mainQueue;
    PreviewDecorationRunner& m_decorations;
    SourceLineClick m_onSourceLineClick;
    std::function<void(const QString&)> m_diagnostics;
    // Tasks posted to the main queue check this before touching the coordinator.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    size_t m_lastPageDigest = 0;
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
    // The reload whose page is being decorated (0: none); the decorations read the newest one to skip
    // the work of a reload already overtaken.
    quint64 m_decoratingGeneration = 0;
    quint64 m_reloadCount = 0;
    std::shared_ptr<std::atomic<quint64>> m_newestReload = std::make_shared<std::atomic<quint64>>(0);
    QDateTime m_lastScrollSync;
    QDateTime m_suppressScrollUntil;
    std::optional<int> m_suppressScrollLine;
};

} // namespace lumaroo
