#pragma once

#include "document/buffer/MarkdownDocumentBuffer.h"
#include "document/session/MarkdownFileSnapshot.h"

#include <QUrl>
#include <QUuid>

namespace lumaroo {

// A rename or move of a document's file. The move itself uses only the baseline, the destination
// and the identifier; the revision and text are what the journal keeps in case it never finishes.
struct MarkdownFileMoveRequest {
    QUuid id;
    QUuid documentID;
    quint64 revision = 0;
    MarkdownDocumentBuffer::Snapshot snapshot;
    MarkdownFileSnapshot sourceBaseline;
    QUrl destination;

    bool operator==(const MarkdownFileMoveRequest&) const = default;
};

} // namespace lumaroo
