#include "app/window/ApplicationFont.h"

namespace lumaroo {

QStringList ApplicationFont::hanFamilies(const QString& stringTableLanguage)
{
    if (stringTableLanguage == QLatin1String("zh-Hans"))
        return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Source Han Sans SC"),
                QStringLiteral("Source Han Sans CN")};
    if (stringTableLanguage == QLatin1String("ja"))
        return {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Source Han Sans JP"),
                QStringLiteral("Source Han Sans")};
    return {};
}

QFont ApplicationFont::forLanguage(const QFont& systemFont, const QString& stringTableLanguage)
{
    QFont font = systemFont;
    const QStringList han = hanFamilies(stringTableLanguage);
    if (han.isEmpty())
        return font;
    // A family that is not installed is passed over, so the list may name every face that would do.
    font.setFamilies(QStringList{systemFont.family()} + han);
    return font;
}

} // namespace lumaroo
