/*
 * Builds the errors that history operations throw and gives each case a fixed English sentence.
 * The constructor leaves both revision numbers at 0; the staleRevision factory fills them in, so a
 * catcher can compare the edit's revision with the document's. Equality covers the case and both
 * numbers.
 */
#include "document/history/DocumentTransactionError.h"

namespace lumaroo {

DocumentTransactionError::DocumentTransactionError(Case errorCase) : m_case(errorCase) {}

// expected is the transaction's base revision and actual the history's, in the order commit passes
// them; swapped, the two accessors would report each other's number.
DocumentTransactionError DocumentTransactionError::staleRevision(quint64 expected, quint64 actual)
{
    DocumentTransactionError error(Case::staleRevision);
    error.m_expected = expected;
    error.m_actual = actual;
    return error;
}

const char* DocumentTransactionError::what() const noexcept
{
    // Without a default label, compilers that warn about unhandled enumerators can point out a new
    // Case here. The literals live as long as the program, so the returned pointer outlives the
    // error object.
    switch (m_case) {
    case Case::staleRevision:
        return "The edit was made against an older revision of the document.";
    case Case::documentClosed:
        return "The document's history is closed.";
    case Case::wrongDocument:
        return "The edit belongs to another document.";
    case Case::duplicateTransaction:
        return "The edit has already been applied.";
    case Case::invalidRange:
        return "The edit range is not a valid range of the text.";
    case Case::invalidSelection:
        return "The selection is not a valid range of the text.";
    case Case::unexpectedText:
        return "The text in the edit range is not the text the edit expects.";
    case Case::noContentChange:
        return "The edit changes nothing.";
    case Case::nothingToUndo:
        return "There is nothing to undo.";
    case Case::nothingToRedo:
        return "There is nothing to redo.";
    case Case::revisionOverflow:
        return "The document's revision counter is exhausted.";
    case Case::historyUnavailable:
        return "The history needed to map the range is no longer kept.";
    case Case::historyCrossesUndoOrRedo:
        return "The range cannot be mapped across an undo or redo.";
    case Case::rangeWasEdited:
        return "The range was edited since the given revision.";
    case Case::invalidRetentionCost:
        return "The edit's retained byte count is negative.";
    case Case::retentionCostOverflow:
        return "The edit is too large to be kept in the history.";
    case Case::invalidText:
        return "The edit's text contains an unpaired UTF-16 surrogate.";
    }
    // Reached when m_case holds a number outside the enumerators.
    return "Unknown document transaction error.";
}

} // namespace lumaroo
