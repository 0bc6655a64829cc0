/*
 * Works out the one edit that puts an answer over its source or below it, without touching the
 * document itself.
 */
#include "workspace/ai/AIResultEdit.h"

namespace lumaroo {

AIResultEdit AIResultEdit::make(const QString& documentText, DocumentTextRange source, const QString& trimmedAnswer,
                                bool insertBelow)
{
    const QLatin1String emptyLine("\n\n");
    if (insertBelow) {
        const qint64 at = source.location + source.length;
        QString replacement = emptyLine + trimmedAnswer;
        // Taken before the closing empty line is added: with a source ending at 10 and the answer
        // "Yes", the caret is 10 + 2 + 3 = 15.
        const qint64 caret = at + replacement.size();
        if (at < documentText.size() && documentText.at(at) != QLatin1Char('\n'))
            replacement += emptyLine;
        return {{at, 0}, replacement, caret};
    }

    const QString input = documentText.mid(source.location, source.length);
    qsizetype start = 0;
    while (start < input.size() && input.at(start).isSpace())
        ++start;
    qsizetype end = input.size();
    // Stopping at start keeps a source of nothing but white space from being counted as both
    // leading and trailing.
    while (end > start && input.at(end - 1).isSpace())
        --end;
    const QString leading = input.left(start);
    const QString trailing = input.mid(end);
    return {source, leading + trimmedAnswer + trailing, source.location + leading.size() + trimmedAnswer.size()};
}

} // namespace lumaroo
