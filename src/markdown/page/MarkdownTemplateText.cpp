/*
 * Copies a template from left to right, swapping known marks for their values. For "a[[x]]b" with
 * x as "12", the mark opens at 1 and closes at 4, the scan resumes at 6, and the result is "a12b".
 */
#include "markdown/page/MarkdownTemplateText.h"

#include <algorithm>

namespace lumaroo::MarkdownRenderer {

QString fillTemplateText(QStringView templateText, std::initializer_list<std::pair<QStringView, QStringView>> values)
{
    qsizetype expectedSize = templateText.size();
    for (const auto& value : values) {
        expectedSize += value.second.size();
    }
    QString result;
    result.reserve(expectedSize);

    qsizetype position = 0;
    while (position < templateText.size()) {
        const qsizetype open = templateText.indexOf(u"[[", position);
        if (open < 0) {
            break;
        }
        const qsizetype close = templateText.indexOf(u"]]", open + 2);
        if (close < 0) {
            break;
        }
        const QStringView name = templateText.mid(open + 2, close - open - 2);
        // If a name is given twice, the first value wins.
        const auto* match =
            std::find_if(values.begin(), values.end(), [&](const auto& candidate) { return candidate.first == name; });
        result.append(templateText.mid(position, open - position));
        if (match == values.end()) {
            result.append(templateText.mid(open, close + 2 - open));
        } else {
            result.append(match->second);
        }
        position = close + 2;
    }
    // Adds the text after the last mark, including a "[[" that is never closed.
    result.append(templateText.mid(position));
    return result;
}

} // namespace lumaroo::MarkdownRenderer
