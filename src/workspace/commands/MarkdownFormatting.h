#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "workspace/commands/MarkdownSnippetInsertion.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace lumaroo::MarkdownFormatting {

// The line patterns of the formatting commands, each matched against one line at a time.
inline const QString quoteLeadPattern = QStringLiteral("^((?:>\\s*)+)");
inline const QString headingStripPattern = QStringLiteral("^\\s{0,3}#{1,6}\\s*");
inline const QString quoteMarkerPattern = QStringLiteral("^\\s{0,3}>\\s?");
inline const QString taskDetectPattern = QStringLiteral("^\\s*[-*+]\\s+\\[[ xX]\\]\\s*");
// Shared by the task, bullet and numbered commands, so that one list marker replaces another.
inline const QString listStripPattern = QStringLiteral("^\\s*(?:[-*+]\\s+\\[[ xX]\\]\\s*|[-*+]\\s+|\\d+\\.\\s+)");
inline const QString bulletDetectPattern = QStringLiteral("^\\s*[-*+]\\s+");
inline const QString numberedDetectPattern = QStringLiteral("^\\s*\\d+\\.\\s+");
// Exactly `level` number signs after at most three blanks, then white space.
QString headingDetectPattern(int level);

// The whole lines the selection touches, without the last line's terminator. A selection that ends just after a
// line break does not take in the next line; a caret after a final "\n" stands on the empty last line.
DocumentTextRange lineRangeForSelection(QStringView text, DocumentTextRange selection);

// The run of units around the caret that are neither white space nor surrogates, or none when it is empty.
std::optional<DocumentTextRange> wordRangeAroundLocation(QStringView text, qint64 caret);

// Headings of the level, or plain lines when every non-empty line already is one; "#…# " for an empty text.
MarkdownSnippetInsertion headingLine(int level, const QString& text);
// One level of "> " added to every non-empty line, or taken off when all of them are quoted.
MarkdownSnippetInsertion toggleQuoteLines(const QString& text);
// The text between two fence lines of three backticks; an empty fence puts the caret on its middle line.
MarkdownSnippetInsertion wrapInCodeFence(const QString& text);
MarkdownSnippetInsertion toggleTaskList(const QString& text);

// Removes the marker `detect` finds when every non-empty line has one; otherwise gives every non-empty line the
// prefix in place of whatever `strip` finds. Quote-aware lines keep their leading quote markers. Selects the whole
// result.
MarkdownSnippetInsertion toggleLinePrefix(const QString& text, const QString& detect, const QString& strip,
                                          bool quoteAware, const QString& prefix);
// The same, numbering the non-empty lines "1. ", "2. ", … when adding.
MarkdownSnippetInsertion toggleNumberedList(const QString& text, const QString& detect, const QString& strip,
                                            bool quoteAware);

// The title text of an ATX heading line, or the trimmed line when it is none.
QString headingLevelOfLine(QStringView line);

} // namespace lumaroo::MarkdownFormatting
