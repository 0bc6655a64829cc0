/*
 * Scans a text scalar by scalar and stops at the first control or format character; surrogate
 * pairs are joined first, so that format characters beyond the Basic Multilingual Plane are
 * recognised as well.
 */
#include "markdown/syntax/StringControlCharacters.h"

#include <QChar>

namespace lumaroo {

bool stringContainsControlCharacter(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t scalar = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        const QChar::Category category = QChar::category(scalar);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

} // namespace lumaroo
