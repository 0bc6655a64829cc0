/*
 * Checks the translated string tables against the application's own sources and a glossary. A
 * small scanner pulls the string literals out of the source files, and those shaped like keys,
 * joined with keys composed from enumeration cases, form the set of keys looked up.
 * stringTableFaults compares that set, the tables and the glossary and returns one line per fault,
 * so the test on the real tables only has to expect an empty list. The remaining tests prove the
 * scanner, the glossary and the fault finder themselves. The source tree and the glossary are read
 * when the tests run, so both must be present at the configured source directory.
 */
#include "workspace/core/AppLocalization.h"

#include "ai/controller/AIController.h"
#include "ai/prompts/AITextAction.h"
#include "editor/visual/images/MacVisualImageResult.h"
#include "markdown/convert/MarkdownTableModel.h"
#include "markdown/page/ExportFormat.h"
#include "markdown/page/ExportTemplate.h"
#include "markdown/page/PreflightIssue.h"
#include "markdown/page/PreviewPlatform.h"
#include "markdown/page/PublishingTheme.h"
#include "persistence/journal/MarkdownPendingSaveJournalRecords.h"
#include "preview/pane/RightPaneMode.h"
#include "workspace/commands/SlashCommand.h"
#include "workspace/core/AppLanguage.h"
#include "workspace/core/EditorFontChoice.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/TypographyPreset.h"
#include "workspace/core/WritingPreferences.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// The codes name both the tables to load and the members read from the glossary. "en" is also the
// reference the other languages are compared with.
const QStringList languages{QStringLiteral("en"), QStringLiteral("zh-Hans"), QStringLiteral("ja")};

// The first part of every localisation key; a string literal of the sources that starts with one of
// these followed by a dot is a key, unless it is one of the names below.
const QStringList keyFamilies =
    QStringLiteral("ai alert app button command document drop editor editorFont error export exportPreview "
                   "exportTemplate externalChange file format goToLine help history image imageRepair "
                   "interfaceTheme language link menu menuItem mode onboarding open panel picker preflight "
                   "preview project projectReplace projectSearch publishing publishingTheme quit recovery "
                   "renderer rightPane sample screenshot search section settings sidebar slash snippet status "
                   "statusbar table toolbar typewriter typographyPreset value versionHistory visual")
        .split(u' ');

// Literals that look like keys but name something else: user-defaults entries, widget names and a
// file name.
const QSet<QString> namesThatAreNoKeys{"ai.cloudConsentGiven.v2",
                                       "ai.cloudConsentScope.v2",
                                       "ai.cloudProvider",
                                       "ai.customBaseURL",
                                       "ai.customBaseURL.v2",
                                       "ai.customInstruction",
                                       "ai.defaultEngine",
                                       "ai.model",
                                       "ai.modelStorageMigrationVersion",
                                       "editor.experience",
                                       "editor.installationOrigin",
                                       "editor.migrationVersion",
                                       "editor.mode.controls",
                                       "editor.mode.source",
                                       "editor.mode.visual",
                                       "editor.onboardingVersion",
                                       "editor.preferenceGeneration",
                                       "editor.route.recovery",
                                       "editor.showMarkdownShortcutBar",
                                       "editor.showWorkflowShortcutBar",
                                       "image.png",
                                       "publishing.migrationNoticeKind",
                                       "publishing.migrationNoticePending",
                                       "publishing.migrationSource",
                                       "publishing.migrationVersion",
                                       "publishing.selectedPlatform",
                                       "publishing.selectedTheme",
                                       "publishing.showsChinesePlatforms"};

