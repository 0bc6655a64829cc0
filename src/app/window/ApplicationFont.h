#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace lumaroo {

// The interface font for a language. Han characters have different forms in Chinese and Japanese, and the
// installed CJK fonts answer with whichever the font configuration prefers for the process's locale, whatever
// language the interface shows. Naming the language's own CJK face after the system's family keeps Latin text in
// the system's font and draws Han characters in the forms of the chosen language.
class ApplicationFont final {
public:
    // The CJK faces that draw a language's Han forms, preferred first; none for English.
    static QStringList hanFamilies(const QString& stringTableLanguage);
    // `systemFont` with the language's Han faces after its own family.
    static QFont forLanguage(const QFont& systemFont, const QString& stringTableLanguage);
};

} // namespace lumaroo
