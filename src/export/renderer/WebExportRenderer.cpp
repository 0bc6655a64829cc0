#include "export/renderer/WebExportRenderer.h"

#include "export/page/ExportError.h"
#include "export/renderer/WebExportRendererError.h"
#include "markdown/page/MarkdownLocalImageFile.h"
#include "markdown/page/MarkdownLocalImages.h"
#include "markdown/render/MarkdownHTMLUtilities.h"
#include "platform/localization/Localization.h"
#include "platform/regex/RegularExpression.h"
#include "platform/tasks/NumberFromScript.h"

#include <QBuffer>
#include <QChildEvent>
#include <QDir>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QTemporaryFile>
#include <QTimer>
#include <QVariantMap>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <cmath>

namespace lumaroo {

namespace {

constexpr const char* scheme = MarkdownRenderer::exportPageScheme;
// The name of a page served from memory, in the folder its relative addresses resolve against.
const QString pageFileName = QStringLiteral(".lumaroo-export.html");
// A staged page is our own file in a private folder; this only keeps a damaged one from exhausting memory.
constexpr qint64 stagedPageReadLimit = qint64(1) << 30;
constexpr int imageProbeCount = 25;
constexpr int imageProbeInterval = 100;
constexpr int fontProbeCount = 40;
constexpr int fontProbeInterval = 200;
constexpr int settlingWait = 180;
constexpr int stabilizationPasses = 4;
// A busy page process may take the new viewport later than the settling wait allows; a measurement taken
// before it has would look stable and cut the page short.
constexpr int viewportProbeCount = 20;
constexpr int viewportProbeInterval = 50;
constexpr int framesAfterResize = 2;
const QString frameCounterScript =
    QStringLiteral("(() => { window.__lumarooFramesDrawn = 0; const tick = () => {"
                   " if (++window.__lumarooFramesDrawn < %1) { requestAnimationFrame(tick); } };"
                   " requestAnimationFrame(tick); return true; })()")
        .arg(framesAfterResize);
// Chromium lays pages out at 96 CSS pixels per inch and prints them at 72 points per inch.
constexpr double pointsPerPixel = 0.75;
// A page exactly as tall as its content may print a blank second page; each try adds this much.
constexpr double pdfGrowthStep = 0.005;
constexpr int pdfTries = 4;
// Tiles stay well inside the GL texture limit, past which a grab comes back black under X11.
constexpr int snapshotTileHeight = 2048;
constexpr int scrollFrameWait = 1000;
constexpr int frameDeliveryWait = 60;

// An image is done once it has loaded or failed (a remote image that cannot be fetched shows as broken,
// as in any page); only images still on their way hold the capture back.
const QString imageReadyScript = QStringLiteral("(() => Array.from(document.images || []).every(i => i.complete))()");

const QString fontsAndDiagramsReadyScript =
    QStringLiteral("(() => { const flag = window.__lumarooMermaidReady;"
                   " const diagrams = typeof flag === 'undefined' || flag === true;"
                   " const fonts = !document.fonts || document.fonts.status === 'loaded';"
                   " return diagrams && fonts; })()");

// Shortest exact decimal with a trailing ".0" for whole numbers, as a script literal.
QString scriptNumber(double value)
{
    QString text = QString::number(value, 'g', 17);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

QString sizeScript(double minimumWidth, double minimumHeight)
{
    return QStringLiteral("(() => { const s = document.scrollingElement || document.documentElement || document.body;"
                          " const b = document.body || s; const d = document.documentElement || s;"
                          " const sw = e => e ? e.scrollWidth : 0; const sh = e => e ? e.scrollHeight : 0;"
                          " return { width: Math.ceil(Math.max(sw(s), sw(b), sw(d), window.innerWidth, %1)),"
                          " height: Math.ceil(Math.max(sh(s), sh(b), sh(d), window.innerHeight, %2)) }; })()")
        .arg(scriptNumber(minimumWidth), scriptNumber(minimumHeight));
}

ExportError longImageRenderFailed()
{
    return ExportError::failed(localizedString(QString::fromLatin1(longImageRenderFailedKey)));
}

int pageCount(const QByteArray& pdf)
{
    QTemporaryFile file;
    if (!file.open() || file.write(pdf) != pdf.size() || !file.flush()) {
        return -1;
    }
    QPdfDocument document;
    if (document.load(file.fileName()) != QPdfDocument::Error::None) {
        return -1;
    }
    return document.pageCount();
}

// Points local image sources at their absolute paths under the page scheme, against the document's
// folder, so a page served from memory still shows the images that were not inlined, read as the
// preview reads them.
QString pointingLocalImagesAtScheme(const QString& html, const std::optional<QString>& baseDirectory)
{
    static const std::optional<RegularExpression> pattern = [] {
        try {
            RegularExpressionOptions options;
            options.caseInsensitive = true;
            return std::optional<RegularExpression>(
                makeRegularExpression(QStringLiteral("<img[^>]*\\ssrc=\"([^\"]+)\""), options));
        } catch (const RegularExpressionError&) {
            return std::optional<RegularExpression>();
        }
    }();
    if (!pattern || !html.contains(QLatin1String("<img"), Qt::CaseInsensitive)) {
        return html;
    }
    const QList<RegularExpressionRange> scripts = MarkdownRenderer::scriptElementRanges(html);
    QString result;
    qsizetype copied = 0;
    try {
        for (const RegularExpressionMatch& match : pattern->allMatches(html)) {
            const bool inScript = std::any_of(scripts.begin(), scripts.end(), [&](const RegularExpressionRange& s) {
                return match.start() < s.end() && s.start < match.end();
            });
            if (inScript) {
                continue;
            }
            const QString source = MarkdownRenderer::decodeBasicEntities(match.captured(html, 1));
            const std::optional<QUrl> url = MarkdownRenderer::resolveLocalImageURL(source, baseDirectory);
            if (!url || !MarkdownRenderer::localPath(*url)) {
                continue;
            }
            const QUrl served = MarkdownRenderer::pageSchemeImageURL(scheme, *url);
            const RegularExpressionRange range = match.range(1);
            result += QStringView(html).mid(copied, range.start - copied);
            result += MarkdownRenderer::escapeHTML(served.toString(QUrl::FullyEncoded));
            copied = range.end();
        }
    } catch (const RegularExpressionError&) {
        return html;
    }
    result += QStringView(html).mid(copied);
    return result;
}

} // namespace

// Serves the one page of a renderer from memory, and its local images after the checked read every
// rendered page shares (regular files only, opened without blocking, size cap, must decode): a source
// naming a pipe, a device or a private file fails at once instead of holding the load.
class ExportPageSchemeHandler final : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    QString pagePath;
    QByteArray page;
    // A staged page may read nothing outside its staging folder.
    std::optional<QString> readableDirectory;
    QStringList refused;

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const QString path = QDir::cleanPath(job->requestUrl().path(QUrl::FullyDecoded));
        if (!pagePath.isEmpty() && path == pagePath) {
            auto* buffer = new QBuffer(job);
            buffer->setData(page);
            buffer->open(QIODevice::ReadOnly);
            job->reply("text/html;charset=utf-8", buffer);
            return;
        }
        if (readableDirectory && !path.startsWith(QDir::cleanPath(*readableDirectory) + QLatin1Char('/'))) {
            refused << path;
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        MarkdownRenderer::replyWithPageImage(job, path);
    }
};

// The engine reads no file itself: local images come through the page scheme, which has no local
// access, and a file: address that still reaches a request (a raw source, a style sheet's url()) is
// refused here as well.
class ExportRequestInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    QStringList refused;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        if (url.isLocalFile()) {
            refused << QDir::cleanPath(url.toLocalFile());
            info.block(true);
        }
    }
};