// The string literals of a C++ source, comments and character literals left out; raw strings
// included.
QStringList stringLiterals(const QString& source)
{
    // The scanner moves i forward through the text, and each branch below consumes one whole
    // token. The order of the branches matters: comments and raw strings must be recognised before
    // plain quotes, letters and digits.
    QStringList literals;
    const qsizetype n = source.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = source[i];
        if (c == u'/' && i + 1 < n && source[i + 1] == u'/') {
            while (i < n && source[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && source[i + 1] == u'*') {
            const qsizetype end = source.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == u'R' && i + 1 < n && source[i + 1] == u'"') {
            // The text between the quote and the parenthesis is the raw string's delimiter. For
            // R"__(a)__" it is "__", so the literal ends only at )__" and quotes inside it are
            // plain text.
            const qsizetype open = source.indexOf(u'(', i + 2);
            // Without a parenthesis or a matching end the scan stops, and the literals found so
            // far are returned.
            if (open < 0)
                break;
            const QString closing = u')' + source.mid(i + 2, open - i - 2) + u'"';
            const qsizetype end = source.indexOf(closing, open + 1);
            if (end < 0)
                break;
            literals.append(source.mid(open + 1, end - open - 1));
            i = end + closing.size();
        } else if (c == u'"' || c == u'\'') {
            // Character literals go through the same loop, so that '"' does not open a string.
            // Their text is dropped afterwards. Neighbouring literals that the compiler would join
            // are listed separately, so a key has to stand in a single literal to be found.
            QString text;
            qsizetype j = i + 1;
            // A newline also ends the loop, so a stray quote costs at most the rest of its line.
            while (j < n && source[j] != c && source[j] != u'\n') {
                // A backslash is kept and the character after it is taken along unseen, so an
                // escaped quote does not close the literal. Escapes are not decoded: a\"b is
                // returned with its backslash.
                if (source[j] == u'\\' && j + 1 < n)
                    text.append(source[j++]);
                text.append(source[j++]);
            }
            if (c == u'"')
                literals.append(text);
            i = j + 1;
        } else if (c.isDigit()) {
            // A number with its digit separators (1'000), which open no character literal.
            while (i < n && (source[i].isLetterOrNumber() || source[i] == u'\'' || source[i] == u'.'))
                ++i;
        } else if (c.isLetter() || c == u'_') {
            // A whole name, up to the R of a raw string's prefix (uR"...").
            while (i < n && (source[i].isLetterOrNumber() || source[i] == u'_') &&
                   !(source[i] == u'R' && i + 1 < n && source[i + 1] == u'"'))
                ++i;
        } else {
            ++i;
        }
    }
    return literals;
}

bool isKeyLiteral(const QString& literal)
{
    // At least two parts joined by dots, starting with a lower-case letter. Include paths fail
    // because of their slashes, and prefixes such as "slash." fail because nothing follows the
    // dot, which is why composedKeys has to add the finished keys.
    static const QRegularExpression shape(QStringLiteral("^[a-z][A-Za-z0-9]*(?:\\.[A-Za-z0-9]+)+$"));
    if (!shape.match(literal).hasMatch() || namesThatAreNoKeys.contains(literal))
        return false;
    // The first part decides: "status.ready" gives "status", which is a family, while a literal
    // with an unlisted first part is not taken for a key. A new family must be added to the list,
    // or its keys would be reported as looked up by no source.
    return keyFamilies.contains(literal.section(u'.', 0, 0));
}

// Every string literal of the application's sources.
QSet<QString> literalsOfSources()
{
    QSet<QString> literals;
    // Only the src directory is searched, so the sample keys written in this test do not count as
    // used.
    QDirIterator files(QStringLiteral(LUMAROO_SOURCE_DIR "/src"), {"*.cpp", "*.h"}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // A file that cannot be read is skipped without a word. The minimum number of keys in the
        // first test guards against a scan that found too little.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QStringList inFile = stringLiterals(QString::fromUtf8(file.readAll()));
        literals.unite(QSet<QString>(inFile.begin(), inFile.end()));
    }
    return literals;
}

QSet<QString> literalKeysOfSources()
{
    QSet<QString> keys;
    for (const QString& literal : literalsOfSources()) {
        if (isKeyLiteral(literal))
            keys.insert(literal);
    }
    return keys;
}

// Keys composed from a prefix and the raw value of a case.
QSet<QString> composedKeys()
{
    // The scanner cannot see these keys, because the sources hold only their prefix or build them
    // in a function. Walking the full list of cases means that a new case asks for its texts in
    // every language as soon as it is listed.
    QSet<QString> keys;
    for (ExportTemplate exportTemplate : exportTemplateAllCases) {
        keys.insert(exportTemplateTitleKey(exportTemplate));
        keys.insert(exportTemplateSummaryKey(exportTemplate));
    }
    for (PublishingTheme theme : publishingThemeAllCases)
        keys.insert(publishingThemeTitleKey(theme));
    for (ExportFormat format : exportFormatAllCases)
        keys.insert(exportFormatTitleKey(format));
    for (PreviewPlatform platform : previewPlatformAllCases) {
        keys.insert(previewPlatformTitleKey(platform));
        keys.insert(previewPlatformCopyTitleKey(platform));
        keys.insert(previewPlatformCopyHelpKey(platform));
    }
    for (MarkdownTableAlignment alignment : allMarkdownTableAlignments())
        keys.insert(localizationKey(alignment));
    for (InterfaceTheme theme : interfaceThemeAllCases) {
        keys.insert(interfaceThemeTitleKey(theme));
        keys.insert(interfaceThemeSubtitleKey(theme));
    }
    for (AppLanguage language : appLanguageAllCases)
        keys.insert(appLanguageTitleKey(language));
    for (TypographyPreset preset : typographyPresetAllCases)
        keys.insert(typographyPresetTitleKey(preset));
    for (RightPaneMode mode : rightPaneModeAllCases)
        keys.insert(rightPaneModeTitleKey(mode));
    for (PreflightRule rule : preflightRuleAllCases) {
        keys.insert(preflightRuleTitleKey(rule));
        keys.insert(preflightRuleDetailKey(rule));
    }
    for (const AITextAction& action : AITextAction::allActions())
        keys.insert(action.titleKey());
    // From here on several prefixes are written out again, so they have to match the ones the
    // application puts in front of the same raw values.
    for (AIEngineChoice choice : aiEngineChoiceAllCases)
        keys.insert(QStringLiteral("ai.engineChoice.") + rawValue(choice));
    for (EditorFontChoice choice : editorFontChoiceAllCases)
        keys.insert(QStringLiteral("editorFont.") + editorFontChoiceRawValue(choice));
    for (EditorExperience experience : editorExperienceAllCases)
        keys.insert(QStringLiteral("settings.editing.") + editorExperienceRawValue(experience));
    // Each slash command needs two texts, its title and the same key with ".detail" behind it.
    for (SlashCommand command : slashCommandAllCases) {
        keys.insert(QStringLiteral("slash.") + slashCommandRawValue(command));
        keys.insert(QStringLiteral("slash.") + slashCommandRawValue(command) + QStringLiteral(".detail"));
    }
    for (journal::ExportPart part : journal::allExportParts)
        keys.insert(QStringLiteral("file.recovery.part.") + QString::fromLatin1(journal::exportPartRawValue(part)));
    for (MacVisualImagePlaceholder placeholder : macVisualImagePlaceholderAllCases)
        keys.insert(QStringLiteral("visual.image.") + QLatin1String(placeholderRawValue(placeholder)));
    return keys;
}

QSet<QString> keysLookedUpInSources()
{
    return literalKeysOfSources() + composedKeys();
}

using StringTables = QMap<QString, QHash<QString, QString>>;

// What the glossary beside the tables fixes: the terms with the variants not to use, and the texts a
// translation may keep in English.
struct Glossary {
    // Both hashes are keyed by language code. A language without variants to avoid has no entry in
    // avoided, so readers use value() and get an empty list.
    struct Term {
        QString name;
        QHash<QString, QString> preferred;
        QHash<QString, QStringList> avoided;
    };
    QList<Term> terms;
    // Compared with the whole text of an entry and not with its key, so one kept text covers all
    // keys that share it.
    QSet<QString> kept;

    // Missing members read as empty values, so this does not fail on incomplete JSON. A term
    // without a word for some language gets an empty one, which the glossary test reports.
    static Glossary fromJson(const QJsonObject& object)
    {
        Glossary glossary;
        for (const QJsonValue value : object.value(QStringLiteral("kept")).toArray())
            glossary.kept.insert(value.toString());
        for (const QJsonValue value : object.value(QStringLiteral("terms")).toArray()) {
            const QJsonObject entry = value.toObject();
            Term term;
            term.name = entry.value(QStringLiteral("term")).toString();
            const QJsonObject avoid = entry.value(QStringLiteral("avoid")).toObject();
            for (const QString& language : languages) {
                term.preferred.insert(language, entry.value(language).toString());
                for (const QJsonValue variant : avoid.value(language).toArray())
                    term.avoided[language].append(variant.toString());
            }
            glossary.terms.append(term);
        }
        return glossary;
    }
};

Glossary loadGlossary()
{
    QFile file(QStringLiteral(LUMAROO_SOURCE_DIR "/resources/strings/glossary.json"));
    // An unreadable file gives an empty glossary, which would find no unwanted words at all. The
    // tests therefore assert first that there are terms.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return Glossary::fromJson(QJsonDocument::fromJson(file.readAll()).object());
}

struct Placeholders {
    // Argument number (from 1) to its conversion as written, position removed: "@", "ld", ".1f".
    QMap<int, QString> arguments;
    // Counted apart from the arguments, because %% prints a sign and takes no argument.
    int percentSigns = 0;
    // Set by the %1$@ form only. The assistant's %1 sets neither flag, as its number is part of
    // the mark itself.
    bool positional = false;
    bool sequential = false;
    // Leaves out the two flags, so "%@ %@" equals "%1$@ %2$@": both take the same arguments.
    // stringTableFaults checks the way of numbering separately.
    bool operator==(const Placeholders& other) const
    {
        return arguments == other.arguments && percentSigns == other.percentSigns;
    }
};

Placeholders placeholders(const QString& text)
{
    // printf forms (%@, %ld, %.1f, %1$@, %%), and the assistant's numbered %1 to %9.
    static const QRegularExpression placeholder(
        QStringLiteral("%(?:(\\d+)\\$)?((?:\\.\\d+)?[lqz]*[@diufg]|%)|%([1-9])"));
    // The form with a dollar sign is tried first, so "%1$@" is not read as "%1" followed by "$@".
    // "%.1f%%" gives argument 1 as ".1f" and one percent sign.
    Placeholders found;
    // Counts only the unnumbered placeholders, which take their arguments from left to right.
    int next = 1;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Group 3 belongs to the assistant's form. It has to be asked for first, since groups 1
        // and 2 are empty in such a match and would end up in the last branch.
        if (match.hasCaptured(3)) {
            found.arguments.insert(match.captured(3).toInt(), QStringLiteral("numbered"));
        } else if (match.captured(2) == QLatin1String("%")) {
            ++found.percentSigns;
        } else if (match.hasCaptured(1)) {
            found.positional = true;
            // A repeated number replaces its earlier entry, so a translation may use the same
            // argument twice without differing from the English text.
            found.arguments.insert(match.captured(1).toInt(), match.captured(2));
        } else {
            found.sequential = true;
            found.arguments.insert(next++, match.captured(2));
        }
    }
    return found;
}

