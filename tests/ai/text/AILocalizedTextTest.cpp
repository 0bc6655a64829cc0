/*
 * Checks that texts shown by the assistant exist in each bundled language and that placeholders
 * are filled correctly. With no string table installed, a lookup gives back its key, so the second
 * test can collect keys by asking the real objects for their titles and messages. It then looks
 * these keys up in the JSON tables read from disk. The installed table is shared by the whole
 * process, so a test that sets one must clear it again.
 */
#include "ai/text/AILocalizedText.h"

#include "ai/catalogue/AIModelCatalogClient.h"
#include "ai/checks/LocalMarkdownChecks.h"
#include "ai/controller/AIController.h"
#include "ai/engines/AIEngineError.h"
#include "ai/prompts/AITextAction.h"
#include "ai/providers/AICloudProvider.h"
#include "platform/localization/Localization.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace lumaroo {
namespace {

// Texts of one key stand in reading order, but a language without the key leaves no gap; its list
// is just shorter.
struct StringTables {
    QHash<QString, QStringList> texts; // key → en, zh-Hans, ja
    QStringList unreadable;
};

// The application's string tables as they are bundled: one JSON object of key and text per language.
StringTables readStringTables()
{
    StringTables tables;
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh-Hans"), QStringLiteral("ja")}) {
        QFile file(QStringLiteral(LUMAROO_STRING_TABLES_DIR "/") + language + QStringLiteral(".json"));
        // A missing file, broken JSON and an empty table all end as an empty object, and so in the
        // unreadable list.
        const QJsonObject table =
            file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
        if (table.isEmpty())
            tables.unreadable.append(language);
        for (auto it = table.begin(); it != table.end(); ++it)
            tables.texts[it.key()].append(it.value().toString());
    }
    return tables;
}

TEST(AILocalizedText, FormatsFillEachPlaceholderOnce)
{
    // The format uses %1 twice and out of step with %2, so both repeats and order are covered.
    installLocalizedStringTable({{"ai.error.httpWithMessage", "HTTP %1: %2 (%1)"}});
    // Arguments go in as they are: the %1 and %2 inside the second one are not filled again, as
    // they would be if each argument were replaced in turn over the whole result.
    EXPECT_EQ(aiLocalizedFormat("ai.error.httpWithMessage", {"500", "uses %1 and %2"}),
              "HTTP 500: uses %1 and %2 (500)");
    // An unknown key serves as its own format.
    EXPECT_EQ(aiLocalizedFormat("ai.unknown %1", {"x"}), "ai.unknown x");
    // Clears the table for the next test, which needs lookups to return bare keys.
    installLocalizedStringTable({});
}

// Every key the assistant shows has its texts in all three languages, with the same placeholders.
TEST(AILocalizedText, EveryShownKeyHasItsThreeTexts)
{
    const StringTables strings = readStringTables();
    ASSERT_TRUE(strings.unreadable.isEmpty()) << strings.unreadable.join(' ').toStdString();

    // Without a string table, every lookup shows its key.
    QStringList shown;
    for (const AITextAction& action : AITextAction::allActions())
        shown << action.title();
    for (const auto choice : {AIEngineChoice::automatic, AIEngineChoice::onDevice, AIEngineChoice::cloud})
        shown << title(choice);
    for (const auto provider : allAICloudProviders()) {
        if (displayName(provider).startsWith("ai.")) // brand names are shown as they are
            shown << displayName(provider);
    }
    using Kind = AIEngineError::Kind;
    // The statuses are listed one by one because the text may depend on them, and 500 comes with
    // and without a server message. A bare key has no placeholders, so filling in arguments leaves
    // it unchanged.
    for (const AIEngineError& error :
         {AIEngineError{Kind::http, 401}, AIEngineError{Kind::http, 403}, AIEngineError{Kind::http, 429},
          AIEngineError{Kind::http, 500}, AIEngineError{Kind::http, 500, QString("m")},
          AIEngineError{Kind::notConfigured}, AIEngineError{Kind::invalidBaseURL}, AIEngineError{Kind::insecureBaseURL},
          AIEngineError{Kind::emptyResponse}})
        shown << error.description();
    for (const auto kind : {AIStreamFailure::Kind::timedOut, AIStreamFailure::Kind::responseTooLarge})
        shown << AIStreamFailure{kind, {}, {}, {}}.localizedDescription();
    for (const auto kind : {AIModelCatalogError::Kind::invalidResponse, AIModelCatalogError::Kind::noCompatibleModels})
        shown << AIModelCatalogError{kind, 0}.description();
    // Empty and blank input are tried apart. The third text combines an empty link target, an
    // image without alt text, a repeated heading, an unclosed fence and a line of 501 characters,
    // so one call can report several findings.
    shown << localMarkdownFindings("") << localMarkdownFindings(" ")
          << localMarkdownFindings("[a]() ![](b)\n# h\n# h\n```\n" + QString(501, 'x'));
    for (const auto validation :
         {AISourceValidation::unavailable, AISourceValidation::differentDocument, AISourceValidation::documentChanged,
          AISourceValidation::inputInProgress, AISourceValidation::invalidRange})
        shown << localizationKey(validation);
    // These keys are written out instead of being drawn from an object, so a new one of this kind
    // is checked only once it is added here.
    shown << QStringList{"ai.engine.cloud",
                         "ai.engine.onDevice",
                         "ai.consent.configurationChanged",
                         "ai.result.stopped",
                         "ai.result.failed",
                         "ai.error.modelMissing",
                         "ai.error.apiKeyMissing",
                         "ai.error.keychainSaveFailed",
                         "ai.settings.keySavedForProvider",
                         "ai.settings.keyMissingForProvider",
                         "ai.settings.currentModelRetired",
                         "ai.settings.currentModelNotInCatalog",
                         "ai.settings.modelRefreshUnsupported"};

    const QRegularExpression placeholder(QStringLiteral("%\\d"));
    for (const QString& key : shown) {
        // The size is 0 for an unknown key and 2 when one language lacks it. The assertion ends
        // the test at the first such key.
        ASSERT_EQ(strings.texts.value(key).size(), 3) << key.toStdString();
        // The first text, English, sets the expected placeholders. They are compared as sets, so a
        // translation may reorder or repeat them: "HTTP %1: %2 (%1)" gives %1 and %2.
        std::optional<QSet<QString>> expected;
        for (const QString& text : strings.texts.value(key)) {
            EXPECT_FALSE(text.isEmpty()) << key.toStdString();
            QSet<QString> found;
            for (const auto& match : placeholder.globalMatch(text))
                found.insert(match.captured());
            if (!expected)
                expected = found;
            EXPECT_EQ(found, *expected) << key.toStdString();
        }
    }
}

} // namespace
} // namespace lumaroo
