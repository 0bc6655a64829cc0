#pragma once

#include "document/history/DocumentEditTransaction.h"

#include <QUuid>

#include <exception>
#include <optional>

namespace lumaroo {

class DocumentEditGroupingError final : public std::exception {
public:
    enum class Case {
        invalidTimestamp, // NaN, infinite or negative
    };

    explicit DocumentEditGroupingError(Case errorCase) : m_case(errorCase) {}
    Case errorCase() const { return m_case; }
    const char* what() const noexcept override;

    bool operator==(const DocumentEditGroupingError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

// Which undo group a transaction belongs to, and what the owner does with the history around it.
struct DocumentEditGroupingDecision {
    QUuid undoGroupID;
    bool startsNewGroup = false;         // the owner clears the history's joining state before the commit
    bool closesGroupAfterCommit = false; // the owner clears it again after the commit
    bool oversizedAtomicEdit = false;    // the transaction alone costs more than a group may hold

    bool operator==(const DocumentEditGroupingDecision&) const = default;
};

// Decides which transactions one undo takes back together: a run of caret typing (or of deleting in
// one direction) by one editor, without a long pause, within a count and a size, and by default
// only up to the next space, line break or punctuation mark. Everything else is a group of its own.
struct DocumentEditGroupingPolicy {
    enum class InputKind {
        insertion,
        backwardDeletion,
        forwardDeletion,
    };

    struct ActiveGroup {
        QUuid id;
        QUuid documentID;
        DocumentEditOrigin origin = DocumentEditOrigin::source;
        InputKind kind = InputKind::insertion;
        quint64 lastRevision = 0;        // base revision of the last transaction added
        DocumentTextRange lastSelection; // selection after the last transaction added
        double lastTimestamp = 0;
        qint64 transactions = 0;
        qint64 bytes = 0; // sum of the retention costs

        bool operator==(const ActiveGroup&) const = default;
    };

    double maximumPause = 0.8; // seconds
    qint64 maximumTransactionsPerGroup = 64;
    qint64 maximumBytesPerGroup = 65'536;
    bool breaksAtWordBoundaries = true;
    // The open group; the owner ends it by resetting this (a commit without a timestamp, a moved
    // selection).
    std::optional<ActiveGroup> activeGroup;

    // The timestamp is in seconds on any clock the caller keeps to; only differences matter. Throws
    // DocumentEditGroupingError for a bad timestamp, or the history's retention-cost errors, and then
    // leaves activeGroup as it was.
    DocumentEditGroupingDecision decision(const DocumentEditTransaction& transaction, double timestamp);

    // The kind of typing a transaction is, if any: both selections carets, and the patch a pure
    // insertion at the caret or a pure deletion on one side of it.
    static std::optional<InputKind> inputKind(const DocumentEditTransaction& transaction);

    // Whether the text holds a whitespace, line-break or punctuation scalar.
    static bool containsWordBreak(QStringView text);

    bool operator==(const DocumentEditGroupingPolicy&) const = default;
};

} // namespace lumaroo
