/*
 * Picks the sample page's title and body out of a Markdown document, line by line after its front
 * matter. visitSampleLines drives each scan and stops as soon as the visitor answers true.
 * sampleTitle and sampleBody stop at their first usable line and otherwise ask lookup for a
 * fallback text.
 */
#include "preview/panels/ExportSampleText.h"

#include "markdown/syntax/FrontMatter.h"


#include <algorithm>

namespace lumaroo {

namespace {

// Takes three or more of one mark with any spacing: "- - -" compacts to "---" and passes, "--" is
// too short, "-*-" mixes marks. The length test comes first, so compact[0] is not read from an
// empty string.
bool isThematicBreak(const QString& trimmed)
{
    QString compact;
    for (QChar c : trimmed) {
        if (!c.isSpace()) {
            compact += c;
        }
    }
    if (compact.size() < 3 || !QStringLiteral("-*_").contains(compact[0])) {
        return false;
    }
    return std::all_of(compact.begin(), compact.end(), [&](QChar c) { return c == compact[0]; });
}

// Every character the platform counts as a line break ends a line.
bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case 0x000B:
    case 0x000C:
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// Hands the lines after the front matter to `visit` until it answers true. The sample needs only the
// first heading and the first prose line, so a long document is not split whole for them.
void visitSampleLines(const QString& markdown, const std::function<bool(QStringView)>& visit)
{
    const std::optional<FrontMatter> frontMatter = parseFrontMatter(markdown);
    const qsizetype firstLine = frontMatter ? frontMatter->lineRange.upperBound : 0;
    const QStringView text(markdown);
    qsizetype line = 0;
    qsizetype start = 0;
    // Runs one step past the last character so that the end of the text closes the last line:
    // "a\nb" gives "a" and "b".
    for (qsizetype index = 0; index <= text.size(); ++index) {
        if (index < text.size() && !isLineBreak(text[index]))
            continue;
        // The count must rise for skipped lines too, so the increment stands before the test that
        // can end the condition.
        if (line++ >= firstLine && visit(text.sliced(start, index - start)))
            return;
        start = index + 1;
    }
}

} // namespace

QStringList ExportSampleText::sampleSourceLines(const QString& markdown)
{
    QStringList lines;
    visitSampleLines(markdown, [&lines](QStringView line) {
        lines.append(line.toString());
        return false;
    });
    return lines;
}

QString ExportSampleText::sampleTitle(const QString& markdown, const std::function<QString(const QString&)>& lookup)
{
    QString title;
    visitSampleLines(markdown, [&title](QStringView line) {
        const QStringView trimmed = line.trimmed();
        if (!trimmed.startsWith(u'#'))
            return false;
        // Any number of marks counts, with or without a space: "## Setup" and "##Setup" both give
        // "Setup". A line of marks alone gives an empty title and the scan goes on.
        qsizetype marks = 0;
        while (marks < trimmed.size() && trimmed[marks] == u'#')
            ++marks;
        title = trimmed.sliced(marks).trimmed().toString();
        return !title.isEmpty();
    });
    return title.isEmpty() ? lookup(QStringLiteral("exportPreview.title")) : title;
}

QString ExportSampleText::sampleBody(const QString& markdown, const std::function<QString(const QString&)>& lookup)
{
    QString body;
    visitSampleLines(markdown, [&body](QStringView line) {
        const QString trimmed = line.trimmed().toString();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#') || trimmed.startsWith(u'|') ||
            trimmed.startsWith(QStringLiteral("```")) || isThematicBreak(trimmed))
            return false;
        body = plainSampleLine(trimmed);
        // A line such as "**" is empty once its marks are removed, so the scan continues.
        return !body.isEmpty();
    });
    return body.isEmpty() ? lookup(QStringLiteral("exportPreview.body")) : body;
}

QString plainSampleLine(const QString& line)
{
    QString text = line;
    // Each prefix is tried once, in this order, on what is left: "> - [x] Done" loses "> ", then
    // "- [x] ", and gives "Done". The plain bullet must come last, or a task would keep its "[x]".
    for (const QString& prefix :
         {QStringLiteral("> "), QStringLiteral("- [ ] "), QStringLiteral("- [x] "), QStringLiteral("- ")}) {
        if (text.startsWith(prefix)) {
            text.remove(0, prefix.size());
        }
    }
    text.remove(QStringLiteral("**"));
    text.remove(u'`');
    return text.trimmed();
}

} // namespace lumaroo
