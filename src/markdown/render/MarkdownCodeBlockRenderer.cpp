/*
 * Turns literal content into HTML blocks and reads the markers that delimit it. A fence line
 * yields a language through fenceLanguage, which renderCodeBlock uses to choose between the
 * diagram form and ordinary code. Display math goes through renderMathBlock, and
 * singleLineMathContent extracts a formula that opens and closes on one line. Everything is
 * stateless, and document text is escaped before markup is put around it.
 */
#include "markdown/render/MarkdownCodeBlockRenderer.h"

#include "markdown/render/MarkdownHTMLUtilities.h"
#include "markdown/syntax/MarkdownTextLines.h"

namespace lumaroo::MarkdownRenderer {

QString renderCodeBlock(const QString& language, const QStringList& lines, int startLine)
{
    const QString code = escapeHTML(lines.join(u'\n'));
    const QString line = QString::number(startLine);
    // The comparison is case-sensitive; "```Mermaid" still matches because fenceLanguage
    // lower-cases the word first.
    if (language == u"mermaid") {
        return QStringLiteral("<pre class=\"mermaid\" data-source-line=\"") + line + QStringLiteral("\">") + code +
               QStringLiteral("</pre>");
    }
    const QString classAttribute =
        language.isEmpty() ? QString() : QStringLiteral(" class=\"language-") + escapeHTML(language) + u'"';
    return QStringLiteral("<pre data-source-line=\"") + line + QStringLiteral("\"><code") + classAttribute + u'>' +
           code + QStringLiteral("</code></pre>");
}

QString fenceLanguage(QStringView trimmedFenceLine)
{
    qsizetype start = 0;
    while (start < trimmedFenceLine.size() && (trimmedFenceLine[start] == u'`' || trimmedFenceLine[start] == u'~')) {
        ++start;
    }
    // White space between the fence run and the word is dropped, and whatever follows the word is
    // ignored: "``` Cpp title" gives "cpp", while "```{.cpp}" gives an empty string because of the
    // brace.
    const QStringView rest = trimmedWhiteSpace(trimmedFenceLine.mid(start));
    qsizetype end = 0;
    while (end < rest.size() && !isWhiteSpaceCharacter(rest[end])) {
        ++end;
    }
    const QString language = rest.first(end).toString().toLower();
    if (language.isEmpty() || hasDisallowedLanguageCharacter(language)) {
        return QString();
    }
    return language;
}

bool hasDisallowedLanguageCharacter(QStringView language)
{
    for (const QChar c : language) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                             u == u'#' || u == u'+' || u == u'-' || u == u'.';
        if (!allowed) {
            return true;
        }
    }
    return false;
}

QString renderMathBlock(const QString& text, int startLine)
{
    const QString tex = escapeHTML(trimmedWhiteSpaceAndLineBreaks(text).toString());
    return QStringLiteral("<div class=\"math math-block\" data-source-line=\"") + QString::number(startLine) +
           QStringLiteral("\"><code>") + tex + QStringLiteral("</code></div>");
}

std::optional<QString> singleLineMathContent(QStringView trimmedLine)
{
    // The length test keeps the two markers from sharing characters: "$$$" both starts and ends
    // with "$$". "$$x$$" has five characters and gives mid(2, 1), "x"; "$$ $$" passes too and
    // gives an empty formula, not nullopt.
    if (trimmedLine.size() <= 4 || !trimmedLine.startsWith(u"$$") || !trimmedLine.endsWith(u"$$")) {
        return std::nullopt;
    }
    return trimmedWhiteSpaceAndLineBreaks(trimmedLine.mid(2, trimmedLine.size() - 4)).toString();
}

} // namespace lumaroo::MarkdownRenderer
