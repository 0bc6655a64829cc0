#include "editor/common/TextChange.h"

#include <algorithm>

namespace lumaroo {

TextChange foldSequentialEdits(const QString& text, TextRange first, const QString& firstReplacement, TextRange second,
                               const QString& secondReplacement, TextChangeOrigin origin)
{
    const qsizetype delta = firstReplacement.size() - first.length;
    const qsizetype firstEndAfter = first.location + firstReplacement.size();

    // The stretch touched by either edit, in the coordinates after the first edit; everything before
    // `first.location` is unmoved and everything after the first replacement is shifted by `delta`.
    const qsizetype lowAfter = std::min(first.location, second.location);
    const qsizetype highAfter = std::max(firstEndAfter, second.end());
    const qsizetype lowBefore = lowAfter;
    const qsizetype highBefore = highAfter - delta;

    QString window = text.mid(lowBefore, first.location - lowBefore) + firstReplacement +
                     text.mid(first.end(), highBefore - first.end());
    window.replace(second.location - lowAfter, second.length, secondReplacement);

    TextChange change;
    change.range = TextRange{lowBefore, highBefore - lowBefore};
    change.replacedText = text.mid(change.range.location, change.range.length);
    change.replacement = window;
    change.origin = origin;
    return change;
}

} // namespace lumaroo
