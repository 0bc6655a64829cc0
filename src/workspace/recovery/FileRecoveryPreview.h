#pragma once

#include <QByteArrayView>
#include <QString>

namespace lumaroo {

// What the recovery manager shows of a record's content: at most the first 64 KiB of it, decoded,
// its line endings as LF and cut to 16,000 user-perceived characters, so that a record of a
// hundred megabytes costs no more to show than a short one.
struct FileRecoveryPreview {
    QString text;
    // Either cut removed something.
    bool truncated = false;

    bool operator==(const FileRecoveryPreview&) const = default;
};

inline constexpr qsizetype fileRecoveryPreviewMaximumBytes = 65'536;
inline constexpr qsizetype fileRecoveryPreviewMaximumCharacters = 16'000;

// The preview of the bytes; with hasUTF8BOM their first three bytes are the mark and left out.
// Ill-formed bytes show as U+FFFD; a character cut by the byte limit is dropped whole.
FileRecoveryPreview fileRecoveryPreviewText(QByteArrayView bytes, bool hasUTF8BOM);

} // namespace lumaroo
