/*
 * Setters for the status line and banner state; each goes through assign, which stores the value
 * and then runs the one shared callback.
 */
#include "workspace/core/WorkspaceStatus.h"

namespace lumaroo {

WorkspaceStatus::WorkspaceStatus(QString statusMessage, std::function<void()> announceChange)
    : m_announceChange(std::move(announceChange)), m_statusMessage(std::move(statusMessage))
{
}

void WorkspaceStatus::setStatusMessage(QString message, StatusMessageKind kind)
{
    // Kind and serial change before the announcement, so a listener reads them in step with the
    // new text. Setting the same text again still raises the serial.
    m_statusMessageKind = kind;
    ++m_statusMessageSerial;
    assign(m_statusMessage, std::move(message));
}

void WorkspaceStatus::setExternalChangePromptDocumentID(std::optional<QUuid> documentID)
{
    assign(m_externalChangePromptDocumentID, std::move(documentID));
}

void WorkspaceStatus::setFileRecoveryNotice(std::optional<QString> notice)
{
    assign(m_fileRecoveryNotice, std::move(notice));
}

} // namespace lumaroo