void WebExportRenderer::registerPageScheme()
{
    QWebEngineUrlScheme pageScheme(scheme);
    pageScheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Neither secure nor local (the engine counts local schemes as trustworthy too): a page in a secure
    // context has its http: images blocked as mixed content, where an ordinary page shows them. Nothing
    // in an export page needs a secure context, and it reads no file: address, its images coming through
    // this scheme.
    pageScheme.setFlags({});
    QWebEngineUrlScheme::registerScheme(pageScheme);
}

const char* WebExportRenderer::pageScheme()
{
    return scheme;
}

WebExportRenderer::WebExportRenderer(int width, int height, LocalizedFormatFunction localizedFormat)
    : m_localizedFormat(std::move(localizedFormat))
{
    m_profile = new QWebEngineProfile(); // off the record: an export leaves nothing on disk
    m_schemeHandler = new ExportPageSchemeHandler(m_profile);
    m_profile->installUrlSchemeHandler(scheme, m_schemeHandler);
    m_interceptor = new ExportRequestInterceptor(m_profile);
    m_profile->setUrlRequestInterceptor(m_interceptor);
    m_page = new QWebEnginePage(m_profile);
    // A scroll bar would take the page's right edge in every captured tile.
    m_page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        m_terminalError =
            std::make_exception_ptr(WebExportRendererError(WebExportRendererError::Kind::renderProcessTerminated));
        failPendingWaits(m_terminalError);
    });

    m_view = new QWebEngineView();
    m_view->setPage(m_page);
    // Shown, so that the engine lays out and paints, but never on a screen. Wayland ignores window
    // positions, so the size is all that is set.
    m_view->setAttribute(Qt::WA_DontShowOnScreen);
    m_view->resize(std::max(width, 1), std::max(height, 1));
    showOnceTheEngineDraws();
}

