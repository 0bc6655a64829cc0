#pragma once

#include "platform/tasks/CallbackWait.h"
#include "markdown/page/ExportTemplate.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QWebEngineProfile;
class QWebEnginePage;
class QWebEngineView;

namespace lumaroo {

class ExportPageSchemeHandler;
class ExportRequestInterceptor;

// Turns an export page into pixels without showing anything: a web view that is shown but never
// mapped on a screen, loaded once, waited on until its images, fonts and diagrams are ready, measured,
// settled at the measured size, and captured as a one-page PDF or one image. GUI thread only; every
// wait suspends the calling task.
class WebExportRenderer final : public QObject {
    Q_OBJECT

public:
    // The scheme that serves pages from memory (a page given as a string may be far larger than the
    // engine takes directly). Register it before the application object exists.
    static void registerPageScheme();
    static const char* pageScheme();

    // How long a page may take to load, its images included, before the load fails.
    static constexpr std::chrono::milliseconds defaultLoadTimeLimit{30'000};

    // The largest page, both inclusive.
    static constexpr double maximumWidth = 4096;
    static constexpr double maximumHeight = 48000;

    WebExportRenderer(int width, int height, LocalizedFormatFunction localizedFormat);
    ~WebExportRenderer() override;

    // Loads the page from a string. Local image sources left in it, relative ones against
    // `baseDirectory`, are served through the page scheme's checked read, as the preview's are. Returns
    // once ready and settled; fails with a time-out when the page has not loaded within the limit.
    QCoro::Task<> load(QString html, std::optional<QString> baseDirectory);
    // Loads a staged page; the page may read files only inside `readableDirectory`.
    QCoro::Task<> loadFile(QString fileURL, QString readableDirectory);
    void setLoadTimeLimit(std::chrono::milliseconds limit);

    // The script's value; none when it failed.
    QCoro::Task<QVariant> evaluateJavaScript(QString script);
    QCoro::Task<QSizeF> measureContentSize(double minimumWidth, double minimumHeight);
    QCoro::Task<QSizeF> stabilizeLayout(double minimumWidth, double minimumHeight);
    // One PDF page of the whole page at 96 CSS pixels per inch, no margins.
    QCoro::Task<QByteArray> pdf(QSizeF size);
    // The page as one image of exactly that many pixels, whatever the screen's scale.
    QCoro::Task<QImage> snapshot(QSize size);

    // Resizes the view and lets the page lay out again, as stabilisation does once per pass.
    QCoro::Task<> resizeAndSettle(QSize size);
    QCoro::Task<> wait(int milliseconds);

    // Ends the renderer's use of the web engine; a task waiting on it throws a cancellation.
    void tearDown();
    bool isTornDown() const { return m_tornDown; }
    QWebEngineView* webView() const { return m_view; }

    // For tests and diagnostics: the paths of the file requests that were refused.
    QStringList refusedFileRequests() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showOnceTheEngineDraws();
    static QUrl pageURL(const QString& path);
    QCoro::Task<> navigate(QUrl url);
    QCoro::Task<> waitUntilReady();
    QCoro::Task<> waitForDrawnFrames();
    QCoro::Task<QVariant> evaluateInWorld(QString script, quint32 world);
    void track(CallbackWait& wait);
    void failPendingWaits(std::exception_ptr error);
    QSize viewSize() const;

    LocalizedFormatFunction m_localizedFormat;
    QWebEngineProfile* m_profile = nullptr;
    QWebEnginePage* m_page = nullptr;
    QWebEngineView* m_view = nullptr;
    ExportPageSchemeHandler* m_schemeHandler = nullptr;
    ExportRequestInterceptor* m_interceptor = nullptr;
    QList<QPointer<CallbackWait>> m_pendingWaits;
    std::exception_ptr m_terminalError;
    std::chrono::milliseconds m_loadTimeLimit = defaultLoadTimeLimit;
    bool m_tornDown = false;
};

} // namespace lumaroo
