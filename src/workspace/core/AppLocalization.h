#pragma once

#include "workspace/core/AppLanguage.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QStringList>
#include <QVariantList>

#include <memory>

class QTranslator;

namespace lumaroo {

class UserDefaults;

// The interface language as the user chose it: reads the choice (rewriting older spellings), tells
// the system through "AppleLanguages", installs the chosen language's string table for
// localizedString, and formats texts, numbers and dates in that language's locale.
//
// The choice lives only in user defaults and is read anew on every call.
class AppLocalization final {
public:
    // What the system says about languages: its interface languages, preferred first, and its locale.
    struct SystemLanguages {
        QStringList uiLanguages;
        QLocale locale;

        static SystemLanguages current();
    };

    explicit AppLocalization(UserDefaults& defaults, SystemLanguages system = SystemLanguages::current());

    // The stored choice: system when absent or unrecognised; an older spelling is rewritten as the
    // language's raw value.
    AppLanguage currentAppLanguage() const;

    // Stores the choice and installs its string table.
    void storeAppLanguage(AppLanguage language);
    // For system removes "AppleLanguages"; otherwise sets it to the language's code alone. Then writes
    // the defaults at once.
    void applyAppLanguageToSystem(AppLanguage language);

    // "en", "zh-Hans" or "ja": the chosen language's, or for system the first system language that
    // begins with zh, ja or en (else en).
    QString stringTableLanguage(AppLanguage language) const;
    // zh-Hans, en and ja for the chosen languages; the system locale for system.
    QLocale locale(AppLanguage language) const;
    QLocale currentLocale() const { return locale(currentAppLanguage()); }

    // Installs the table of the current choice for localizedString.
    void installStringTable() const;

    // localizedString(key) filled with the arguments, printf style, in the current locale.
    QString localizedFormat(const QString& key, const QVariantList& arguments) const;
    // Medium date and short time; and medium time alone.
    QString formatDate(const QDateTime& date) const;
    QString formatTime(const QDateTime& date) const;

    // The string table of a language code from the application's resources; empty when missing.
    static QHash<QString, QString> loadStringTable(const QString& languageCode);

    // Qt's own translations (standard buttons, file dialog, text-field menus) for a string-table language,
    // installed on the application until the translator is destroyed; nothing for English or when none is
    // installed on the system.
    static std::unique_ptr<QTranslator> installQtTranslations(const QString& stringTableLanguage);

private:
    UserDefaults& m_defaults;
    SystemLanguages m_system;
};

// Fills a printf-style format: %@ (any value as text), %d %i %ld %lld %u %lu %llu (integers),
// %f %.Nf %g (doubles), %% and positional forms such as %1$@. Numbers are written in the locale,
// without group separators. A placeholder without its argument stays as written.
QString fillFormat(const QString& format, const QVariantList& arguments, const QLocale& locale);

} // namespace lumaroo
