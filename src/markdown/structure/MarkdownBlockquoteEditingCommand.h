#pragma once

#include "document/buffer/DocumentTextPatch.h"
#include "markdown/projection/MarkdownVisualProjection.h"

#include <variant>

namespace lumaroo::MarkdownBlockquoteEditingCommand {

// Return inside a one-line block quote of the visual editor: a new quote line at the same depth, or one level of
// quoting less on an empty line. Planned with the projection the patch yields; nothing is edited here.

enum class Operation { continueParagraph, exitLevel };

enum class UnsupportedReason {
    invalidSelection,
    selectionReplacement,
    notSupportedQuote,
    syntaxBoundary,
    wouldChangeFollowingQuote,
    presentationChanged,
};

struct EditPlan {
    DocumentTextPatch patch;
    ProjectionRange selectionAfter;
    Operation operation = Operation::continueParagraph;
    bool operator==(const EditPlan&) const = default;
};

struct PreparedEnter {
    EditPlan plan;
    MarkdownVisualProjection::Update update;
    bool operator==(const PreparedEnter&) const = default;
};

using PreparedOutcome = std::variant<PreparedEnter, UnsupportedReason>;

PreparedOutcome prepareQuoteEnter(const MarkdownVisualProjection& projection, qsizetype location, qsizetype length);

} // namespace lumaroo::MarkdownBlockquoteEditingCommand
