#pragma once
#include "workspace/core/AnnouncedAssignment.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace lumaroo {

// How long a status message deserves to stay: a report (a problem, or the outcome of what the user asked for)
// is held on the line until it has been read; a routine message (autosaved, opened, restored) gives way to
// anything and waits behind a report.
enum class StatusMessageKind { report, routine };

// What the status line and the banners say: the status text, the tab the external-change banner asks
// about, and the last notice about the recovery of file operations. Every assignment stores the value
// and then announces the change, also of an equal value.
class WorkspaceStatus final {
public:
    // The status text starts as given, unannounced.
    WorkspaceStatus(QString statusMessage, std::function<void()> announceChange);
    WorkspaceStatus(const WorkspaceStatus&) = delete;
    WorkspaceStatus& operator=(const WorkspaceStatus&) = delete;

    const QString& statusMessage() const { return m_statusMessage; }
    StatusMessageKind statusMessageKind() const { return m_statusMessageKind; }
    // Counts the messages set, so a view tells a message set again from the same one announced again.
    quint64 statusMessageSerial() const { return m_statusMessageSerial; }
    void setStatusMessage(QString message, StatusMessageKind kind = StatusMessageKind::report);
    const std::optional<QUuid>& externalChangePromptDocumentID() const { return m_externalChangePromptDocumentID; }
    void setExternalChangePromptDocumentID(std::optional<QUuid> documentID);
    const std::optional<QString>& fileRecoveryNotice() const { return m_fileRecoveryNotice; }
    void setFileRecoveryNotice(std::optional<QString> notice);

private:
    template <typename T> void assign(T& field, T value)
    {
        assignAndAnnounce(field, std::move(value), m_announceChange);
    }

    std::function<void()> m_announceChange;
    QString m_statusMessage;
    StatusMessageKind m_statusMessageKind = StatusMessageKind::routine;
    quint64 m_statusMessageSerial = 0;
    std::optional<QUuid> m_externalChangePromptDocumentID;
    std::optional<QString> m_fileRecoveryNotice;
};

} // namespace lumaroo
