/*
 * Turns a finished projection into text that tests can compare, and checks it for internal
 * contradictions. dump walks the blocks in order while one cursor moves through the runs, handing
 * a run to the block that covers it, and formats both through blockLine and runLine.
 * invariantViolations reuses those two formatters to say where a rule fails, and collects failures
 * as strings instead of stopping at the first. Nothing here changes the projection or keeps state
 * between calls.
 */
#include "ProjectionTestSupport.h"

namespace lumaroo::ProjectionTestSupport {

namespace {

using Projection = MarkdownVisualProjection;

QString rangeText(ProjectionRange r)
{
    // An offset and a length, not a start and an end: location 8 with length 4 prints as 8+4.
    return QStringLiteral("%1+%2").arg(r.location).arg(r.length);
}

QString blockLine(const Projection::Block& b)
{
    QString line = toString(b.kind);
    if (b.headingLevel)
        line += QString::number(b.headingLevel);
    if (b.fallbackReason)
        line += u'(' + *b.fallbackReason + u')';
    line += u' ' + rangeText(b.sourceRange) + u' ' + rangeText(b.displayRange);
    // listDepth and quoteDepth are optionals, so a depth of 0 is still printed, as d0, while a
    // headingLevel of 0 prints nothing.
    if (b.listDepth)
        line += QStringLiteral(" d%1 i%2").arg(*b.listDepth).arg(b.listIndentation);
    if (b.quoteDepth)
        line += QStringLiteral(" q%1").arg(*b.quoteDepth);
    return line;
}

QString runLine(const Projection& p, const Projection::Run& r)
{
    QString line = QStringLiteral("  ") + toString(r.style);
    if (r.headingLevel)
        line += QString::number(r.headingLevel);
    line += u' ' + rangeText(r.sourceRange) + u' ' + rangeText(r.displayRange);
    // The display range must lie inside displayText. Escaping keeps a run that ends in a line feed
    // on one dump line.
    line +=
        QStringLiteral(" \"") + visible(p.displayText.sliced(r.displayRange.location, r.displayRange.length)) + u'"';
    if (!r.isEditable)
        line += QStringLiteral(" ro");
    if (r.isInlineCode)
        line += QStringLiteral(" code");
    if (r.isItalic)
        line += QStringLiteral(" italic");
    if (r.isStrikethrough)
        line += QStringLiteral(" strike");
    if (r.linkDestination)
        line += QStringLiteral(" link=") + *r.linkDestination;
    if (r.image)
        line += QStringLiteral(" image=") + r.image->destination;
    if (r.table)
        line += QStringLiteral(" table");
    return line;
}

} // namespace

QString visible(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n')
            out += QStringLiteral("\\n");
        else if (u == u'\t')
            out += QStringLiteral("\\t");
        else if (u == u'\\' || u == u'"')
            out += QString(u'\\') + c;
        else if (u < 0x20 || u >= 0x7F)
            out += QStringLiteral("\\u{%1}").arg(uint(u), 4, 16, QChar(u'0'));
        else
            out += c;
    }
    return out;
}

QString dump(const Projection& p)
{
    QStringList lines;
    qsizetype r = 0;
    for (const Projection::Block& block : p.blocks) {
        lines.append(blockLine(block));
        // A run belongs to this block when it ends within the block's display and starts before
        // the block's source end. A block with no source, say 5+0, would fail the second test for
        // a run at 5, so its limit is raised by one to 6. The cursor never moves back, which
        // relies on the runs being in document order.
        while (r < p.runs.size() && p.runs[r].displayRange.end() <= block.displayRange.end() &&
               p.runs[r].sourceRange.location < block.sourceRange.end() + (block.sourceRange.length == 0 ? 1 : 0)) {
            lines.append(runLine(p, p.runs[r]));
            ++r;
        }
    }
    // Runs that no block took are still printed, with a mark, so that a broken projection is
    // visible in the dump.
    for (; r < p.runs.size(); ++r)
        lines.append(QStringLiteral("stray") + runLine(p, p.runs[r]));
    return lines.join(u'\n');
}

QStringList invariantViolations(const Projection& p)
{
    QStringList v;
    if (p.sourceUTF16Count != p.source.size() || p.displayUTF16Count != p.displayText.size())
        v.append(QStringLiteral("counts"));
    if (!p.blocksTileSource())
        v.append(QStringLiteral("blocks do not tile the source"));
    qsizetype displayTotal = 0;
    for (const Projection::Block& b : p.blocks) {
        if (b.displayRange.location != displayTotal)
            v.append(QStringLiteral("blocks do not tile the display at ") + blockLine(b));
        // Going on from the actual end keeps one gap from being reported again at later blocks.
        displayTotal = b.displayRange.end();
    }
    if (displayTotal != p.displayUTF16Count)
        v.append(QStringLiteral("blocks end before the display"));
    qsizetype runDisplay = 0, runSource = 0;
    for (const Projection::Run& r : p.runs) {
        if (r.displayRange.location != runDisplay)
            v.append(QStringLiteral("runs do not tile the display at ") + runLine(p, r));
        runDisplay = r.displayRange.end();
        // Only an overlap is a violation: gaps are allowed, since hidden markup such as the "# "
        // of a heading has no run.
        if (r.sourceRange.location < runSource)
            v.append(QStringLiteral("run source ranges overlap at ") + runLine(p, r));
        runSource = r.sourceRange.end();
        const QString shown = p.displayText.sliced(r.displayRange.location, r.displayRange.length);
        const QString written = p.source.sliced(r.sourceRange.location, r.sourceRange.length);
        // A run normally shows its source unchanged. A list marker shows listMarkerText instead,
        // and an image or table run that spans the whole raw markdown shows the single character
        // U+FFFC.
        QString expected = written;
        if (r.style == Projection::RunStyle::listMarker)
            expected = r.listMarkerText.value_or(QString());
        else if (r.image && written == r.image->rawMarkdown)
            expected = QStringLiteral(u"\uFFFC");
        else if (r.table && written == r.table->rawMarkdown)
            expected = QStringLiteral(u"\uFFFC");
        if (shown != expected)
            v.append(QStringLiteral("run shows other text than its source at ") + runLine(p, r));
    }
    if (runDisplay != p.displayUTF16Count)
        v.append(QStringLiteral("runs end before the display"));
    for (qsizetype k = 0; k < p.blocks.size(); ++k) {
        const Projection::Block& b = p.blocks[k];
        const auto runs = p.runRange(k);
        // The range is half-open, so equal bounds mean that the block has no run.
        if (runs.lowerBound >= runs.upperBound)
            v.append(QStringLiteral("block without runs: ") + blockLine(b));
        for (qsizetype r = runs.lowerBound; r < runs.upperBound; ++r) {
            const Projection::Run& run = p.runs[r];
            if (run.sourceRange.location < b.sourceRange.location || run.sourceRange.end() > b.sourceRange.end() ||
                run.displayRange.location < b.displayRange.location || run.displayRange.end() > b.displayRange.end())
                v.append(QStringLiteral("run outside its block: ") + runLine(p, run) + QStringLiteral(" in ") +
                         blockLine(b));
        }
    }
    return v;
}

} // namespace lumaroo::ProjectionTestSupport
