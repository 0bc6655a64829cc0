#pragma once

#include "persistence/journal/MarkdownPendingSaveJournal.h"
#include "workspace/recovery/FileRecoveryVariant.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumaroo {

// One row of the file recovery manager: a record of the pending-save journal as the user reads it,
// with everything the sheet shows already made (texts in the interface language, previews cut to
// size), so that the sheet only reads finished values. Built off the main thread.
struct FileRecoveryItem {
    MarkdownPendingSaveJournal::RecordSnapshot record;
    // The file name the save or move was going to, or the record's own file name.
    QString title;
    // When the failure was found, else when the attempt was recorded.
    std::optional<QDateTime> date;
    std::optional<QString> destinationPath;
    std::optional<QString> sourcePath;
    std::optional<QString> actualSourcePath;
    std::optional<QString> actualDestinationPath;
    QStringList assetDirectoryPaths;
    qint64 byteCount = 0;
    QString statusText;
    bool canOpenAttempt = false;
    bool canOpenObserved = false;
    bool canOpenSourceObserved = false;
    bool canOpenSourceBaseline = false;
    bool canExport = false;
    bool canRemove = false;
    std::optional<QString> previewText;
    bool previewTruncated = false;
    std::optional<QString> observedPreviewText;
    bool observedPreviewTruncated = false;
    std::optional<QString> sourceObservedPreviewText;
    bool sourceObservedPreviewTruncated = false;
    std::optional<QString> sourceBaselinePreviewText;
    bool sourceBaselinePreviewTruncated = false;
    QList<MarkdownPendingSaveJournal::ExportPart> availableExportParts;

    // The row's identity: its record's file name, unique in the journal folder (raw bytes of the file
    // system, so a name that is no UTF-8 still tells rows apart).
    const QByteArray& id() const { return record.fileName; }
    // The row's flag for the variant.
    bool canOpen(FileRecoveryVariant variant) const;

    bool operator==(const FileRecoveryItem&) const = default;
};

} // namespace lumaroo
