#pragma once

#include "markdown/page/ExportTemplate.h"
#include "markdown/page/OutlineItem.h"
#include "markdown/page/PreflightIssue.h"
#include "markdown/page/PreviewPlatform.h"
#include "markdown/page/PublishingTheme.h"
#include "markdown/syntax/MarkdownTextMetrics.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace lumaroo {

// What the preview, the outline and the status bar show of one text, with the inputs it was
// computed from (the first five fields), against which a late result is tested.
struct MarkdownDerivedState {
    QString text;
    PreviewPlatform platform = PreviewPlatform::standard;
    PublishingTheme theme = PublishingTheme::qingyu;
    ExportTemplate exportTemplate = ExportTemplate::clean;
    std::optional<QString> documentDirectoryPath;

    QString html;
    QList<OutlineItem> outlineItems;
    QList<PreflightIssue> preflightIssues; // all findings, before switched-off rules are removed
    int lineCount = 1;
    qint64 characterCount = 0;
    MarkdownTextMetrics textMetrics;
};

// A snapshot of everything one computation needs, taken on the main thread.
struct DerivedStateInputs {
    QString text;
    PreviewPlatform platform = PreviewPlatform::standard;
    PublishingTheme theme = PublishingTheme::qingyu;
    ExportTemplate exportTemplate = ExportTemplate::clean;
    std::optional<QUrl> documentFolder; // standardised
    std::optional<QUrl> documentAccessURL;
    std::optional<QUrl> projectURL;
    std::optional<QUrl> assetFolderURL;
    QList<QUrl> accessURLs;
};

// A pure function of its arguments; safe on any thread.
MarkdownDerivedState computeDerivedState(const QString& text, PreviewPlatform platform, PublishingTheme theme,
                                         ExportTemplate exportTemplate, const std::optional<QUrl>& documentFolder);

// Unicode scalars that are neither white space nor line breaks.
qint64 countNonWhitespaceScalars(QStringView text);

} // namespace lumaroo
