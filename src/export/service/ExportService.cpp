/*
 * Renders Markdown into an export page, loads it in a hidden renderer, and saves the result as a
 * PDF or PNG or sends it to a printer. Both file exports run through exportCapture, which writes
 * the destination as its last step. Printing runs separately under m_printLocked, and
 * endPrintSession clears the lock, the active renderer and the printer together. File-export
 * renderers outlive their coroutine for m_keepAlive, until the timer or the service's destructor
 * tears them down.
 */
#include "export/service/ExportService.h"

#include "export/page/ExportError.h"
#include "export/page/ExportFileWriter.h"
#include "export/page/ExportPage.h"
#include "export/renderer/WebExportRenderer.h"
#include "export/renderer/WebExportRendererError.h"
#include "export/service/PrintDialogPresenter.h"
#include "markdown/page/MarkdownLocalImages.h"
#include "platform/tasks/CallbackWait.h"
#include "platform/localization/Localization.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPrinter>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

#include <cmath>

namespace lumaroo {

namespace {

// frame is the view size a renderer starts with; minimum is the floor handed to its measuring
// calls. The captured size comes from measurement, not from frame.
struct FlowGeometry {
    QSize frame;
    QSizeF minimum;
};

constexpr FlowGeometry pdfGeometry{{794, 900}, {794, 1123}};
constexpr FlowGeometry longImageGeometry{{900, 900}, {900, 600}};
constexpr FlowGeometry printGeometry{{794, 1123}, {794, 600}};

ExportError failedWithKey(const char* key)
{
    return ExportError::failed(localizedString(QString::fromLatin1(key)));
}

// An empty array means encoding failed; the caller turns it into an error.
QByteArray encodedPNG(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) {
        return {};
    }
    return bytes;
}

} // namespace

// Each arg() call fills the lowest numbered placeholder left, so "%1 of %2" with 2.0 and "x" gives
// "2 of x". Doubles are written with 15 significant digits, which turns 0.30000000000000004 into
// 0.3; other types use their own string form.
QString defaultLocalizedFormat(const QString& key, const QVariantList& arguments)
{
    QString text = localizedString(key);
    for (const QVariant& argument : arguments) {
        text = argument.metaType().id() == QMetaType::Double ? text.arg(argument.toDouble(), 0, 'g', 15)
                                                             : text.arg(argument.toString());
    }
    return text;
}

ExportService::ExportService(PrintDialogPresenter& printDialogs, LocalizedFormatFunction localizedFormat,
                             std::chrono::milliseconds keepAlive, QObject* parent)
    : QObject(parent), m_printDialogs(printDialogs), m_localizedFormat(std::move(localizedFormat)),
      m_keepAlive(keepAlive)
{
}

ExportService::~ExportService()
{
    // The release timers have this service as context and will not fire once it is gone, so
    // renderers still waiting are torn down here.
    for (const std::shared_ptr<WebExportRenderer>& renderer : m_retainedRenderers) {
        renderer->tearDown();
    }
}

QCoro::Task<> ExportService::exportPDF(WebExportRequest request, QString destination)
{
    co_await exportCapture(std::move(request), std::move(destination), Capture::pdf);
}

QCoro::Task<> ExportService::exportLongImage(WebExportRequest request, QString destination)
{
    co_await exportCapture(std::move(request), std::move(destination), Capture::longImage);
}

QCoro::Task<> ExportService::exportCapture(WebExportRequest request, QString destination, Capture capture)
{
    const ExportPage page = renderExportPage(request.markdown, request.platform, request.theme, request.exportTemplate,
                                             request.baseDirectory);
    // Images over the inlining budget are no failure: they are staged below.
    const QStringList unreadable = page.imageOutcome.unreadableSources + page.imageOutcome.permissionDeniedSources;
    // Thrown before a renderer exists or anything is written, so an existing destination file
    // stays as it was.
    if (!unreadable.isEmpty()) {
        throw ExportImagePackagingError::unreadable(unreadable);
    }
    const MarkdownRenderer::ScopedLocalImageStaging staging(
        MarkdownRenderer::stageLocalImagesForWebKit(page.html, request.baseDirectory));

    const FlowGeometry geometry = capture == Capture::pdf ? pdfGeometry : longImageGeometry;
    auto renderer =
        std::make_shared<WebExportRenderer>(geometry.frame.width(), geometry.frame.height(), m_localizedFormat);
    renderer->setLoadTimeLimit(m_pageLoadTimeLimit);
    // On every way out the renderer is kept a moment, then the staging folder goes (declared
    // later, destroyed first).
    struct RetainOnExit {
        ExportService* service;
        std::shared_ptr<WebExportRenderer> renderer;
        ~RetainOnExit() { service->retainRendererBriefly(std::move(renderer)); }
    } retainOnExit{this, renderer};

    if (const std::optional<QString>& folder = staging.staging().stagingDirectory) {
        const QString index = QDir(*folder).filePath(QStringLiteral("index.html"));
        // The page is written beside its staged images because loadFile lets it read only inside
        // that one folder.
        writeFileAtomically(index, staging.staging().html.toUtf8());
        co_await renderer->loadFile(QUrl::fromLocalFile(index).toString(), *folder);
    } else {
        co_await renderer->load(page.html, request.baseDirectory);
    }
    const QSizeF size = co_await renderer->stabilizeLayout(geometry.minimum.width(), geometry.minimum.height());

    QByteArray bytes;
    if (capture == Capture::pdf) {
        bytes = co_await renderer->pdf(size);
    } else {
        // Fractions round up so a partial last row or column is kept: 900 x 1234.2 becomes 900 x
        // 1235.
        const QImage image =
            co_await renderer->snapshot(QSize(int(std::ceil(size.width())), int(std::ceil(size.height()))));
        bytes = encodedPNG(image);
        if (bytes.isEmpty()) {
            throw failedWithKey(longImageRenderFailedKey);
        }
    }
    writeFileAtomically(destination, bytes);
}

