#pragma once

#include <QHash>
#include <QString>

namespace lumaroo {

// The text of a localisation key in the application language's string table, or the key itself when the table has
// no text for it (so a missing translation shows the key). Safe on any thread: renderers call it off the main thread.
QString localizedString(const QString& key);

// Replaces the string table that localizedString reads. The application's localisation installs the table of the
// chosen language at start and on every change of language; until then every key stands for itself.
void installLocalizedStringTable(QHash<QString, QString> table);

} // namespace lumaroo
