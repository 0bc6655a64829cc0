#include "preview/panels/ExportSampleText.h"

#include "markdown/syntax/FrontMatter.h"

#include <QRegularExpression>

#include <algorithm>

namespace lumaroo {

namespace {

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

} // namespace

QStringList ExportSampleText::sampleSourceLines(const QString& markdown)
{
    // Every character the platform counts as a line break ends a line.
    static const QRegularExpression newline(QStringLiteral("[\\n\\x{000B}\\x{000C}\\r\\x{0085}\\x{2028}\\x{2029}]"));
    const QStringList lines = markdown.split(newline);
    const std::optional<FrontMatter> frontMatter = parseFrontMatter(markdown);
    if (!frontMatter) {
        return lines;
    }
    return lines.mid(std::min<qsizetype>(frontMatter->lineRange.upperBound, lines.size()));
}

QString ExportSampleText::sampleTitle(const QString& markdown, const std::function<QString(const QString&)>& lookup)
{
    for (const QString& line : sampleSourceLines(markdown)) {
        QString trimmed = line.trimmed();
        if (!trimmed.startsWith(u'#')) {
            continue;
        }
        qsizetype marks = 0;
        while (marks < trimmed.size() && trimmed[marks] == u'#') {
            ++marks;
        }
        const QString title = trimmed.mid(marks).trimmed();
        if (!title.isEmpty()) {
            return title;
        }
    }
    return lookup(QStringLiteral("exportPreview.title"));
}

QString ExportSampleText::sampleBody(const QString& markdown, const std::function<QString(const QString&)>& lookup)
{
    for (const QString& line : sampleSourceLines(markdown)) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#') || trimmed.startsWith(u'|') ||
            trimmed.startsWith(QStringLiteral("```")) || isThematicBreak(trimmed)) {
            continue;
        }
        const QString plain = plainSampleLine(trimmed);
        if (!plain.isEmpty()) {
            return plain;
        }
    }
    return lookup(QStringLiteral("exportPreview.body"));
}

QString plainSampleLine(const QString& line)
{
    QString text = line;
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
