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
#include <QRegularExpression>
#include <QSet>

namespace lumaroo {
namespace {

struct PendingStrings {
    QHash<QString, QStringList> texts; // key → en, zh-Hans, ja
    QStringList malformed;
};

PendingStrings readPendingStrings()
{
    PendingStrings strings;
    QFile file(QStringLiteral(LUMAROO_PENDING_STRINGS));
    if (!file.open(QIODevice::ReadOnly))
        return strings;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines.mid(1)) {
        const QStringList columns = line.split(QLatin1Char('\t'));
        if (columns.size() != 4 || strings.texts.contains(columns[0]))
            strings.malformed.append(line);
        else
            strings.texts.insert(columns[0], columns.mid(1));
    }
    return strings;
}

TEST(AILocalizedText, FormatsFillEachPlaceholderOnce)
{
    installLocalizedStringTable({{"ai.error.httpWithMessage", "HTTP %1: %2 (%1)"}});
    EXPECT_EQ(aiLocalizedFormat("ai.error.httpWithMessage", {"500", "uses %1 and %2"}),
              "HTTP 500: uses %1 and %2 (500)");
    EXPECT_EQ(aiLocalizedFormat("ai.unknown %1", {"x"}), "ai.unknown x");
    installLocalizedStringTable({});
}

// Every key the assistant shows has its texts in all three languages, with the same placeholders.
TEST(AILocalizedText, EveryShownKeyHasItsThreeTexts)
{
    const PendingStrings strings = readPendingStrings();
    ASSERT_FALSE(strings.texts.isEmpty());
    EXPECT_TRUE(strings.malformed.isEmpty()) << strings.malformed.join('\n').toStdString();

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
    shown << localMarkdownFindings("") << localMarkdownFindings(" ")
          << localMarkdownFindings("[a]() ![](b)\n# h\n# h\n```\n" + QString(501, 'x'));
    for (const auto validation :
         {AISourceValidation::unavailable, AISourceValidation::differentDocument, AISourceValidation::documentChanged,
          AISourceValidation::inputInProgress, AISourceValidation::invalidRange})
        shown << localizationKey(validation);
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
        ASSERT_TRUE(strings.texts.contains(key)) << key.toStdString();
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
