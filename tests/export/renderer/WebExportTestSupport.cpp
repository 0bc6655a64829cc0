/*
 * Registers the export page scheme during static initialisation and reduces a PDF to a few figures
 * that tests can compare. Bytes that cannot be stored or loaded leave the summary at its defaults,
 * with a page count of -1.
 */
#include "export/renderer/WebExportTestSupport.h"

#include "export/renderer/WebExportRenderer.h"

#include <QImage>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QTemporaryFile>

namespace lumaroo::test {

namespace {

// The engine learns about a scheme only before it starts.
const bool registered = [] {
    WebExportRenderer::registerPageScheme();
    return true;
}();

} // namespace

bool exportPageSchemeRegistered()
{
    return registered;
}

PdfSummary summarizePdf(const QByteArray& pdf)
{
    PdfSummary summary;
    QTemporaryFile file;
    // The document is loaded by file name, so the bytes must be flushed to disk first.
    if (!file.open() || file.write(pdf) != pdf.size() || !file.flush()) {
        return summary;
    }
    QPdfDocument document;
    if (document.load(file.fileName()) != QPdfDocument::Error::None) {
        return summary;
    }
    summary.pageCount = document.pageCount();
    if (summary.pageCount > 0) {
        summary.firstPageSize = document.pagePointSize(0);
        // One pixel covers two points each way, so an A4 page of about 595 × 842 points is sampled
        // as roughly 298 × 421 pixels.
        const QImage page = document.render(0, (summary.firstPageSize / 2).toSize());
        qint64 dark = 0;
        for (int y = 0; y < page.height(); ++y) {
            for (int x = 0; x < page.width(); ++x) {
                dark += qGray(page.pixel(x, y)) < 128 ? 1 : 0;
            }
        }
        summary.firstPageInk = page.isNull() ? 0 : double(dark) / (double(page.width()) * page.height());
    }
    for (int page = 0; page < summary.pageCount; ++page) {
        summary.text += document.getAllText(page).text();
    }
    return summary;
}

} // namespace lumaroo::test
