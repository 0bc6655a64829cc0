#pragma once

#include "markdown/render/MarkdownRenderContext.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace lumaroo::MarkdownRenderer {

struct FootnoteCollection {
    QHash<QString, FootnoteDefinition> definitions; // by normalised label
    QSet<int> skippedSourceLines;                   // 1-based numbers of definition and continuation lines
};

// Finds the definition lines "[^label]: text" outside fenced code, display math and indented code, with their
// continuation lines (indented by four spaces or a tab). The first definition of a label wins.
FootnoteCollection collectFootnoteDefinitions(const QStringList& lines);

// A label trimmed of white space and line breaks and lower-cased: how references find their definitions.
QString normalizedFootnoteLabel(QStringView label);

// The HTML that replaces a reference "[^label]" found in the inline renderer's escaped text (`label` and
// `sourceText` as they stand there): a numbered superscript link for a defined footnote, recorded in the context on
// its first reference; the source text otherwise.
QString footnoteReferenceHTML(const QString& label, const QString& sourceText, RenderContext& context);

// The id fragment of "fn-" and "fnref-" ids: every character that is neither a letter nor a number becomes "-",
// "-" is trimmed from both ends, and an empty result is "note".
QString footnoteAnchorID(QStringView normalizedLabel);

// The body followed by the section of the referenced footnotes in reference order, or the body unchanged when no
// defined footnote was referenced.
// The body is taken by value and grown in place, so that a whole document's HTML is not copied again.
QString appendFootnoteSection(QString body, const RenderContext& context);

// One footnote's list item; references inside its text stay as written.
QString footnoteItemHTML(const QString& label, const QString& text);

} // namespace lumaroo::MarkdownRenderer
