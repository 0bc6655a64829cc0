#pragma once

#include "markdown/render/MarkdownRenderContext.h"

#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <variant>
#include <vector>

namespace lumaroo::MarkdownRenderer {

// The content tree of a block quote whose lines all carry an explicit ">": paragraphs, nested quotes and tight lists
// (with nested lists and task items). The parser accepts only what it can render faithfully and answers none for
// anything else, so that the quote is rendered with the simple body instead and nothing is lost.

// Nested quotes and lists deeper than this are left to the simple body.
constexpr int maximumQuoteTreeDepth = 31;

// The list marker of one line inside a quote.
struct QuoteListMarker {
    int indent = 0;        // leading spaces before the marker
    int contentIndent = 0; // indent + marker length + 1: the column where the item text starts
    QChar marker;          // "-", "*" or "+", or the delimiter "." or ")" of an ordered marker
    std::optional<int> start;
    QString body; // the text after the marker and its one space

    bool operator==(const QuoteListMarker&) const = default;
};

struct ExplicitQuoteNode;
using ExplicitQuoteNodes = std::vector<ExplicitQuoteNode>;

struct QuoteListItem {
    ExplicitQuoteNodes nodes;
    int sourceLine = 0;
    bool isTask = false;

    bool operator==(const QuoteListItem&) const = default;
};

struct ExplicitQuoteNode {
    struct Paragraph {
        QStringList lines; // as written, untrimmed
        bool operator==(const Paragraph&) const = default;
    };
    struct Quote {
        ExplicitQuoteNodes children;
        int sourceLine = 0;
        bool operator==(const Quote&) const = default;
    };
    struct List {
        QuoteListMarker marker; // of the first item
        std::vector<QuoteListItem> items;
        int sourceLine = 0;
        bool operator==(const List&) const = default;
    };

    std::variant<Paragraph, Quote, List> value;

    bool operator==(const ExplicitQuoteNode&) const = default;
};

// The nodes of quote contents (one level of ">" already removed), or none when the simple body must render them.
std::optional<ExplicitQuoteNodes> parseExplicitQuoteNodes(const QStringList& lines, int firstSourceLine, int depth);

// The items of a list starting at `position` (advanced past them), or none.
std::optional<std::vector<QuoteListItem>> parseQuoteListItems(const QStringList& lines, qsizetype& position,
                                                              const QuoteListMarker& firstMarker, int firstSourceLine,
                                                              int depth);

std::optional<QuoteListMarker> parseQuoteListMarker(QStringView line);

// Whether the tree parser must give up on a paragraph line (syntax it does not render faithfully).
bool quoteLineNeedsFallback(QStringView line);

// One HTML string per node; list-item content renders its paragraphs as item bodies (task box, no paragraph element).
QStringList renderQuoteNodes(const ExplicitQuoteNodes& nodes, RenderContext* context, bool isListItemContent);
QString renderQuoteNode(const ExplicitQuoteNode& node, RenderContext* context, bool isListItemContent);

} // namespace lumaroo::MarkdownRenderer
