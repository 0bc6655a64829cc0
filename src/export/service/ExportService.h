#pragma once

#include "export/page/WebExportOperations.h"
#include "export/renderer/WebExportRenderer.h"
#include "markdown/page/ExportTemplate.h"

#include <QObject>

#include <chrono>
#include <memory>

class QPrinter;

namespace lumaroo {

class PrintDialogPresenter;

// PDF and long-image export and printing: each composes the export page, renders it offscreen and
// captures or prints it. The object owns the print lock and the renderers kept a moment after an
// export, so there is one per application, passed to whoever exports. GUI thread only.
class ExportService final : public QObject, public WebExportOperations {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds rendererKeepAlive{1200};
    // The print margins, in points.
    static constexpr double printMarginTopBottom = 32;
    static constexpr double printMarginLeftRight = 28;

    ExportService(PrintDialogPresenter& printDialogs, LocalizedFormatFunction localizedFormat,
                  std::chrono::milliseconds keepAlive = rendererKeepAlive, QObject* parent = nullptr);
    ~ExportService() override;

    QCoro::Task<> exportPDF(WebExportRequest request, QString destination) override;
    QCoro::Task<> exportLongImage(WebExportRequest request, QString destination) override;
    QCoro::Task<> print(WebExportRequest request, QWidget* window) override;
    bool isPrintLocked() const override { return m_printLocked; }

    // How long each export or print page may take to load before the job fails (tests shorten it).
    void setPageLoadTimeLimit(std::chrono::milliseconds limit) { m_pageLoadTimeLimit = limit; }

    // The renderer whose page is being printed, kept alive until printing ends.
    const WebExportRenderer* activePrintRenderer() const { return m_activePrintRenderer.get(); }
    // Renderers of finished exports that wait for their tear-down.
    int retainedRendererCount() const { return int(m_retainedRenderers.size()); }

signals:
    void retainedRendererReleased();
    void printJobFinished(bool success);

private:
    enum class Capture { pdf, longImage };

    QCoro::Task<> exportCapture(WebExportRequest request, QString destination, Capture capture);
    QCoro::Task<> printDocument(WebExportRequest request, QWidget* window);
    void retainRendererBriefly(std::shared_ptr<WebExportRenderer> renderer);
    void endPrintSession();

    PrintDialogPresenter& m_printDialogs;
    LocalizedFormatFunction m_localizedFormat;
    std::chrono::milliseconds m_keepAlive;
    std::chrono::milliseconds m_pageLoadTimeLimit = WebExportRenderer::defaultLoadTimeLimit;
    std::vector<std::shared_ptr<WebExportRenderer>> m_retainedRenderers;
    std::shared_ptr<WebExportRenderer> m_activePrintRenderer;
    std::unique_ptr<QPrinter> m_activePrinter;
    bool m_printLocked = false;
};

// The key's text in the application's language with "%1", "%2", … filled in order; numbers are
// written in the C locale.
QString defaultLocalizedFormat(const QString& key, const QVariantList& arguments);

} // namespace lumaroo
