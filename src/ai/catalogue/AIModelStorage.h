#pragma once

#include "ai/providers/AICloudProvider.h"
#include "ai/settings/AIUserDefaults.h"

#include <QString>

namespace lumaroo {

// Where the chosen model and the fetched model list of a provider at an endpoint are stored.
QString modelStorageKey(AICloudProvider provider, const QString& baseURL);
QString modelCatalogStorageKey(AICloudProvider provider, const QString& baseURL);

// The chosen model: the stored one, else the recommended one (stored for next time); moves the single model of
// older custom endpoints to its endpoint's key.
QString loadModel(AIUserDefaults& defaults, AICloudProvider provider, const QString& baseURL);

// Once per installation: a model that an older version copied into every provider, and that belongs to another
// provider, is replaced by the provider's recommended model.
void migrateModelStorage(AIUserDefaults& defaults, AICloudProvider currentProvider);

} // namespace lumaroo
