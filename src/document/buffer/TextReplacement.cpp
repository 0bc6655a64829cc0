/*
 * Both overloads share one template that appends, in turn, the gap before a match and the
 * replacement, then the tail.
 */
#include "document/buffer/TextReplacement.h"

namespace lumaroo {

namespace {

template <typename Text, typename View> Text replacingEveryIn(const Text& text, View before, View after)
{
    // An empty `before` counts as not found, since it would match everywhere without advancing.
    qsizetype found = before.isEmpty() ? -1 : text.indexOf(before);
    if (found < 0)
        return text;
    const View view(text);
    Text result;
    result.reserve(text.size());
    qsizetype copied = 0;
    while (found >= 0) {
        result.append(view.sliced(copied, found - copied));
        result.append(after);
        // The search resumes after the match: "aaa" with "aa" replaced by "b" gives "ba".
        copied = found + before.size();
        found = text.indexOf(before, copied);
    }
    result.append(view.sliced(copied));
    return result;
}

} // namespace

QString replacingEvery(const QString& text, QStringView before, QStringView after)
{
    return replacingEveryIn(text, before, after);
}

QByteArray replacingEvery(const QByteArray& bytes, QByteArrayView before, QByteArrayView after)
{
    return replacingEveryIn(bytes, before, after);
}

} // namespace lumaroo