// Arguments come out in ascending order because the map is sorted by number. "%1$@ and 5%%" reads
// as "1:@ %%x1", and a text without placeholders reads as "none".
QString describe(const Placeholders& found)
{
    QStringList parts;
    for (auto it = found.arguments.begin(); it != found.arguments.end(); ++it)
        parts.append(QStringLiteral("%1:%2").arg(it.key()).arg(it.value()));
    if (found.percentSigns > 0)
        parts.append(QStringLiteral("%%x%1").arg(found.percentSigns));
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(u' ');
}

// Where a glossary variant stands in a text: a Latin word or phrase as a whole word, ignoring case;
// anything else (CJK words, punctuation) as written.
bool containsVariant(const QString& text, const QString& variant)
{
    // An empty variant would be found in every text.
    if (variant.isEmpty())
        return false;
    // A variant counts as Latin when it begins and ends with a letter or digit and all its
    // characters lie below U+2000, as in "save out". Kana and Chinese characters lie above that
    // limit. Such words are written without spaces around them, so looking for word boundaries
    // would miss them inside a sentence.
    bool latin = variant.front().isLetterOrNumber() && variant.back().isLetterOrNumber();
    for (QChar c : variant)
        latin = latin && c.unicode() < 0x2000;
    if (!latin)
        return text.contains(variant);
    // The variant is escaped, so its punctuation has no meaning as a pattern. "save out" is found
    // in "Save Out PDF" but not in "save outs".
    const QRegularExpression word(QStringLiteral("(?<![\\p{L}\\p{N}])") + QRegularExpression::escape(variant) +
                                      QStringLiteral("(?![\\p{L}\\p{N}])"),
                                  QRegularExpression::CaseInsensitiveOption);
    return word.match(text).hasMatch();
}

