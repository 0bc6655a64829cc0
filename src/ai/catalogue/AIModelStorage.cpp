/*
 * Maps a provider and endpoint to the settings keys of its chosen model and its model list, and
 * reads or repairs what is stored there. A custom endpoint gets a model key made from its
 * normalised URL; the other providers have one model key each. migrateModelStorage has to run
 * before the first loadModel: loadModel fills an empty slot with the recommended model, and the
 * migration would then no longer put the old single model there.
 */
#include "ai/catalogue/AIModelStorage.h"

namespace lumaroo {

namespace {

QString base64OfUTF8(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString providerModelKey(AICloudProvider provider)
{
    return QStringLiteral("ai.model.") + rawValue(provider);
}

QString trimmedString(const AIUserDefaults& defaults, const QString& key)
{
    return defaults.string(key).value_or(QString()).trimmed();
}

} // namespace

QString modelStorageKey(AICloudProvider provider, const QString& baseURL)
{
    if (provider == AICloudProvider::custom) {
        if (const auto normalized = normalizedAIBaseURL(baseURL))
            return QStringLiteral("ai.model.custom.") + base64OfUTF8(*normalized);
    }
    return providerModelKey(provider);
}

QString modelCatalogStorageKey(AICloudProvider provider, const QString& baseURL)
{
    // A URL that cannot be normalised still gets its own list, keyed by its raw text, whereas
    // modelStorageKey falls back to the shared custom key.
    const QString endpoint = normalizedAIBaseURL(baseURL).value_or(baseURL);
    return QStringLiteral("ai.modelCatalog.models.") + rawValue(provider) + QLatin1Char('.') + base64OfUTF8(endpoint);
}

QString loadModel(AIUserDefaults& defaults, AICloudProvider provider, const QString& baseURL)
{
    const QString key = modelStorageKey(provider, baseURL);
    const QString legacyCustomKey = providerModelKey(AICloudProvider::custom);
    // If the URL cannot be normalised, key is the shared custom key itself, and moving it onto
    // itself would end with remove() erasing the model. The first endpoint loaded takes the old
    // value; later ones find none.
    if (provider == AICloudProvider::custom && key != legacyCustomKey && !defaults.contains(key)) {
        const QString legacy = trimmedString(defaults, legacyCustomKey);
        if (!legacy.isEmpty()) {
            defaults.setString(key, legacy);
            defaults.remove(legacyCustomKey);
        }
    }
    const QString stored = trimmedString(defaults, key);
    if (!stored.isEmpty())
        return stored;
    const QString recommended = recommendedModel(provider);
    if (!recommended.isEmpty())
        defaults.setString(key, recommended);
    return recommended;
}

void migrateModelStorage(AIUserDefaults& defaults, AICloudProvider currentProvider)
{
    if (defaults.integer(QStringLiteral("ai.modelStorageMigrationVersion")).value_or(0) > 0)
        return;
    const QString legacy = trimmedString(defaults, QStringLiteral("ai.model"));
    if (trimmedString(defaults, providerModelKey(currentProvider)).isEmpty() && !legacy.isEmpty())
        defaults.setString(providerModelKey(currentProvider), legacy);

    // Lower-cased copies taken before any replacement, so rewriting one provider's model does not
    // hide that another held the same one.
    QHash<AICloudProvider, QString> collected;
    for (const AICloudProvider provider : allAICloudProviders()) {
        const QString value = trimmedString(defaults, providerModelKey(provider)).toLower();
        if (!value.isEmpty())
            collected.insert(provider, value);
    }
    const QList<AICloudProvider> checked = {
        AICloudProvider::openai, AICloudProvider::anthropic, AICloudProvider::googleGemini, AICloudProvider::mistral,
        AICloudProvider::xai,    AICloudProvider::deepseek,  AICloudProvider::kimiGlobal,   AICloudProvider::kimi};
    for (const AICloudProvider provider : checked) {
        if (!collected.contains(provider))
            continue;
        const QString value = collected.value(provider);
        const auto family = modelFamily(value);
        const AICloudProvider expected = provider == AICloudProvider::kimiGlobal ? AICloudProvider::kimi : provider;
        if (!family || *family == expected)
            continue;
        // A model of another family is replaced only if it looks copied: held by another provider
        // too, or equal to the old single model. Otherwise it counts as the user's choice and
        // stays.
        bool sharedWithAnother = false;
        for (auto other = collected.cbegin(); other != collected.cend(); ++other)
            sharedWithAnother = sharedWithAnother || (other.key() != provider && other.value() == value);
        if (sharedWithAnother || value == legacy.toLower())
            defaults.setString(providerModelKey(provider), recommendedModel(provider));
    }
    defaults.remove(QStringLiteral("ai.model"));
    defaults.setInteger(QStringLiteral("ai.modelStorageMigrationVersion"), 1);
}

} // namespace lumaroo
