/*
 * Compares a live text document with the display it should match, first by length, then block by
 * block, and inside each block fragment by fragment. Positions are shared by both sides, so
 * formats are compared only once the lengths agree.
 */
#include "support/DisplayMismatches.h"

#include "editor/visual/VisualDisplayBuilder.h"
#include "editor/visual/VisualTextStyling.h"

#include <QTextBlock>
#include <QTextDocument>

namespace lumaroo {

QStringList displayMismatches(const QTextDocument& document, const VisualAttributedString& display)
{
    QStringList mismatches;
    // QTextDocument counts a final paragraph separator that the display lacks: "abc" gives 4
    // characters against a length of 3.
    if (document.characterCount() - 1 != display.length()) {
        mismatches.append(
            QStringLiteral("length %1 against %2").arg(document.characterCount() - 1).arg(display.length()));
        return mismatches;
    }
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const qsizetype position = block.position();
        // An empty last block starts at the very end: for "ab\n" it is at 3 with length 3, so it
        // takes the format at 2.
        const QTextCharFormat lineFormat =
            position < display.length()
                ? display.formatAt(position)
                : (display.length() > 0 ? display.formatAt(display.length() - 1) : QTextCharFormat());
        if (block.blockFormat() != VisualDisplayBuilder::blockFormat(lineFormat))
            mismatches.append(QStringLiteral("block format at %1").arg(position));
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // One fragment may span several runs of the display, and each differing run adds its
            // own line.
            display.forEachRun(ProjectionRange{fragment.position(), fragment.length()},
                               [&](ProjectionRange run, const QTextCharFormat& format) {
                                   if (!attributesEquivalent(fragment.charFormat(), format))
                                       mismatches.append(
                                           QStringLiteral("format at %1+%2").arg(run.location).arg(run.length));
                               });
        }
    }
    return mismatches;
}

} // namespace lumaroo