// Every fault of the tables against the keys the sources look up and the glossary, one line each,
// naming the language and the key.
QStringList stringTableFaults(const QSet<QString>& lookedUp, const StringTables& tables, const Glossary& glossary)
{
    // Three passes follow. The first compares each table with the keys looked up, the second
    // compares placeholders between the languages, and the third looks at the wording. Empty keys,
    // tables or glossary are no error here, so callers make sure beforehand that they have real
    // input.
    QStringList faults;
    // Empty when there is no English table, in which case the check for untranslated text finds
    // nothing.
    const QHash<QString, QString> english = tables.value(QStringLiteral("en"));
    // The keys of every table, so that one language's stray key is still compared with the others.
    QSet<QString> allKeys;
    for (const QHash<QString, QString>& table : tables)
        allKeys.unite(QSet<QString>(table.keyBegin(), table.keyEnd()));
    // Sets have no fixed order, so keys are sorted to give the same list of faults on each run.
    QStringList sortedKeys(allKeys.begin(), allKeys.end());
    sortedKeys.sort();
    QStringList sortedLookups(lookedUp.begin(), lookedUp.end());
    sortedLookups.sort();

    for (auto table = tables.begin(); table != tables.end(); ++table) {
        const QString& language = table.key();
        // The three checks form one chain, so a key gets at most one of these faults per language.
        // Text made of spaces alone counts as empty.
        for (const QString& key : sortedLookups) {
            if (!table->contains(key))
                faults.append(QStringLiteral("%1: %2 is looked up but missing").arg(language, key));
            else if (table->value(key).trimmed().isEmpty())
                faults.append(QStringLiteral("%1: %2 is empty").arg(language, key));
            else if (table->value(key) == key)
                faults.append(QStringLiteral("%1: %2 reads as its key").arg(language, key));
        }
        // A table is blamed only for keys it holds itself, so a stray key in the Japanese table is
        // not reported for the others.
        for (const QString& key : sortedKeys) {
            if (!table->contains(key))
                continue;
            // localizedFormat asks for "<key>.one" when it counts exactly one.
            const bool used =
                lookedUp.contains(key) || (key.endsWith(QLatin1String(".one")) && lookedUp.contains(key.chopped(4)));
            // "status.words.one" counts as used because chopping four characters leaves
            // "status.words", which is looked up. The singular is optional, so its absence is no
            // fault.
            if (!used)
                faults.append(QStringLiteral("%1: %2 is in the table but no source looks it up").arg(language, key));
        }
    }

    for (const QString& key : sortedKeys) {
        // All languages are read before any are compared, because whether one of them numbers its
        // placeholders is known only after the last one has been seen.
        QHash<QString, Placeholders> found;
        bool anyPositional = false;
        for (auto table = tables.begin(); table != tables.end(); ++table) {
            if (!table->contains(key))
                continue;
            // "%2$@ から %@" yields arguments 1 and 2, the same as a correct text, so comparing
            // arguments would not notice the mixture. The two flags do.
            const Placeholders inText = placeholders(table->value(key));
            if (inText.positional && inText.sequential)
                faults.append(
                    QStringLiteral("%1: %2 mixes numbered and unnumbered placeholders").arg(table.key(), key));
            anyPositional = anyPositional || inText.positional;
            found.insert(table.key(), inText);
        }
        // When English lacks the key there is nothing to compare with and the reference stays
        // empty. The check on numbering below still runs among the languages that have it.
        const QString reference = found.contains(QStringLiteral("en")) ? QStringLiteral("en") : QString();
        for (auto it = found.begin(); it != found.end(); ++it) {
            if (!reference.isEmpty() && it.key() != reference && !(it.value() == found.value(reference)))
                faults.append(QStringLiteral("%1: %2 has placeholders %3 where en has %4")
                                  .arg(it.key(), key, describe(it.value()), describe(found.value(reference))));
            // If one language needs numbers to change the order of words, the rest must have them
            // too. "%@ を %@" has the same arguments as "%1$@ to %2$@" and passes the comparison
            // above, so this check is what reports it.
            if (anyPositional && it.value().sequential)
                faults.append(QStringLiteral("%1: %2 needs numbered placeholders, as another language numbers them")
                                  .arg(it.key(), key));
        }
    }

    for (auto table = tables.begin(); table != tables.end(); ++table) {
        const QString& language = table.key();
        for (const QString& key : sortedKeys) {
            if (!table->contains(key))
                continue;
            const QString text = table->value(key);
            // Equal to the English text and not on the kept list means untranslated. English
            // itself is left out, as it would equal itself at each key.
            if (language != QLatin1String("en") && english.contains(key) && text == english.value(key) &&
                !glossary.kept.contains(text))
                faults.append(QStringLiteral("%1: %2 is still the English text").arg(language, key));
            // This runs for English as well, which has unwanted variants of its own. Each variant
            // found gives a separate fault, so one text can appear several times.
            for (const Glossary::Term& term : glossary.terms) {
                for (const QString& variant : term.avoided.value(language)) {
                    if (containsVariant(text, variant))
                        faults.append(
                            QStringLiteral("%1: %2 writes \u201c%3\u201d for %4; the glossary says \u201c%5\u201d")
                                .arg(language, key, variant, term.name, term.preferred.value(language)));
                }
            }
        }
    }
    return faults;
}

