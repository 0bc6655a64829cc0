#pragma once

#include "markdown/page/ExportTemplate.h"
#include "markdown/page/MarkdownLocalImages.h"
#include "markdown/page/PreviewPlatform.h"
#include "markdown/page/PublishingTheme.h"

#include <QString>

#include <optional>

namespace lumaroo {

// The one HTML page every web-based output is made from (HTML file, PDF, long image, printing),
// with what happened to its local images.
struct ExportPage {
    QString html;
    MarkdownRenderer::LocalImageInliningOutcome imageOutcome;

    bool operator==(const ExportPage&) const = default;
};

// Composes the export page. WeChat pages are forced light with the colours of `clean` whatever
// template is chosen; other platforms use the chosen template. Never fails: images that could not
// be inlined are reported in the outcome.
ExportPage renderExportPage(const QString& markdown, PreviewPlatform platform, PublishingTheme theme,
                            ExportTemplate exportTemplate, const std::optional<QString>& baseDirectory);

} // namespace lumaroo
