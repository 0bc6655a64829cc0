#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumaroo::MarkdownRenderer {

// One heading line of the document, the target of the table of contents.
struct HeadingAnchor {
    int sourceLine = 0; // 1-based
    int level = 0;      // 1 to 6
    QString text;       // as written after the marks
    QString id;         // "heading-" followed by the line number

    bool operator==(const HeadingAnchor&) const = default;
};

// A footnote definition line "[^label]: text" with its continuation lines.
struct FootnoteDefinition {
    QString label; // as written between "[^" and "]"
    int sourceLine = 0;
    QString text;

    bool operator==(const FootnoteDefinition&) const = default;
};

// The state of one body rendering, shared by its block and inline renderers. Made per call and never shared between
// calls or threads: the inline renderer records footnote references in it while the body is rendered.
class RenderContext final {
public:
    // Collects the footnote definitions and the heading anchors of the lines (front matter already blanked).
    explicit RenderContext(const QStringList& lines);

    std::optional<HeadingAnchor> headingAnchor(int sourceLine) const;

    QSet<int> skippedSourceLines;                           // footnote definition and continuation lines
    QHash<QString, FootnoteDefinition> footnoteDefinitions; // by normalised label; the first definition wins
    QList<HeadingAnchor> headingAnchors;                    // document order
    QHash<int, HeadingAnchor> headingAnchorsByLine;         // the same, by source line
    QStringList referencedFootnoteLabels;                   // normalised labels in order of first reference
    QHash<QString, int> referencedFootnoteLabelSet;         // the same labels, each with its 1-based number

    // Every "[toc]" line shows the same table: it is rendered once and its size counts against a budget, so that a
    // document of many markers and many headings cannot make the output grow without bound.
    std::optional<QString> renderedTableOfContents;
    qsizetype tableOfContentsOutputBudget = 0;
};

// The anchors of every heading line outside fenced code, indented code and footnote definitions.
QList<HeadingAnchor> collectHeadingAnchors(const QStringList& lines, const QSet<int>& skippedSourceLines);

} // namespace lumaroo::MarkdownRenderer