// A table that loads empty still gets its entry, so the first test can name the language
// concerned.
StringTables realTables()
{
    StringTables tables;
    for (const QString& code : languages)
        tables.insert(code, AppLocalization::loadStringTable(code));
    return tables;
}

} // namespace

TEST(StringTables, TheTablesHaveATextForEveryKeyTheSourcesLookUpAndNothingElse)
{
    const QSet<QString> keys = keysLookedUpInSources();
    // A floor and not the exact number. It stops the test early when the sources were not found or
    // the scan broke off, instead of listing nearly all table entries as unused.
    ASSERT_GT(keys.size(), 900);
    const StringTables tables = realTables();
    for (const QString& code : languages)
        ASSERT_FALSE(tables.value(code).isEmpty()) << code.toStdString();
    const Glossary glossary = loadGlossary();
    // Without terms the wording pass would succeed without having checked anything.
    ASSERT_FALSE(glossary.terms.isEmpty());
    const QStringList faults = stringTableFaults(keys, tables, glossary);
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join(u'\n').toStdString();
}

TEST(StringTables, FixedTextsAreConstantsOfTheCodeAndNoTableEntry)
{
    // Texts that read the same in every language: the application's name, the size suffixes of the
    // version list, separators and value formats, the record titles stored on disk, and the messages
    // of the web prototype and the direct visual controller.
    const QStringList fixedTexts{"Lumaroo Markdown",
                                 " 字节",
                                 " bytes",
                                 " バイト",
                                 " · ",
                                 "pt",
                                 "x",
                                 "Detached Visual input recovery",
                                 "ProseMirror 原型尚未就绪。",
                                 "Finish composing text before changing the list.",
                                 "The editor is no longer attached."};
    // The literals are compared as they are written in the sources, so a text spelled there with
    // escapes would not equal the one listed here.
    const QSet<QString> literals = literalsOfSources();
    const StringTables tables = realTables();
    for (const QString& text : fixedTexts) {
        EXPECT_TRUE(literals.contains(text)) << text.toStdString() << " is no constant of the code";
        for (auto table = tables.begin(); table != tables.end(); ++table) {
            // Only an entry whose whole text equals the fixed one is refused. A short text such as
            // "x" may well occur inside longer entries.
            for (auto entry = table->begin(); entry != table->end(); ++entry)
                EXPECT_TRUE(entry.value() != text) << table.key().toStdString() << " " << entry.key().toStdString()
                                                   << " holds the fixed text " << text.toStdString();
        }
    }
}

