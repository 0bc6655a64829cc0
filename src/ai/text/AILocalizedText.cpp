/*
 * Turns localisation keys into text, fills numbered placeholders and writes diagnostic lines that
 * a switch can turn off.
 */
#include "ai/text/AILocalizedText.h"

#include "platform/localization/Localization.h"

namespace lumaroo {

Q_LOGGING_CATEGORY(lcLumarooAI, "LumarooMarkdown.ai")

QString aiLocalized(const QString& key)
{
    return localizedString(key);
}

QString aiLocalizedFormat(const QString& key, const QStringList& arguments)
{
    const QString format = localizedString(key);
    QString result;
    result.reserve(format.size());
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // Only one digit from 1 to 9 is read, so "%12" is the first argument followed by "2".
        if (c == QLatin1Char('%') && i + 1 < format.size() && format[i + 1].isDigit() && format[i + 1] != u'0') {
            const int index = format[i + 1].digitValue() - 1;
            // A placeholder without an argument stays in the text as written.
            if (index < arguments.size()) {
                result += arguments[index];
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

void writeAIDiagnostic(const AIDiagnosticsSwitch& enabled, const QString& line)
{
    // An empty switch function counts as off.
    if (!enabled || !enabled())
        return;
    qCInfo(lcLumarooAI).noquote() << QStringLiteral("[LumarooAI] ") + line;
}

} // namespace lumaroo
