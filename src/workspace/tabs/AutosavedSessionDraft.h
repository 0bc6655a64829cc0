#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace lumaroo {

// The text of a tab kept in user defaults so that it survives a crash, with the selection to put back,
// the exact bytes, where the text came from and, when the tab's history was persisted, the record it
// belongs to. A file tab's draft names its file only as the recovery source, so it comes back as a
// recovery copy; `filePath` is read from older lists but never written.
struct AutosavedSessionDraft {
    std::optional<QString> filePath;
    QString text;
    qint64 cursorLine = 1;
    qint64 cursorColumn = 1;
    qint64 selectedLocation = 0;
    qint64 selectedLength = 0;
    QDateTime updatedAt;
    std::optional<QByteArray> rawData;
    std::optional<QUuid> recoveryRequestID;
    std::optional<QString> recoveryDisplayName;
    std::optional<QUrl> recoverySourceURL;
    std::optional<bool> hasUTF8BOM;
    std::optional<QString> fallbackLineEnding; // the line break itself: "\n", "\r\n" or "\r"
    std::optional<QUuid> historyPersistenceID;
    std::optional<quint64> historyRevision;

    bool operator==(const AutosavedSessionDraft&) const = default;
};

// A stored list read back element by element: the drafts that decoded, in stored order, and whether
// anything was left out (a bad element, or data that is no JSON array at all).
struct AutosavedSessionDraftList {
    QList<AutosavedSessionDraft> drafts;
    bool isComplete = true;
};

// The JSON array of the drafts, one object per draft, absent optional fields left out.
QByteArray encodeAutosavedSessionDrafts(const QList<AutosavedSessionDraft>& drafts);

// Reads the array one element at a time, so that one element with a missing field, a wrong type or a
// lone surrogate costs only itself; unknown keys are ignored.
AutosavedSessionDraftList decodeAutosavedSessionDrafts(QByteArrayView data);

} // namespace lumaroo
