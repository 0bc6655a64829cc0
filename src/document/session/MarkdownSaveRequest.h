#pragma once

#include "document/buffer/MarkdownDocumentBuffer.h"
#include "document/session/MarkdownFileSnapshot.h"
#include "document/session/MarkdownFileWriteExpectation.h"

#include <QUrl>
#include <QUuid>

#include <optional>

namespace lumaroo {

// Why a session writes its text: `save` makes the written file the session's own file and baseline;
// `copy` writes the text elsewhere and leaves the session's file, baseline and saved revision alone.
enum class MarkdownSavePurpose { save, copy };

// The write a session asks the file layer for: the exact bytes of one revision (a buffer snapshot,
// which shares immutable nodes and may be read on another thread), where they go, and what must be
// there before. The receipt, the journal entry and the session's pending save are matched by `id`.
struct MarkdownSaveRequest {
    QUuid id;
    QUuid documentID;
    quint64 revision = 0;
    MarkdownDocumentBuffer::Snapshot snapshot;
    QUrl destination;
    MarkdownFileWriteExpectation expectation = MarkdownFileWriteExpectation::createNew();
    MarkdownSavePurpose purpose = MarkdownSavePurpose::save;
    std::optional<MarkdownFileSnapshot> sourceBaseline;
    // The file store refuses a save to the document's own file while this is set.
    bool sourceNeedsDiskReconciliation = false;

    bool operator==(const MarkdownSaveRequest&) const = default;
};

} // namespace lumaroo
