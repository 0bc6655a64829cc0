#pragma once

#include "document/session/MarkdownFileSnapshot.h"

#include <optional>

namespace lumaroo {

// What the destination of a write must hold before the write: exactly the bytes of a snapshot
// (`replace`, which then replaces it), or nothing at all (`createNew`: no file, folder or link,
// not even a dangling one).
class MarkdownFileWriteExpectation final {
public:
    enum class Case { replace, createNew };

    static MarkdownFileWriteExpectation replace(MarkdownFileSnapshot snapshot)
    {
        return MarkdownFileWriteExpectation(std::move(snapshot));
    }
    static MarkdownFileWriteExpectation createNew() { return MarkdownFileWriteExpectation(std::nullopt); }

    Case expectationCase() const { return m_snapshot ? Case::replace : Case::createNew; }
    bool isReplace() const { return m_snapshot.has_value(); }
    bool isCreateNew() const { return !m_snapshot.has_value(); }
    // The snapshot a `replace` carries; absent for `createNew`.
    const std::optional<MarkdownFileSnapshot>& replacedSnapshot() const { return m_snapshot; }

    bool operator==(const MarkdownFileWriteExpectation&) const = default;

private:
    explicit MarkdownFileWriteExpectation(std::optional<MarkdownFileSnapshot> snapshot)
        : m_snapshot(std::move(snapshot))
    {
    }

    std::optional<MarkdownFileSnapshot> m_snapshot;
};

} // namespace lumaroo
