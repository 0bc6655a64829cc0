#pragma once

#include "platform/regex/RegularExpression.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace lumaroo {

// Naming rules for the image files that documents reference, and for the alt texts of the references the
// system writes. Pure functions: they may run on any thread.
namespace MarkdownImageNaming {

// The most bytes a file name may take.
inline constexpr int maximumNameLength = 255;

// A name's length as the file system counts it: the UTF-8 bytes of the name exactly as it is written, for
// the file system neither composes nor decomposes it.
int fileSystemNameLength(QStringView text);

// A safe file name for a proposed one: cleaned by `sanitizedNameParts`, given "image" for an empty base and
// the type extension (else "png") when the name has none, and shortened to fit.
QString fileName(const QString& proposedName, const std::optional<QString>& typeExtension = std::nullopt);

// `base` + `suffix` + "." + `extension` (no "." for an empty extension), at most `maximumNameLength`
// bytes for a short numbering suffix. Only the base is shortened, by whole characters (graphemes) from
// its end, so that a "-2" suffix or the extension is never cut off; a base whose first character alone
// does not fit becomes "image", and an extension that leaves no room for that becomes "png".
QString composeFileName(const QString& base, const QString& suffix, const QString& extension);

// A proposed name as (base, extension): composed, its mojibake repaired (at most two layers), stripped
// scalars removed, trimmed, and leading dots and spaces dropped from the base. Either may be empty.
std::pair<QString, QString> sanitizedNameParts(const QString& proposedName);

// The cleaned preferred text, else the cleaned fallback, else "image".
QString altText(const QString& preferred, const QString& fallback);
// A label safe inside "![…]": Markdown punctuation and line breaks become spaces, runs of whitespace one space,
// "&" the full-width ampersand, stripped scalars vanish. May be empty.
QString cleanAltText(const QString& text);

// The text decoded again as UTF-8 when it reads like UTF-8 shown as Windows-1252 or Latin-1; nothing
// when it is not taken for such a garbling.
std::optional<QString> repairedMojibake(const QString& text);

// Bidirectional marks and overrides, separators, the byte-order mark, replacement characters and
// control characters: scalars that file names and alt texts never keep.
bool isStrippedScalar(char32_t scalar);
bool containsStrippedScalars(QStringView text);
QString removingStrippedScalars(QStringView text);

// The characters a relative image path keeps unencoded when it is written into Markdown.
const QByteArray& pathAllowedCharacters();
// The path with every other character percent-encoded as UTF-8.
QString addingPathPercentEncoding(const QString& path);

// An image or a link and its destination (group 1), in angle brackets or with one level of balanced
// parentheses. Kept for callers that need the expression; `linkMatches` finds the same matches in linear time.
const RegularExpression& linkPattern();

struct LinkMatch {
    RegularExpressionRange whole;
    RegularExpressionRange destination;
    bool operator==(const LinkMatch&) const = default;
};
// Every match of `linkPattern` in order, without backtracking.
QList<LinkMatch> linkMatches(QStringView markdown);

// For every image or link of the text whose destination may be a relative local path, the candidate
// paths in order: percent-decoded before raw, without absolute paths, web and data addresses.
QList<QStringList> localPathCandidates(const QString& markdown);

} // namespace MarkdownImageNaming

} // namespace lumaroo