// The engine draws into a widget of its own that it adds to the view when the page first loads. A shown
// top-level window that gains such a widget has its native window made again for it and mapped, whatever
// WA_DontShowOnScreen asks: a real window over the user's, taking their clicks and keys. Shown only once
// that widget is there, the window is made for it from the start and never mapped.
void WebExportRenderer::showOnceTheEngineDraws()
{
    if (m_view->findChild<QWidget*>()) {
        m_view->show();
        return;
    }
    m_view->installEventFilter(this);
}

bool WebExportRenderer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::ChildAdded &&
        static_cast<QChildEvent*>(event)->child()->isWidgetType()) {
        m_view->removeEventFilter(this);
        // The widget is still being given to the view; the window is made once that has finished.
        QTimer::singleShot(0, this, [this] {
            if (m_view) {
                m_view->show();
            }
        });
    }
    return QObject::eventFilter(watched, event);
}

WebExportRenderer::~WebExportRenderer()
{
    tearDown();
    delete m_page;
    delete m_profile;
}

void WebExportRenderer::tearDown()
{
    if (m_tornDown) {
        return;
    }
    m_tornDown = true;
    m_terminalError = std::make_exception_ptr(WebExportRendererError(WebExportRendererError::Kind::cancelled));
    failPendingWaits(m_terminalError);
    m_page->disconnect(this);
    m_page->triggerAction(QWebEnginePage::Stop);
    delete m_view;
    m_view = nullptr;
}

QStringList WebExportRenderer::refusedFileRequests() const
{
    return m_interceptor->refused + m_schemeHandler->refused;
}

void WebExportRenderer::track(CallbackWait& wait)
{
    if (m_terminalError) {
        wait.fail(m_terminalError);
        return;
    }
    m_pendingWaits.removeAll(nullptr);
    m_pendingWaits.append(&wait);
}

