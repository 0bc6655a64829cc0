#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <functional>

namespace lumaroo {

// The assistant's localised text of a key (the key itself when the table has none), looked up afresh on every call.
QString aiLocalized(const QString& key);

// The localised format of a key with its "%1", "%2", … filled in one pass, so that an argument that itself holds
// "%2" stays as it is.
QString aiLocalizedFormat(const QString& key, const QStringList& arguments);

Q_DECLARE_LOGGING_CATEGORY(lcLumarooAI)

// Whether diagnostic lines are wanted; read at the moment of each line.
using AIDiagnosticsSwitch = std::function<bool()>;

// Writes "[LumarooAI] " and the line to the assistant's logging category while the switch says so.
void writeAIDiagnostic(const AIDiagnosticsSwitch& enabled, const QString& line);

} // namespace lumaroo
