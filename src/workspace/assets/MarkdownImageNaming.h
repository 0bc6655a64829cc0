#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace lumaroo {

// Naming rules for the image files that documents reference.
namespace MarkdownImageNaming {

// The most file-system units a file name may take.
inline constexpr int maximumNameLength = 255;

// A name's length as the file system counts it: one unit per ASCII scalar or scalar in U+2000–U+2FFF,
// otherwise the UTF-16 length of the scalar's canonical decomposition (at least 1, or 2 outside the BMP).
int fileSystemNameLength(QStringView text);

// `base` + `suffix` + "." + `extension` (no "." for an empty extension). Only the base is shortened,
// by whole characters from its end, so that a "-2" suffix or the extension is never cut off; its first
// character always stays.
QString composeFileName(const QString& base, const QString& suffix, const QString& extension);

// The characters a relative image path keeps unencoded when it is written into Markdown.
const QByteArray& pathAllowedCharacters();
// The path with every other character percent-encoded as UTF-8.
QString addingPathPercentEncoding(const QString& path);

// For every image or link of the text whose destination may be a relative local path, the candidate
// paths in order: percent-decoded before raw, without absolute paths, web and data addresses.
QList<QStringList> localPathCandidates(const QString& markdown);

} // namespace MarkdownImageNaming

} // namespace lumaroo