TEST(StringTables, TheGlossaryNamesEachTermInEveryLanguageAndNeverAvoidsItsOwnWord)
{
    const Glossary glossary = loadGlossary();
    ASSERT_FALSE(glossary.terms.isEmpty());
    for (const Glossary::Term& term : glossary.terms) {
        for (const QString& language : languages) {
            // Every language needs a word of its own here, because the fault message offers it as
            // the replacement for an avoided variant.
            const QString preferred = term.preferred.value(language);
            EXPECT_FALSE(preferred.isEmpty()) << term.name.toStdString() << " " << language.toStdString();
            // Uses the same matching as the check on the tables. If a preferred word contained one
            // of its own variants, each text that follows the glossary would be reported.
            for (const QString& variant : term.avoided.value(language))
                EXPECT_FALSE(containsVariant(preferred, variant))
                    << term.name.toStdString() << " " << language.toStdString() << " avoids its own word";
        }
    }
}

TEST(StringTables, TheKeyReaderTakesLiteralsOfCodeOnly)
{
    // The sample puts the hard cases side by side: keys inside both kinds of comment, a character
    // literal, a prefixed string, a raw string with a delimiter, an escaped quote and a digit
    // separator. If the separator in 1'000 opened a character literal, the rest of the line would
    // be swallowed and "help.goToLine" would be lost.
    const QStringList literals = stringLiterals(QStringLiteral(
        "// localizedString(\"status.inComment\")\n"
        "/* \"status.inBlock\" */ f(QStringLiteral(\"status.ready\"), 'x', u\"sidebar.recent\");\n"
        "auto css = uR\"__(a { content: \"status.inRaw\" })__\"; g(\"a\\\"b\", 1'000, \"help.goToLine\");"));
    EXPECT_EQ(literals, (QStringList{"status.ready", "sidebar.recent", "a { content: \"status.inRaw\" }", "a\\\"b",
                                     "help.goToLine"}));
    EXPECT_TRUE(isKeyLiteral(QStringLiteral("status.ready")));
    // Three different reasons for a refusal: the first is on the list of other names, the second
    // begins with a capital letter, and the third has nothing behind its dot.
    EXPECT_FALSE(isKeyLiteral(QStringLiteral("publishing.selectedTheme")));
    EXPECT_FALSE(isKeyLiteral(QStringLiteral("LumarooMarkdown2.MainWindowFrame")));
    EXPECT_FALSE(isKeyLiteral(QStringLiteral("status.")));

    // The names passed over as no keys are still names the sources use, and no table holds them.
    const QSet<QString> sourceLiterals = literalsOfSources();
    const QHash<QString, QString> english = AppLocalization::loadStringTable(QStringLiteral("en"));
    for (const QString& name : namesThatAreNoKeys) {
        // Keeps the list of exceptions current. A name that has left the sources must leave the
        // list too, and one that has become a real key must not stay hidden by it.
        EXPECT_TRUE(sourceLiterals.contains(name)) << name.toStdString() << " is used nowhere any more";
        EXPECT_FALSE(english.contains(name)) << name.toStdString() << " is a key after all";
    }
}

