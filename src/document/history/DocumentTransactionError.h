#pragma once

#include <QtGlobal>

#include <exception>

namespace lumaroo {

// Why the transaction history (or a caller checking on its behalf) refused an operation. Carries no
// user-facing text: the owner of the history decides what the user sees.
class DocumentTransactionError final : public std::exception {
public:
    enum class Case {
        staleRevision,
        documentClosed,
        wrongDocument,
        duplicateTransaction,
        invalidRange,
        invalidSelection,
        unexpectedText,
        noContentChange,
        nothingToUndo,
        nothingToRedo,
        revisionOverflow,
        historyUnavailable,
        historyCrossesUndoOrRedo,
        rangeWasEdited,
        invalidRetentionCost,
        retentionCostOverflow,
        // A patch text holds an unpaired surrogate, which has no UTF-8 form and so could never be
        // written to the file as it is.
        invalidText,
    };

    explicit DocumentTransactionError(Case errorCase);
    static DocumentTransactionError staleRevision(quint64 expected, quint64 actual);

    Case errorCase() const { return m_case; }
    // The payload of staleRevision: the transaction's base revision and the history's revision.
    quint64 expectedRevision() const { return m_expected; }
    quint64 actualRevision() const { return m_actual; }

    const char* what() const noexcept override;

    bool operator==(const DocumentTransactionError& other) const
    {
        return m_case == other.m_case && m_expected == other.m_expected && m_actual == other.m_actual;
    }

private:
    Case m_case;
    quint64 m_expected = 0;
    quint64 m_actual = 0;
};

} // namespace lumaroo
