#pragma once

#include "document/buffer/DocumentTextPatch.h"
#include "document/buffer/DocumentTextRange.h"

#include <optional>
#include <variant>

namespace lumaroo {

// The list commands' plans and refusals as the source editor's Tab keys use them. The planner itself belongs to
// the Markdown structure commands; the editor takes it as a function.
struct MarkdownListEditingCommand {
    enum class Operation { continueItem, exitList, toggleTask, indentItem, outdentItem };

    enum class UnsupportedReason {
        invalidSelection,
        selectionReplacement,
        notListItem,
        ambiguousContainer,
        unsupportedInlineContent,
        syntaxBoundary,
        orderedNumberOverflow,
        notTaskItem,
        containerTooLarge,
        noPreviousSibling,
        alreadyTopLevel,
        wouldReparentNeighbor,
        nestedOrderedStartRequiresOne,
        emptyNestedStart,
        parentSplitHasChildren,
        mixedLineEndings,
    };

    struct EditPlan {
        DocumentTextPatch patch;
        DocumentTextRange selectionAfter;
        Operation operation = Operation::indentItem;
        std::optional<DocumentTextRange> presentationChangeRange;

        bool operator==(const EditPlan&) const = default;
    };

    using Outcome = std::variant<EditPlan, UnsupportedReason>;
};

} // namespace lumaroo
