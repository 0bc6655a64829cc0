#pragma once

#include "document/session/MarkdownFileWriteResult.h"

#include <QUrl>
#include <QUuid>

namespace lumaroo {

// What a finished save hands back: the request it answers, unchanged, and the file as read back.
struct MarkdownFileSaveReceipt {
    QUuid requestID;
    QUuid documentID;
    quint64 revision = 0;
    QUrl requestedURL;
    MarkdownFileWriteResult result;

    bool operator==(const MarkdownFileSaveReceipt&) const = default;
};

} // namespace lumaroo
