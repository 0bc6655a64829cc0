/*
 * Turns the stored language choice into texts, numbers and dates. The user defaults hold the
 * choice; currentAppLanguage reads it back, and the locale, the string table and the formatting
 * methods start from its answer. installStringTable loads a JSON table from the resources for
 * localizedString, and localizedFormat looks up a text there before fillFormat puts in the
 * arguments. A table therefore has to be installed before texts are asked for, and again whenever
 * the choice changes.
 */
#include "workspace/core/AppLocalization.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QTranslator>

#include <algorithm>
#include <cstdio>

namespace lumaroo {

namespace {

// Decides whether the singular text applies. The type is checked first because toLongLong would
// also convert a double 1.0 or the text "1", and those are to keep the general wording.
bool isCountOfOne(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toLongLong() == 1;
    default:
        return false;
    }
}

const QString appLanguageKey = QStringLiteral("appLanguage");
// Derived from the choice by applyAppLanguageToSystem; currentAppLanguage does not read it back.
const QString appleLanguagesKey = QStringLiteral("AppleLanguages");

QString formatNumber(const QVariant& value, QChar conversion, int precision, const QLocale& locale)
{
    switch (conversion.unicode()) {
    case 'd':
    case 'i':
        return locale.toString(value.toLongLong());
    case 'u':
        return locale.toString(value.toULongLong());
    case 'f':
    case 'g': {
        // printf's digits and rounding, with the locale's signs.
        const QByteArray conversionFormat = QByteArrayLiteral("%.*") + char(conversion.unicode());
        // Large enough for the longest %f result: 309 digits before the point for the largest
        // double, a sign, the point and at most 100 decimals make 411 characters, plus the
        // terminator.
        char buffer[512];
        // A missing precision arrives as -1 and becomes printf's default of 6, so 2.5 under %f has
        // the digits 2.500000. The cap of 100 is what keeps the result within the buffer.
        std::snprintf(buffer, sizeof buffer, conversionFormat.constData(), std::min(precision < 0 ? 6 : precision, 100),
                      value.toDouble());
        QString digits = QString::fromLatin1(buffer);
        digits.replace(u'.', locale.decimalPoint()).replace(u'-', locale.negativeSign());
        return digits;
    }
    default:
        return value.toString();
    }
}

// Adds seconds to the locale's short format by widening the minutes: "HH:mm" becomes "HH:mm:ss"
// and "h:mm AP" becomes "h:mm:ss AP". A format that already shows seconds is kept, or they would
// appear twice.
QString mediumTimeFormat(const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("ss")))
        format.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    return format;
}

// The interface's own languages have fixed patterns; the default is reached when the system locale
// is in another language.
QString mediumDateFormat(const QLocale& locale)
{
    switch (locale.language()) {
    case QLocale::Chinese:
        return QStringLiteral("yyyy年M月d日");
    case QLocale::Japanese:
        return QStringLiteral("yyyy/MM/dd");
    case QLocale::English:
        return QStringLiteral("MMM d, yyyy");
    default:
        return locale.dateFormat(QLocale::ShortFormat);
    }
}

} // namespace

// Scans the format once from left to right, copying plain text and replacing placeholders. A
// positional placeholder does not advance the running counter: "%2$@ has %d" with 3 and "Notes"
// takes index 1, then index 0, and gives "Notes has 3". Inserted arguments are not scanned again,
// so a "%" inside one stays as it is.
QString fillFormat(const QString& format, const QVariantList& arguments, const QLocale& baseLocale)
{
    QLocale locale = baseLocale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString result;
    result.reserve(format.size());
    qsizetype nextArgument = 0;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format[i];
        if (c != u'%' || i + 1 >= format.size()) {
            result.append(c);
            ++i;
            continue;
        }
        if (format[i + 1] == u'%') {
            result.append(u'%');
            i += 2;
            continue;
        }
        const qsizetype start = i;
        qsizetype j = i + 1;
        // Optional position: digits followed by "$".
        qsizetype position = -1;
        {
            // Digits count as a position only when "$" follows. Otherwise j stays where it was and
            // they are met again below, where "%5d" fails the conversion test and remains as
            // written.
            qsizetype k = j;
            while (k < format.size() && format[k].isDigit())
                ++k;
            if (k > j && k < format.size() && format[k] == u'$') {
                // Positions are written from 1 but arguments are indexed from 0, so "%1$@" gives
                // 0.
                position = format.mid(j, k - j).toLongLong() - 1;
                j = k + 1;
            }
        }
        int precision = -1;
        if (j < format.size() && format[j] == u'.') {
            qsizetype k = j + 1;
            while (k < format.size() && format[k].isDigit())
                ++k;
            // With no digits after the point, as in "%.f", toInt gives 0, which is also printf's
            // reading.
            precision = format.mid(j + 1, k - j - 1).toInt();
            j = k;
        }
        // Length letters carry no information here, since the QVariant knows its own type: "%lld"
        // is handled as "%d".
        while (j < format.size() && (format[j] == u'l' || format[j] == u'q' || format[j] == u'z'))
            ++j;
        // Not a known placeholder: just the "%" is copied and scanning resumes right after it, so
        // "50% done" comes out unchanged.
        if (j >= format.size() || !QStringView(u"@diufg").contains(format[j])) {
            result.append(c);
            ++i;
            continue;
        }
        const QChar conversion = format[j];
        const qsizetype index = position >= 0 ? position : nextArgument++;
        if (index < 0 || index >= arguments.size()) {
            result.append(QStringView(format).sliced(start, j + 1 - start));
        } else if (conversion == u'@') {
            result.append(arguments[index].toString());
        } else {
            result.append(formatNumber(arguments[index], conversion, precision, locale));
        }
        i = j + 1;
    }
    return result;
}

