#include "markdown/page/ExportLinkAudit.h"

#include "markdown/render/MarkdownBlockRenderer.h"

#include <QRegularExpression>

namespace lumaroo {

namespace {

QString titleKey(ExportLinkAuditKind kind)
{
    return kind == ExportLinkAuditKind::docxLinks ? QStringLiteral("export.links.docx.title")
                                                  : QStringLiteral("export.links.relative.title");
}

QString detailKey(ExportLinkAuditKind kind)
{
    return kind == ExportLinkAuditKind::docxLinks ? QStringLiteral("export.links.docx.detail")
                                                  : QStringLiteral("export.links.relative.detail");
}

std::optional<char32_t> numericReferenceValue(QStringView reference)
{
    bool ok = false;
    uint value = 0;
    if (reference.startsWith(u"&#x")) {
        value = reference.mid(3, reference.size() - 4).toUInt(&ok, 16);
    } else {
        value = reference.mid(2, reference.size() - 3).toUInt(&ok, 10);
    }
    if (!ok || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return static_cast<char32_t>(value);
}

QString decodedReference(QStringView reference)
{
    if (reference == u"&amp;") {
        return QStringLiteral("&");
    }
    if (reference == u"&lt;") {
        return QStringLiteral("<");
    }
    if (reference == u"&gt;") {
        return QStringLiteral(">");
    }
    if (reference == u"&quot;") {
        return QStringLiteral("\"");
    }
    if (reference == u"&apos;") {
        return QStringLiteral("'");
    }
    const std::optional<char32_t> value = numericReferenceValue(reference);
    if (!value) {
        return reference.toString();
    }
    return QString::fromUcs4(&*value, 1);
}

bool isSkippedTarget(const QString& target, bool countsFragmentLinks)
{
    static const QRegularExpression scheme(QStringLiteral("^[a-z][a-z0-9+.-]*:"),
                                           QRegularExpression::CaseInsensitiveOption);
    return target.isEmpty() || target == u"#" || target.startsWith(u"//") ||
           (target.startsWith(u'#') && !countsFragmentLinks) || scheme.match(target).hasMatch();
}

} // namespace

ExportLinkAuditKind exportLinkAuditKind(ExportFormat format)
{
    switch (format) {
    case ExportFormat::html:
    case ExportFormat::pdf:
        return ExportLinkAuditKind::relativeLinks;
    case ExportFormat::longImage:
        return ExportLinkAuditKind::none;
    case ExportFormat::docx:
        return ExportLinkAuditKind::docxLinks;
    }
    return ExportLinkAuditKind::none;
}

namespace ExportLinkAudit {

std::optional<ExportLinkFinding> auditExportLinks(const QString& markdown, ExportLinkAuditKind kind,
                                                  const std::function<QString(const QString&)>& lookup)
{
    if (kind == ExportLinkAuditKind::none) {
        return std::nullopt;
    }
    const QStringList links =
        collectRelativeLinks(MarkdownRenderer::renderBodyHTML(markdown), kind == ExportLinkAuditKind::docxLinks);
    if (links.isEmpty()) {
        return std::nullopt;
    }
    return ExportLinkFinding{lookup(titleKey(kind)), lookup(detailKey(kind))};
}

QStringList collectRelativeLinks(const QString& html, bool countsFragmentLinks)
{
    static const QRegularExpression tableOfContents(
        QStringLiteral("(?s)<nav class=\"table-of-contents(?: table-of-contents-empty)?\">.*?</nav>"));
    static const QRegularExpression link(QStringLiteral("<a href=\"([^\"]*)\">"));
    if (!link.isValid()) {
        return {};
    }
    QString page = html;
    page.remove(tableOfContents);
    QStringList targets;
    for (const QRegularExpressionMatch& match : link.globalMatch(page)) {
        const QString target = decodeHTMLEntities(match.captured(1)).trimmed();
        if (isSkippedTarget(target, countsFragmentLinks) || targets.contains(target)) {
            continue;
        }
        targets.append(target);
    }
    return targets;
}

QString decodeHTMLEntities(const QString& text)
{
    static const QRegularExpression reference(QStringLiteral("&(?:amp|lt|gt|quot|apos|#[0-9]+|#x[0-9A-Fa-f]+);"));
    if (!reference.isValid()) {
        return text;
    }
    QString result;
    result.reserve(text.size());
    qsizetype copiedUpTo = 0;
    for (const QRegularExpressionMatch& match : reference.globalMatch(text)) {
        result += QStringView(text).mid(copiedUpTo, match.capturedStart() - copiedUpTo);
        result += decodedReference(match.capturedView());
        copiedUpTo = match.capturedEnd();
    }
    result += QStringView(text).mid(copiedUpTo);
    return result;
}

} // namespace ExportLinkAudit

} // namespace lumaroo