// A call made while a job is running returns without an error. On normal return the lock may still
// be held: with a window, printDocument ends once the job has started, and printFinished frees the
// lock later.
QCoro::Task<> ExportService::print(WebExportRequest request, QWidget* window)
{
    if (m_printLocked) {
        co_return;
    }
    // Set before the first suspension, so a second call cannot slip in while the page loads.
    m_printLocked = true;
    try {
        co_await printDocument(std::move(request), window);
    } catch (...) {
        endPrintSession();
        throw;
    }
}

QCoro::Task<> ExportService::printDocument(WebExportRequest request, QWidget* window)
{
    // Printing neither checks nor stages images: what was not inlined stays a file reference.
    const ExportPage page = renderExportPage(request.markdown, request.platform, request.theme, request.exportTemplate,
                                             request.baseDirectory);
    auto renderer = std::make_shared<WebExportRenderer>(printGeometry.frame.width(), printGeometry.frame.height(),
                                                        m_localizedFormat);
    renderer->setLoadTimeLimit(m_pageLoadTimeLimit);
    // Images that were not inlined (a pipe, a device, a private file among them) come through the
    // renderer's checked read and show broken; a page that never finishes loading fails at the limit,
    // and print() then frees the lock before the failure reaches the user.
    co_await renderer->load(page.html, request.baseDirectory);
    const QSizeF measured =
        co_await renderer->measureContentSize(printGeometry.minimum.width(), printGeometry.minimum.height());
    // The width stays fixed and only the height follows the content: a measured 2000.3 gives a 794
    // x 2001 view. The lower bound of 1 keeps the height from being zero.
    co_await renderer->resizeAndSettle(
        QSize(printGeometry.frame.width(), std::max(int(std::ceil(measured.height())), 1)));

    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (!printer->setPageMargins(
            QMarginsF(printMarginLeftRight, printMarginTopBottom, printMarginLeftRight, printMarginTopBottom),
            QPageLayout::Point)) {
        throw failedWithKey(printSetupFailedKey);
    }
    // With a window this coroutine returns before the job ends, so the member keeps the renderer
    // and its view alive until endPrintSession.
    m_activePrintRenderer = renderer;
    if (!m_printDialogs.showPrintDialog(*printer, window)) {
        // No completion comes for a cancelled dialog, so the lock is released here.
        endPrintSession();
        co_return;
    }
    QWebEngineView* view = renderer->webView();
    if (!view) {
        throw WebExportRendererError(WebExportRendererError::Kind::cancelled);
    }
    // print() works on the raw pointer after it returns, so the printer must be owned by the
    // service rather than by this coroutine.
    m_activePrinter = std::move(printer);
    CallbackWait finished;
    // Connected before print() so the signal cannot be missed, and ahead of the waiter's
    // connection so the lock is already free when the waiter is told.
    connect(view, &QWebEngineView::printFinished, this, [this](bool success) {
        endPrintSession();
        emit printJobFinished(success);
    });
    // Using the wait as context ends this connection when the coroutine's frame goes, so the
    // captured reference is not used after a windowed call has returned.
    connect(view, &QWebEngineView::printFinished, &finished, [&finished](bool) { finished.succeed(); });
    view->print(m_activePrinter.get());
    // Without a window the caller resumes only after the job ends; with one, the outcome arrives
    // through printJobFinished.
    if (!window) {
        co_await finished.awaiter();
    }
}

// Also works before a printer or renderer has been stored, as when loading fails or the dialog is
// cancelled.
void ExportService::endPrintSession()
{
    m_activePrintRenderer.reset();
    // The printer is released after the engine is done with it, never during its own callback.
    if (m_activePrinter) {
        // Ownership moves to the timer's callback, which leaves the member empty for a new job
        // that starts before the old printer is deleted.
        QPrinter* printer = m_activePrinter.release();
        QTimer::singleShot(0, [printer] { delete printer; });
    }
    m_printLocked = false;
}

// The list lets the destructor reach renderers whose timer is still pending, while the callback
// holds its own reference, so erasing the entry does not destroy the renderer in mid-call.
void ExportService::retainRendererBriefly(std::shared_ptr<WebExportRenderer> renderer)
{
    m_retainedRenderers.push_back(renderer);
    QTimer::singleShot(m_keepAlive, this, [this, renderer] {
        renderer->tearDown();
        std::erase(m_retainedRenderers, renderer);
        emit retainedRendererReleased();
    });
}

} // namespace lumaroo