AppLocalization::SystemLanguages AppLocalization::SystemLanguages::current()
{
    const QLocale system = QLocale::system();
    return {system.uiLanguages(), system};
}

AppLocalization::AppLocalization(UserDefaults& defaults, SystemLanguages system)
    : m_defaults(defaults), m_system(std::move(system))
{
}

// Although const, this may write to the defaults: a stored "jp" is replaced by "ja", so the next
// call succeeds at the first lookup. An unrecognised text is left in place and read as system.
AppLanguage AppLocalization::currentAppLanguage() const
{
    const std::optional<QString> stored = m_defaults.string(appLanguageKey);
    if (!stored)
        return AppLanguage::system;
    if (const std::optional<AppLanguage> language = appLanguageFromRawValue(*stored))
        return *language;
    const std::optional<AppLanguage> alias = appLanguageFromAlias(*stored);
    if (!alias)
        return AppLanguage::system;
    m_defaults.set(appLanguageKey, appLanguageRawValue(*alias));
    return *alias;
}

void AppLocalization::storeAppLanguage(AppLanguage language)
{
    // Stored before the table is installed, because installStringTable reads the choice back from
    // the defaults.
    m_defaults.set(appLanguageKey, appLanguageRawValue(language));
    installStringTable();
}

// Touches the derived key alone; the stored choice and the installed table stay as they are.
void AppLocalization::applyAppLanguageToSystem(AppLanguage language)
{
    if (language == AppLanguage::system)
        m_defaults.remove(appleLanguagesKey);
    else
        m_defaults.set(appleLanguagesKey, UserDefaultsValue::stringList({appLanguageRawValue(language)}));
    m_defaults.synchronize();
}

QString AppLocalization::stringTableLanguage(AppLanguage language) const
{
    if (language != AppLanguage::system)
        return appLanguageRawValue(language);
    // The order of the list decides, not the order of the tests: "fr-FR", "ja-JP", "en-US" gives
    // "ja". Every Chinese code, "zh-TW" included, gives "zh-Hans".
    for (const QString& code : m_system.uiLanguages) {
        if (code.startsWith(QLatin1String("zh")))
            return QStringLiteral("zh-Hans");
        if (code.startsWith(QLatin1String("ja")))
            return QStringLiteral("ja");
        if (code.startsWith(QLatin1String("en")))
            return QStringLiteral("en");
    }
    return QStringLiteral("en");
}

QLocale AppLocalization::locale(AppLanguage language) const
{
    switch (language) {
    case AppLanguage::system:
        return m_system.locale;
    case AppLanguage::zhHans:
        return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    case AppLanguage::english:
        return QLocale(QLocale::English, QLocale::UnitedStates);
    case AppLanguage::japanese:
        return QLocale(QLocale::Japanese, QLocale::Japan);
    }
    return m_system.locale;
}

void AppLocalization::installStringTable() const
{
    installLocalizedStringTable(loadStringTable(stringTableLanguage(currentAppLanguage())));
}

QString AppLocalization::localizedFormat(const QString& key, const QVariantList& arguments) const
{
    // A table says how to count one thing under the key with ".one" (English: "1 word", not "1 words");
    // languages that count alike repeat the text.
    if (!arguments.isEmpty() && isCountOfOne(arguments.first())) {
        const QString singularKey = key + QStringLiteral(".one");
        const QString singular = localizedString(singularKey);
        // Getting the key itself back means that the table has no singular text, and the general
        // one below is used.
        if (singular != singularKey)
            return fillFormat(singular, arguments, currentLocale());
    }
    return fillFormat(localizedString(key), arguments, currentLocale());
}

QString AppLocalization::formatDate(const QDateTime& date) const
{
    const QLocale chosen = currentLocale();
    // Converted once, so that the day and the time printed belong to the same local moment.
    const QDateTime local = date.toLocalTime();
    return chosen.toString(local.date(), mediumDateFormat(chosen)) + QLatin1Char(' ') +
           chosen.toString(local.time(), QLocale::ShortFormat);
}

QString AppLocalization::formatTime(const QDateTime& date) const
{
    const QLocale chosen = currentLocale();
    return chosen.toString(date.toLocalTime().time(), mediumTimeFormat(chosen));
}

// Malformed JSON also gives an empty table, and a value that is not a string is entered as an
// empty text rather than left out.
QHash<QString, QString> AppLocalization::loadStringTable(const QString& languageCode)
{
    QFile file(QStringLiteral(":/Strings/") + languageCode + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    QHash<QString, QString> table;
    table.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it)
        table.insert(it.key(), it.value().toString());
    return table;
}

std::unique_ptr<QTranslator> AppLocalization::installQtTranslations(const QString& code)
{
    // Translators are installed on the application object, so there must be one already.
    if (!QCoreApplication::instance())
        return nullptr;
    QLocale locale;
    if (code == QLatin1String("zh-Hans"))
        locale = QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    else if (code == QLatin1String("ja"))
        locale = QLocale(QLocale::Japanese, QLocale::Japan);
    else
        return nullptr;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    // The application does not take ownership: the caller must keep the returned pointer for as
    // long as the translations are wanted.
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

} // namespace lumaroo