void WebExportRenderer::failPendingWaits(std::exception_ptr error)
{
    const QList<QPointer<CallbackWait>> waits = std::exchange(m_pendingWaits, {});
    for (const QPointer<CallbackWait>& wait : waits) {
        if (wait) {
            wait->fail(error);
        }
    }
}

QCoro::Task<> WebExportRenderer::wait(int milliseconds)
{
    CallbackWait timer;
    track(timer);
    QTimer::singleShot(milliseconds, &timer, [&timer] { timer.succeed(); });
    co_await timer.awaiter();
}

QCoro::Task<QVariant> WebExportRenderer::evaluateJavaScript(QString script)
{
    // The page's own scripts (the diagram flag) live in the main world.
    co_return co_await evaluateInWorld(std::move(script), QWebEngineScript::MainWorld);
}

QCoro::Task<QVariant> WebExportRenderer::evaluateInWorld(QString script, quint32 world)
{
    CallbackWait evaluation;
    track(evaluation);
    if (!evaluation.isDone()) {
        m_page->runJavaScript(script, world, [wait = QPointer<CallbackWait>(&evaluation)](const QVariant& value) {
            if (wait) {
                wait->succeed(value);
            }
        });
    }
    co_return co_await evaluation.awaiter();
}

QCoro::Task<> WebExportRenderer::load(QString html, std::optional<QString> baseDirectory)
{
    // The page sits in the document's folder, so that what it names relatively resolves there.
    const QString folder = baseDirectory ? QDir::cleanPath(*baseDirectory) : QString();
    m_schemeHandler->pagePath = QDir::cleanPath(folder + QLatin1Char('/') + pageFileName);
    m_schemeHandler->page = pointingLocalImagesAtScheme(html, baseDirectory).toUtf8();
    m_schemeHandler->readableDirectory.reset();
    co_await navigate(pageURL(m_schemeHandler->pagePath));
}

QCoro::Task<> WebExportRenderer::loadFile(QString fileURL, QString readableDirectory)
{
    // The staged page is served like any other, and its staged images through the same checked read.
    const QString path = QDir::cleanPath(QUrl(fileURL).toLocalFile());
    std::variant<QByteArray, MarkdownRenderer::LocalImageReadFailure> read =
        MarkdownRenderer::readRegularFile(path, stagedPageReadLimit);
    if (!std::holds_alternative<QByteArray>(read)) {
        throw WebExportRendererError(WebExportRendererError::Kind::loadFailed, path);
    }
    m_schemeHandler->pagePath = path;
    m_schemeHandler->page = std::get<QByteArray>(std::move(read));
    m_schemeHandler->readableDirectory = readableDirectory;
    co_await navigate(pageURL(path));
}

QUrl WebExportRenderer::pageURL(const QString& path)
{
    QUrl url;
    url.setScheme(QString::fromLatin1(scheme));
    url.setPath(path);
    return url;
}

void WebExportRenderer::setLoadTimeLimit(std::chrono::milliseconds limit)
{
    m_loadTimeLimit = limit;
}

QCoro::Task<> WebExportRenderer::navigate(QUrl url)
{
    CallbackWait loading;
    track(loading);
    connect(m_page, &QWebEnginePage::loadingChanged, &loading, [&loading](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
            loading.succeed();
        } else if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
            loading.fail(std::make_exception_ptr(
                WebExportRendererError(WebExportRendererError::Kind::loadFailed, info.errorString())));
        }
    });
    // A source that never answers (a server that accepts and stays silent) would otherwise keep the
    // export, or the print lock, forever.
    QTimer::singleShot(m_loadTimeLimit, &loading, [this, &loading] {
        if (loading.isDone()) {
            return; // a tear-down ended it, and the page may be gone
        }
        loading.fail(std::make_exception_ptr(WebExportRendererError(WebExportRendererError::Kind::timedOut)));
        m_page->triggerAction(QWebEnginePage::Stop);
    });
    if (!loading.isDone()) {
        m_page->load(url);
    }
    co_await loading.awaiter();
    co_await waitUntilReady();
}

