#pragma once

#include "document/editing/MarkdownEditingCheckpoint.h"
#include "workspace/tabs/DocumentSession.h"

#include <QString>

namespace lumaroo {

// A new untitled tab holding a recovered checkpoint's text and history under identities of its own, named by
// `displayName`, remembering where the text came from, and asking its editor to show the checkpoint's selection.
// Throws the checkpoint's and the buffer's errors when the checkpoint does not restore.
DocumentSession makeRecoveryDraftTab(const MarkdownEditingCheckpoint& checkpoint, const QString& displayName);

} // namespace lumaroo
