/*
 * Decides from the export format which links matter, renders the Markdown to HTML and turns any
 * relative links found there into a single localised finding. Reading the rendered anchors avoids
 * parsing the Markdown syntax a second time. Each target is decoded and trimmed before it is
 * filtered, because the filter compares plain characters. The only shared state is the regular
 * expressions, each built once on first use.
 */
#include "markdown/page/ExportLinkAudit.h"

#include "markdown/render/MarkdownBlockRenderer.h"

#include "platform/regex/RegularExpression.h"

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
        // "&#x41;" has six characters; dropping "&#x" and the semicolon leaves "41", which is 65,
        // the letter "A".
        value = reference.mid(3, reference.size() - 4).toUInt(&ok, 16);
    } else {
        value = reference.mid(2, reference.size() - 3).toUInt(&ok, 10);
    }
    // The conversion also fails when the digits overflow a uint, so "&#99999999999;" is rejected
    // just like a surrogate.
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
    // The caller's expression matches only the five names and numeric forms, so what is left here
    // is numeric.
    const std::optional<char32_t> value = numericReferenceValue(reference);
    if (!value) {
        return reference.toString();
    }
    return QString::fromUcs4(&*value, 1);
}

bool isSkippedTarget(const QString& target, bool countsFragmentLinks)
{
    static const RegularExpression scheme =
        makeRegularExpression(QStringLiteral("^[a-z][a-z0-9+.-]*:"), {.caseInsensitive = true});
    // The scheme test skips "https:" and "mailto:" alike, and "//host/a" names a host of its own.
    // What remains is "notes.md", "../a.md", "/a.md" and, when asked for, "#part".
    return target.isEmpty() || target == u"#" || target.startsWith(u"//") ||
           (target.startsWith(u'#') && !countsFragmentLinks) || scheme.hasMatch(target);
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
    // The dot has to match line breaks because the list may span lines, and the lazy ".*?" ends at
    // the first "</nav>" so that the article after it is kept.
    static const RegularExpression tableOfContents =
        makeRegularExpression(QStringLiteral("<nav class=\"table-of-contents(?: table-of-contents-empty)?\">.*?</nav>"),
                              {.dotMatchesLineSeparators = true});
    static const RegularExpression link = makeRegularExpression(QStringLiteral("<a href=\"([^\"]*)\">"));
    const QString page = tableOfContents.replaceAll(html, u"");
    QStringList targets;
    for (const RegularExpressionMatch& match : link.allMatches(page)) {
        const QString target = decodeHTMLEntities(match.captured(page, 1)).trimmed();
        // Duplicates are compared after decoding, so "a&amp;b.md" and "a&b.md" count as one
        // target.
        if (isSkippedTarget(target, countsFragmentLinks) || targets.contains(target)) {
            continue;
        }
        targets.append(target);
    }
    return targets;
}

QString decodeHTMLEntities(const QString& text)
{
    static const RegularExpression reference =
        makeRegularExpression(QStringLiteral("&(?:amp|lt|gt|quot|apos|#[0-9]+|#x[0-9A-Fa-f]+);"));
    QString result;
    result.reserve(text.size());
    // Text before this position is already in the result and is never scanned again. "&amp;lt;"
    // therefore becomes "&lt;" and not "<".
    qsizetype copiedUpTo = 0;
    for (const RegularExpressionMatch& match : reference.allMatches(text)) {
        result += QStringView(text).mid(copiedUpTo, match.start() - copiedUpTo);
        result += decodedReference(match.capturedView(text));
        copiedUpTo = match.end();
    }
    result += QStringView(text).mid(copiedUpTo);
    return result;
}

} // namespace ExportLinkAudit

} // namespace lumaroo
