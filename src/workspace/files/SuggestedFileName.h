#pragma once

#include <QString>

namespace lumaroo {

// The longest file name, in UTF-8 bytes, that Linux file systems accept.
inline constexpr int maximumFileNameBytes = 255;

// The file name a save panel proposes for a document without a file: its first level-1 heading
// outside front matter and fenced or indented code, with the characters that file systems or shells
// treat specially replaced by "-", followed by ".md"; `defaultStem` when there is no usable heading.
// A long heading is cut at a character boundary so that the name stays within 255 UTF-8 bytes.
QString suggestedFileName(const QString& text, const QString& defaultStem);

} // namespace lumaroo
