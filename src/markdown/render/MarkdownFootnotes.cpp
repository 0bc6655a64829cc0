/*
 * Handles footnotes in three steps that depend on their order. Definitions are first gathered from
 * the raw lines, and they must be in the render context before references are turned into links.
 * Each new reference then adds its key to the context, which fixes its number. The closing section
 * is appended last, since it walks the list of keys those references left behind. Normalized
 * labels serve as the shared key, and the anchor ids on both sides are derived from them.
 */
#include "markdown/render/MarkdownFootnotes.h"

#include "markdown/render/MarkdownHTMLUtilities.h"
#include "markdown/render/MarkdownInlineRenderer.h"
#include "markdown/syntax/CodeFenceScanner.h"
#include "markdown/syntax/MarkdownBlockPatterns.h"
#include "markdown/syntax/MarkdownTextLines.h"

#include <QTextBoundaryFinder>

namespace lumaroo::MarkdownRenderer {

namespace {

bool isContinuationLine(const QString& line)
{
    return line.startsWith(QLatin1String("    ")) || line.startsWith(u'\t');
}

// Judges a non-empty cluster by its first code point alone, so a letter followed by combining
// marks counts as a letter. A surrogate pair is joined first, as neither half is a letter by
// itself.
bool isLetterOrNumberCluster(QStringView cluster)
{
    const char32_t first = cluster.size() >= 2 && cluster[0].isHighSurrogate() && cluster[1].isLowSurrogate()
                               ? QChar::surrogateToUcs4(cluster[0], cluster[1])
                               : cluster[0].unicode();
    return QChar::isLetterOrNumber(first);
}

} // namespace

FootnoteCollection collectFootnoteDefinitions(const QStringList& lines)
{
    FootnoteCollection collection;
    if (!blockPatternIsAvailable(BlockPatterns::footnoteDefinition)) {
        return collection;
    }
    CodeFenceState fence;
    bool inDisplayMath = false;
    qsizetype index = 0;
    while (index < lines.size()) {
        const QString& line = lines[index];
        const int indent = leadingIndentWidth(line);
        const QStringView trimmed = trimmedWhiteSpace(line);
        ++index;
        // An open fence sees every line whatever its indent, but a new one can start only at an
        // indent of 3 or less. The second half of the inner test skips lines inside the fence.
        if (fence.isOpen() || indent <= 3) {
            if (scanCodeFenceLine(trimmed, fence) || fence.isOpen()) {
                continue;
            }
        }
        // Only a line that is exactly "$$" toggles the state; a one-line "$$x$$" leaves it alone.
        if (trimmed == u"$$") {
            inDisplayMath = !inDisplayMath;
            continue;
        }
        if (inDisplayMath || indent >= 4) {
            continue;
        }
        // The pattern is anchored on "[^"; most lines are turned away before a regex is run.
        if (!trimmed.startsWith(u"[^")) {
            continue;
        }
        const auto match = firstBlockPatternMatch(BlockPatterns::footnoteDefinition, trimmed);
        if (!match) {
            continue;
        }
        // The index has already moved past this line, so it equals the 1-based line number: the
        // first line of the text has index 0 and is recorded as 1.
        const int definitionLine = int(index);
        const QString label = match->captured(trimmed, 1);
        QStringList pieces{match->captured(trimmed, 2)};
        collection.skippedSourceLines.insert(definitionLine);
        // An empty line ends the definition, but one holding four spaces continues it. Lines taken
        // here bypass the fence and math checks above.
        while (index < lines.size() && isContinuationLine(lines[index])) {
            pieces.append(trimmedWhiteSpace(lines[index]).toString());
            ++index;
            collection.skippedSourceLines.insert(int(index));
        }
        const QString key = normalizedFootnoteLabel(label);
        // A repeated label loses its text here, yet its lines were already added to the skipped
        // set.
        if (!collection.definitions.contains(key)) {
            const QString text = trimmedWhiteSpaceAndLineBreaks(pieces.join(u' ')).toString();
            collection.definitions.insert(key, FootnoteDefinition{label, definitionLine, text});
        }
    }
    return collection;
}

QString normalizedFootnoteLabel(QStringView label)
{
    return trimmedWhiteSpaceAndLineBreaks(label).toString().toLower();
}

QString footnoteReferenceHTML(const QString& label, const QString& sourceText, RenderContext& context)
{
    // References are found in escaped text, definitions in the raw lines: undo the one level of escaping so that a
    // label holding "&", "<", ">" or a double quote finds its definition.
    const QString key = normalizedFootnoteLabel(decodeBasicEntities(label));
    if (!context.footnoteDefinitions.contains(key)) {
        return sourceText;
    }
    // The set maps a key to its number, which is its position in the list. Appending before
    // reading the size makes the first number 1; references to b, a, b get 1, 2, 1. List and set
    // must change together, or numbers stop matching the order of the section.
    auto numbered = context.referencedFootnoteLabelSet.constFind(key);
    if (numbered == context.referencedFootnoteLabelSet.constEnd()) {
        context.referencedFootnoteLabels.append(key);
        numbered = context.referencedFootnoteLabelSet.insert(key, int(context.referencedFootnoteLabels.size()));
    }
    const QString id = footnoteAnchorID(key);
    return QStringLiteral("<sup class=\"footnote-ref\"><a id=\"fnref-") + id + QStringLiteral("\" href=\"#fn-") + id +
           QStringLiteral("\">[") + QString::number(*numbered) + QStringLiteral("]</a></sup>");
}

// Works on grapheme clusters, so a letter keeps its combining marks and a multi-part symbol gives
// a single "-". "my note!" becomes "my-note-" and then, trimmed, "my-note".
QString footnoteAnchorID(QStringView normalizedLabel)
{
    QString id;
    id.reserve(normalizedLabel.size());
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, normalizedLabel.data(), normalizedLabel.size());
    qsizetype start = 0;
    while (start < normalizedLabel.size()) {
        qsizetype end = clusters.toNextBoundary();
        // The finder returns -1 when no boundary is left; taking the rest of the label then
        // guarantees that the loop advances and ends.
        if (end <= start) {
            end = normalizedLabel.size();
        }
        const QStringView cluster = normalizedLabel.mid(start, end - start);
        if (isLetterOrNumberCluster(cluster)) {
            id += cluster;
        } else {
            id += u'-';
        }
        start = end;
    }
    qsizetype begin = 0;
    qsizetype finish = id.size();
    while (begin < finish && id[begin] == u'-') {
        ++begin;
    }
    while (finish > begin && id[finish - 1] == u'-') {
        --finish;
    }
    if (begin == finish) {
        return QStringLiteral("note");
    }
    return id.mid(begin, finish - begin);
}

