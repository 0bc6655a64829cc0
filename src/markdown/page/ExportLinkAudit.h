#pragma once

#include "markdown/page/ExportFormat.h"
#include "markdown/page/PreflightIssue.h"
#include "platform/localization/Localization.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lumaroo {

// Which links stop working once an exported file leaves the document's folder. A DOCX file cannot
// follow in-page anchors either, so its audit also counts "#name" links.
enum class ExportLinkAuditKind { none, relativeLinks, docxLinks };

ExportLinkAuditKind exportLinkAuditKind(ExportFormat format);

// The one finding of an audit: an informational check result with the fixed id below. It names
// neither the links nor how many there are; the export entry shows only its detail.
struct ExportLinkFinding {
    static inline const QString id = QStringLiteral("export-relative-links");
    QString title;
    QString detail;
    bool operator==(const ExportLinkFinding&) const = default;
    // The finding as the article checks carry theirs: an informational entry that blocks nothing.
    PreflightIssue issue() const { return {id, PreflightSeverity::info, title, detail}; }
};

namespace ExportLinkAudit {

// Renders the document's body as the preview does and reports whether it links relatively. Never
// renders for the kind none.
std::optional<ExportLinkFinding>
auditExportLinks(const QString& markdown, ExportLinkAuditKind kind,
                 const std::function<QString(const QString&)>& lookup = lumaroo::localizedString);

// The distinct relative targets of the page's links, in order of first appearance. Links of the table
// of contents do not count; "#name" links count only when asked.
QStringList collectRelativeLinks(const QString& html, bool countsFragmentLinks);

// Replaces the five named entities and decimal or hexadecimal ("&#x", lower-case x only) references;
// a reference beyond U+10FFFF or to a surrogate stays as written.
// The converter of pasted HTML has a decoder of its own that knows more entities; this one keeps to
// what the renderer writes into an href.
QString decodeHTMLEntities(const QString& text);

} // namespace ExportLinkAudit

} // namespace lumaroo
