/*
 * Counts by stepping from one grapheme boundary to the next until the finder answers -1; "ab"
 * stops at 1 and 2, giving 2.
 */
#include "ui/ai/AIRequestCharacterCount.h"

#include <QTextBoundaryFinder>

namespace lumaroo {

qsizetype aiRequestCharacterCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace lumaroo