QCoro::Task<> WebExportRenderer::waitUntilReady()
{
    bool imagesReady = false;
    for (int probe = 0; probe < imageProbeCount && !imagesReady; ++probe) {
        const QVariant ready = co_await evaluateJavaScript(imageReadyScript);
        imagesReady = ready.metaType().id() == QMetaType::Bool && ready.toBool();
        if (!imagesReady) {
            co_await wait(imageProbeInterval);
        }
    }
    if (!imagesReady) {
        throw longImageRenderFailed();
    }

    // Fonts and diagrams that never finish do not stop the export: after the last probe it goes on.
    for (int probe = 0; probe < fontProbeCount; ++probe) {
        const QVariant ready = co_await evaluateJavaScript(fontsAndDiagramsReadyScript);
        if (ready.metaType().id() == QMetaType::Bool && ready.toBool()) {
            break;
        }
        co_await wait(fontProbeInterval);
    }
    co_await wait(settlingWait);
}

QCoro::Task<QSizeF> WebExportRenderer::measureContentSize(double minimumWidth, double minimumHeight)
{
    const QVariant result = co_await evaluateJavaScript(sizeScript(minimumWidth, minimumHeight));
    if (result.metaType().id() != QMetaType::QVariantMap) {
        throw longImageRenderFailed();
    }
    const QVariantMap size = result.toMap();
    const std::optional<double> width = numberFromScript(size.value(QStringLiteral("width")));
    const std::optional<double> height = numberFromScript(size.value(QStringLiteral("height")));
    if (!width || !height) {
        throw longImageRenderFailed();
    }
    // std::max keeps a NaN measurement as it is, so that the checks below see it.
    const double w = std::isnan(*width) ? *width : std::max(minimumWidth, *width);
    const double h = std::isnan(*height) ? *height : std::max(minimumHeight, *height);
    if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0) {
        throw ExportError::failed(
            exportDimensionViolationMessage(ExportDimensionLimits::Invalid{w, h}, m_localizedFormat));
    }
    if (w > maximumWidth || h > maximumHeight) {
        throw ExportError::failed(exportDimensionViolationMessage(
            ExportDimensionLimits::ExceedsLimit{w, h, maximumWidth, maximumHeight}, m_localizedFormat));
    }
    co_return QSizeF(w, h);
}

QSize WebExportRenderer::viewSize() const
{
    return m_view ? m_view->size() : QSize();
}

QCoro::Task<> WebExportRenderer::resizeAndSettle(QSize size)
{
    const QSize requested = size.expandedTo(QSize(1, 1));
    if (m_view) {
        m_view->resize(requested);
    }
    co_await wait(settlingWait);
    for (int probe = 0; m_view && probe < viewportProbeCount; ++probe) {
        const QVariantList viewport =
            (co_await evaluateJavaScript(QStringLiteral("[window.innerWidth, window.innerHeight]"))).toList();
        if (viewport.size() == 2 && viewport[0].toInt() == m_view->width() && viewport[1].toInt() == m_view->height()) {
            break;
        }
        co_await wait(viewportProbeInterval);
    }
    co_await waitForDrawnFrames();
}

QCoro::Task<> WebExportRenderer::waitForDrawnFrames()
{
    // The page hears of a new viewport in the next frame it draws, not when innerHeight changes: a page
    // that answers a resize by growing would otherwise be measured before it grows and pass for settled.
    // The counter lives in a world of its own, out of the page's reach.
    constexpr quint32 world = QWebEngineScript::ApplicationWorld;
    co_await evaluateInWorld(frameCounterScript, world);
    for (int probe = 0; m_view && probe < viewportProbeCount; ++probe) {
        const QVariant frames = co_await evaluateInWorld(QStringLiteral("window.__lumarooFramesDrawn"), world);
        if (frames.toInt() >= framesAfterResize) {
            break;
        }
        co_await wait(viewportProbeInterval);
    }
}