namespace {

struct FaultCase {
    const char* name;
    // Changes a sound fixture so that it holds exactly one fault.
    std::function<void(QSet<QString>&, StringTables&, QJsonObject&)> spoil;
    // One complete line as stringTableFaults writes it, with language, key and details.
    const char* expected;
};

} // namespace

TEST(StringTables, EachFaultIsNamedWithItsLanguageAndKey)
{
    // "status.words.one" is deliberately not among the keys, as the tables may hold it on the
    // strength of "status.words" alone.
    const QSet<QString> soundKeys{"status.words", "command.export", "status.movedFile", "status.zoom"};
    // The smallest tables that give each check something to work on: a count with its singular, a
    // glossary term, numbered arguments that Japanese and English phrase differently, and a number
    // with a percent sign.
    const StringTables soundTables{{"en",
                                    {{"status.words", "%ld words"},
                                     {"status.words.one", "%ld word"},
                                     {"command.export", "Export PDF"},
                                     {"status.movedFile", "Moved %1$@ to %2$@"},
                                     {"status.zoom", "%.1f%%"}}},
                                   {"zh-Hans",
                                    {{"status.words", "%ld 字"},
                                     {"status.words.one", "%ld 字"},
                                     {"command.export", "导出 PDF"},
                                     {"status.movedFile", "已将 %1$@ 移到 %2$@"},
                                     {"status.zoom", "%.1f%%"}}},
                                   {"ja",
                                    {{"status.words", "%ld 語"},
                                     {"status.words.one", "%ld 語"},
                                     {"command.export", "PDF の書き出し"},
                                     {"status.movedFile", "%1$@ を %2$@ に移動しました"},
                                     {"status.zoom", "%.1f%%"}}}};
    // "%.1f%%" reads the same in all three languages and would count as untranslated if it were
    // not kept.
    const QJsonObject soundGlossary = QJsonDocument::fromJson(R"({
        "kept": ["%.1f%%"],
        "terms": [{"term": "export", "en": "export", "zh-Hans": "导出", "ja": "書き出し",
                   "avoid": {"en": ["save out"], "zh-Hans": ["输出"], "ja": ["エクスポート"]}}]})")
                                          .object();
    // The starting point must have no faults at all, otherwise an expected line below could be
    // there without the change that is meant to cause it.
    ASSERT_TRUE(stringTableFaults(soundKeys, soundTables, Glossary::fromJson(soundGlossary)).isEmpty())
        << stringTableFaults(soundKeys, soundTables, Glossary::fromJson(soundGlossary)).join(u'\n').toStdString();

    // Each entry spoils one thing in the keys, the tables or the glossary, and together they reach
    // each kind of message that stringTableFaults can write.
    const FaultCase cases[] = {
        {"missing", [](auto& keys, auto&, auto&) { keys.insert("status.ready"); },
         "ja: status.ready is looked up but missing"},
        {"empty", [](auto&, auto& tables, auto&) { tables["zh-Hans"]["command.export"] = " "; },
         "zh-Hans: command.export is empty"},
        {"key as text", [](auto&, auto& tables, auto&) { tables["en"]["command.export"] = "command.export"; },
         "en: command.export reads as its key"},
        {"unused", [](auto& keys, auto&, auto&) { keys.remove("status.zoom"); },
         "ja: status.zoom is in the table but no source looks it up"},
        {"singular without its key", [](auto& keys, auto&, auto&) { keys.remove("status.words"); },
         "en: status.words.one is in the table but no source looks it up"},
        {"conversion", [](auto&, auto& tables, auto&) { tables["ja"]["status.words"] = "%@ 語"; },
         "ja: status.words has placeholders 1:@ where en has 1:ld"},
        {"argument count", [](auto&, auto& tables, auto&) { tables["zh-Hans"]["status.movedFile"] = "已移动 %1$@"; },
         "zh-Hans: status.movedFile has placeholders 1:@ where en has 1:@ 2:@"},
        {"precision", [](auto&, auto& tables, auto&) { tables["ja"]["status.zoom"] = "%.2f%%"; },
         "ja: status.zoom has placeholders 1:.2f %%x1 where en has 1:.1f %%x1"},
        {"assistant placeholder dropped",
         [](auto&, auto& tables, auto&) {
             // All three texts are replaced, so that the languages agree on the assistant's
             // numbered form and the missing %2 in Japanese is the only difference in
             // placeholders.
             tables["en"]["status.zoom"] = "%1 of %2";
             tables["zh-Hans"]["status.zoom"] = "第 %1 个，共 %2 个";
             tables["ja"]["status.zoom"] = "%1 件";
         },
         "ja: status.zoom has placeholders 1:numbered where en has 1:numbered 2:numbered"},
        {"percent sign", [](auto&, auto& tables, auto&) { tables["ja"]["status.zoom"] = "%.1f"; },
         "ja: status.zoom has placeholders 1:.1f where en has 1:.1f %%x1"},
        {"order without numbers",
         [](auto&, auto& tables, auto&) { tables["ja"]["status.movedFile"] = "%@ を %@ に移動しました"; },
         "ja: status.movedFile needs numbered placeholders, as another language numbers them"},
        {"numbers mixed",
         [](auto&, auto& tables, auto&) { tables["ja"]["status.movedFile"] = "%2$@ から %@ に移動しました"; },
         "ja: status.movedFile mixes numbered and unnumbered placeholders"},
        {"left in English", [](auto&, auto& tables, auto&) { tables["ja"]["command.export"] = "Export PDF"; },
         "ja: command.export is still the English text"},
        {"kept text no longer kept", [](auto&, auto&, auto& glossary) { glossary.remove("kept"); },
         "zh-Hans: status.zoom is still the English text"},
        {"avoided variant", [](auto&, auto& tables, auto&) { tables["ja"]["command.export"] = "PDF をエクスポート"; },
         "ja: command.export writes \u201cエクスポート\u201d for export; the glossary says \u201c書き出し\u201d"},
        {"avoided English variant", [](auto&, auto& tables, auto&) { tables["en"]["command.export"] = "Save Out PDF"; },
         "en: command.export writes \u201csave out\u201d for export; the glossary says \u201cexport\u201d"},
    };
    for (const FaultCase& faultCase : cases) {
        // Every case changes its own copies, so the cases do not depend on each other or on their
        // order.
        QSet<QString> keys = soundKeys;
        StringTables tables = soundTables;
        QJsonObject glossary = soundGlossary;
        faultCase.spoil(keys, tables, glossary);
        const QStringList faults = stringTableFaults(keys, tables, Glossary::fromJson(glossary));
        // Looks for the expected line among the faults instead of comparing the whole list,
        // because one change can cause several. A new key without texts, for example, is missing
        // from all three tables. The expected text is read as UTF-8 since it can hold Japanese
        // words and curly quotes.
        EXPECT_TRUE(faults.contains(QString::fromUtf8(faultCase.expected)))
            << faultCase.name << ": " << faults.join(u'\n').toStdString();
    }
}

} // namespace lumaroo
