/*
 * Turns an editor font choice into its stored text and back through one table, and builds the
 * localization key of its title from the same text, so changing a spelling there affects both
 * saved choices and translations.
 */
#include "workspace/core/EditorFontChoice.h"

#include "platform/localization/Localization.h"

namespace lumaroo {

namespace {

struct FontRow {
    EditorFontChoice choice;
    const char* rawValue;
};

constexpr FontRow fontRows[] = {{EditorFontChoice::cjkSans, "cjkSans"},
                                {EditorFontChoice::system, "system"},
                                {EditorFontChoice::serif, "serif"},
                                {EditorFontChoice::songti, "songti"},
                                {EditorFontChoice::monospaced, "monospaced"}};

} // namespace

QString editorFontChoiceRawValue(EditorFontChoice choice)
{
    for (const FontRow& row : fontRows) {
        if (row.choice == choice)
            return QString::fromLatin1(row.rawValue);
    }
    // A value outside the enumeration matches no row and gives a null string; its title key is
    // then just "editorFont.".
    return QString();
}

std::optional<EditorFontChoice> editorFontChoiceFromRawValue(const QString& rawValue)
{
    for (const FontRow& row : fontRows) {
        if (rawValue == QLatin1String(row.rawValue))
            return row.choice;
    }
    return std::nullopt;
}

QString editorFontChoiceTitle(EditorFontChoice choice)
{
    return localizedString(QStringLiteral("editorFont.") + editorFontChoiceRawValue(choice));
}

} // namespace lumaroo
