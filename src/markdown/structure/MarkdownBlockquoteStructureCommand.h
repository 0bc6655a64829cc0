#pragma once

#include "document/buffer/DocumentTextPatch.h"
#include "document/buffer/MarkdownDocumentBuffer.h"
#include "markdown/projection/MarkdownVisualProjection.h"

#include <QList>
#include <QString>

#include <variant>

namespace lumaroo::MarkdownBlockquoteStructureCommand {

// One more or one less level of quoting for every line of the run of quote lines around the caret, planned with
// the exact bytes, the patched buffer and its projection so that the caller can check and install it in one step.

enum class Direction { indent, outdent };
QString rawValue(Direction direction);

enum class UnsupportedReason {
    invalidSelection,
    notSupportedQuote,
    containerSelectionRequired,
    syntaxBoundary,
    depthLimit,
    unquotingRequiresBlankBoundary,
    unquotingWouldPreserveIndentation,
    presentationChanged,
    rawBoundaryRequiresSource,
    snapshotMismatch,
};

struct Plan {
    QList<DocumentTextPatch> patches;                   // one per quote line, in document order
    QList<MarkdownDocumentBuffer::RawPatch> rawPatches; // in the order applied: last line first
    ProjectionRange affectedSourceRange;
    ProjectionRange selectionAfter;
    Direction direction = Direction::indent;
    MarkdownDocumentBuffer result;
    MarkdownVisualProjection projection;
};

using Outcome = std::variant<Plan, UnsupportedReason>;

inline constexpr int maximumQuoteDepth = 8;

Outcome planQuoteStructure(const MarkdownVisualProjection& projection, const MarkdownDocumentBuffer& buffer,
                           qsizetype location, qsizetype length, Direction direction);

} // namespace lumaroo::MarkdownBlockquoteStructureCommand
