#pragma once

#include "platform/regex/RegularExpression.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace lumaroo::VisualProjection {

// The projection's fixed expressions, each compiled once through the renderer's process-wide cache.
namespace Patterns {
inline const QString footnoteDefinition = QStringLiteral(R"(^\[\^[^\]]+\]:)");
inline const QString markerThenTab = QStringLiteral("^(?:[-+*]|[0-9]{1,9}[.)])\\t");
inline const QString blockStart =
    QStringLiteral(R"(^(?:#{1,6}(?:[ \t]|$)|[-+*](?:[ \t]|$)|[0-9]{1,9}[.)](?:[ \t]|$)))");
inline const QString headingPrefix = QStringLiteral("^#{1,6} ");
inline const QString alert = QStringLiteral(R"((?i)^\[!(NOTE|TIP|IMPORTANT|WARNING|CAUTION)\]\s*(.*)$)");
inline const QString quoteListLike = QStringLiteral(R"(^[ ]{0,3}(?:[-+*]|[0-9]{1,9}[.)])(?:[ \t]|$))");
inline const QString linkReferenceDefinition = QStringLiteral(R"(^\[[^\]]+\]:)");
inline const QString listMarkerAndSpaces = QStringLiteral(R"(^(?:[-+*]|[0-9]{1,9}[.)]) {1,4}(?! ))");
inline const QString footnoteDefinitionLabel = QStringLiteral(R"(^\[\^([^\]]+)\]:)");
inline const QString image = QStringLiteral(R"re(!\[([^\]]*)\]\((<[^&<>"]+>|(?:[^()]|\([^()]*\))+)\))re");
inline const QString inlineMath = QStringLiteral(R"((?<!\\)\$([^$\n]+?)(?<!\\)\$)");
inline const QString footnoteReference = QStringLiteral(R"(\[\^([^\]]+)\])");
inline const QString strikethrough = QStringLiteral("~~([^~]+)~~");
inline const QString strong = QStringLiteral(R"(\*\*((?:(?!\*\*).)+)\*\*)");
inline const QString emphasis = QStringLiteral(R"((?<!\*)\*([^*]+)\*(?!\*))");
inline const QString citation = QStringLiteral(u"^[0-9０-９][0-9０-９\\s,;，；:\\-–—‑]*$");
inline const QString characterReference =
    QStringLiteral(R"(&(?:#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]*);)");

QStringList all();
} // namespace Patterns

// The compiled expression from the shared cache, or none when the pattern does not compile.
std::optional<RegularExpression> cachedExpression(const QString& pattern);

// Whether the pattern matches somewhere in the text; none when the pattern cannot be compiled.
std::optional<bool> patternMatches(const QString& pattern, QStringView text);

} // namespace lumaroo::VisualProjection
