#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace lumaroo::MarkdownRenderer {

// The literal blocks of the body: fenced and indented code, Mermaid diagrams and display math. Their text is never
// read as Markdown, only escaped and wrapped for the page scripts.

// A code element (or the pre.mermaid form for the language "mermaid"); the language class only when there is one.
QString renderCodeBlock(const QString& language, const QStringList& lines, int startLine);

// The language of an opening fence line (trimmed): the first word after the fence run, lower-cased, or the empty
// string when it is missing or holds a character outside the allowed set.
QString fenceLanguage(QStringView trimmedFenceLine);

// Whether any character is other than an ASCII letter or digit, "#", "+", "-" or ".".
bool hasDisallowedLanguageCharacter(QStringView language);

QString renderMathBlock(const QString& text, int startLine);

// The formula of a one-line display "$$…$$" (trimmed line longer than four characters), or none.
std::optional<QString> singleLineMathContent(QStringView trimmedLine);

} // namespace lumaroo::MarkdownRenderer
