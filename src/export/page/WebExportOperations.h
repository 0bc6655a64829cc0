#pragma once

#include "markdown/page/ExportTemplate.h"
#include "markdown/page/PreviewPlatform.h"
#include "markdown/page/PublishingTheme.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace lumaroo {

// What a web-based export renders: the document and the look chosen for it. `baseDirectory` is the
// document's folder, none for a document never saved.
struct WebExportRequest {
    QString markdown;
    PreviewPlatform platform = PreviewPlatform::standard;
    PublishingTheme theme = PublishingTheme::qingyu;
    ExportTemplate exportTemplate = ExportTemplate::clean;
    std::optional<QString> baseDirectory;

    bool operator==(const WebExportRequest&) const = default;
};

// How the workspace reaches the web-based exports, which need the web engine and the GUI thread.
// The application fills it with the export service; tests fake it. Failures are thrown:
// ExportError, ExportImagePackagingError, file-system and staging errors, cancellation.
class WebExportOperations {
public:
    virtual ~WebExportOperations() = default;

    // Writes a one-page PDF, replacing the destination only once it is complete.
    virtual QCoro::Task<> exportPDF(WebExportRequest request, QString destination) = 0;
    // Writes one PNG image of the whole page, replacing the destination only once it is complete.
    virtual QCoro::Task<> exportLongImage(WebExportRequest request, QString destination) = 0;
    // The print command: does nothing while another print job is being prepared or runs. With a
    // window the print dialog is window-modal and this returns once printing started; without one
    // it returns when printing has ended.
    virtual QCoro::Task<> print(WebExportRequest request, QWidget* window) = 0;
    virtual bool isPrintLocked() const = 0;
};

} // namespace lumaroo
