/*
 * Rewrites CR LF pairs and lone CRs as LF in one forward copy, handing back the input itself when
 * it holds no CR.
 */
#include "document/buffer/LineBreaks.h"

namespace lumaroo {

QString normalizedLineBreaks(const QString& text)
{
    const qsizetype firstCR = text.indexOf(QLatin1Char('\r'));
    if (firstCR < 0)
        return text;
    QString result;
    result.reserve(text.size());
    result.append(QStringView(text).first(firstCR));
    const QChar* characters = text.constData();
    const qsizetype count = text.size();
    for (qsizetype i = firstCR; i < count; ++i) {
        if (characters[i] != QLatin1Char('\r')) {
            result.append(characters[i]);
            continue;
        }
        result.append(QLatin1Char('\n'));
        // The LF of a pair is skipped, so "a\r\nb" gives "a\nb" while "\r\r" gives two LFs.
        if (i + 1 < count && characters[i + 1] == QLatin1Char('\n'))
            ++i;
    }
    return result;
}

} // namespace lumaroo