QString appendFootnoteSection(QString body, const RenderContext& context)
{
    QStringList items;
    int firstLine = 0;
    for (const QString& key : context.referencedFootnoteLabels) {
        const auto definition = context.footnoteDefinitions.constFind(key);
        if (definition == context.footnoteDefinitions.constEnd()) {
            continue;
        }
        items.append(footnoteItemHTML(definition->label, definition->text));
        firstLine = firstLine == 0 ? definition->sourceLine : qMin(firstLine, definition->sourceLine);
    }
    if (items.isEmpty()) {
        return body;
    }
    body += QStringLiteral("\n<section class=\"footnotes\" data-source-line=\"") + QString::number(firstLine) +
            QStringLiteral("\">\n<ol class=\"footnotes-list\">\n") + items.join(u'\n') +
            QStringLiteral("\n</ol>\n</section>");
    return body;
}

QString footnoteItemHTML(const QString& label, const QString& text)
{
    // The stored label is as written, so it is normalized again to give the same id that
    // footnoteReferenceHTML linked to. The null context below keeps the item's own text from
    // numbering further footnotes while the section is being built.
    const QString id = footnoteAnchorID(normalizedFootnoteLabel(label));
    return QStringLiteral("<li id=\"fn-") + id + QStringLiteral("\" class=\"footnote-item\"><p>") +
           renderInline(text, nullptr) + QStringLiteral(" <a class=\"footnote-backref\" href=\"#fnref-") + id +
           QStringLiteral("\" aria-label=\"返回正文\">&#8617;</a></p></li>");
}

} // namespace lumaroo::MarkdownRenderer