QCoro::Task<QSizeF> WebExportRenderer::stabilizeLayout(double minimumWidth, double minimumHeight)
{
    QSizeF measured = co_await measureContentSize(minimumWidth, minimumHeight);
    for (int pass = 0; pass < stabilizationPasses; ++pass) {
        const QSizeF previous = measured;
        co_await resizeAndSettle(QSize(int(std::ceil(previous.width())), int(std::ceil(previous.height()))));
        measured = co_await measureContentSize(minimumWidth, minimumHeight);
        if (measured == previous) {
            co_return measured;
        }
    }
    throw ExportError::failed(localizedString(QString::fromLatin1(exportLayoutDidNotStabilizeKey)));
}

QCoro::Task<QByteArray> WebExportRenderer::pdf(QSizeF size)
{
    QByteArray bytes;
    for (int attempt = 0; attempt < pdfTries; ++attempt) {
        const double growth = 1.0 + pdfGrowthStep * attempt;
        const QSizeF points(size.width() * pointsPerPixel, size.height() * pointsPerPixel * growth);
        const bool landscape = points.width() > points.height();
        const QPageSize pageSize(landscape ? points.transposed() : points, QPageSize::Point, QString(),
                                 QPageSize::ExactMatch);
        const QPageLayout layout(pageSize, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                 QMarginsF(0, 0, 0, 0), QPageLayout::Point, QMarginsF(0, 0, 0, 0));
        CallbackWait printing;
        track(printing);
        if (!printing.isDone()) {
            m_page->printToPdf(
                [wait = QPointer<CallbackWait>(&printing)](const QByteArray& pdf) {
                    if (wait) {
                        wait->succeed(pdf);
                    }
                },
                layout);
        }
        bytes = (co_await printing.awaiter()).toByteArray();
        if (bytes.isEmpty()) {
            throw longImageRenderFailed();
        }
        if (pageCount(bytes) == 1) {
            co_return bytes;
        }
    }
    throw longImageRenderFailed();
}

QCoro::Task<QImage> WebExportRenderer::snapshot(QSize size)
{
    if (size.isEmpty() || !m_view) {
        throw longImageRenderFailed();
    }
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) {
        throw longImageRenderFailed();
    }
    image.fill(Qt::white);
    const int tileHeight = std::min(size.height(), snapshotTileHeight);
    if (viewSize() != QSize(size.width(), tileHeight)) {
        co_await resizeAndSettle(QSize(size.width(), tileHeight));
    }

    QPainter painter(&image);
    int scrolledTo = -1;
    for (int top = 0; top < size.height(); top += tileHeight) {
        const int y = std::min(top, size.height() - tileHeight);
        if (y != scrolledTo) {
            CallbackWait scrolled;
            track(scrolled);
            connect(m_page, &QWebEnginePage::scrollPositionChanged, &scrolled, [&scrolled] { scrolled.succeed(); });
            QTimer::singleShot(scrollFrameWait, &scrolled, [&scrolled] { scrolled.succeed(); });
            co_await evaluateJavaScript(QStringLiteral("window.scrollTo(0, %1); window.scrollY").arg(y));
            if (y != 0 || scrolledTo > 0) {
                co_await scrolled.awaiter();
            }
            scrolledTo = y;
        }
        co_await wait(frameDeliveryWait);
        if (!m_view) {
            throw WebExportRendererError(WebExportRendererError::Kind::cancelled);
        }
        QImage tile = m_view->grab().toImage();
        if (tile.isNull()) {
            throw longImageRenderFailed();
        }
        if (tile.size() != QSize(size.width(), tileHeight)) {
            tile = tile.scaled(size.width(), tileHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        painter.drawImage(QPoint(0, y), tile);
    }
    painter.end();
    co_return image;
}

} // namespace lumaroo
