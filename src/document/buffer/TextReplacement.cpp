#include "document/buffer/TextReplacement.h"

namespace lumaroo {

QString replacingEvery(const QString& text, QStringView before, QStringView after)
{
    qsizetype found = before.isEmpty() ? -1 : text.indexOf(before);
    if (found < 0)
        return text;
    const QStringView view(text);
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    while (found >= 0) {
        result += view.sliced(copied, found - copied);
        result += after;
        copied = found + before.size();
        found = text.indexOf(before, copied);
    }
    result += view.sliced(copied);
    return result;
}

} // namespace lumaroo
