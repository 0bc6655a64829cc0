#pragma once

#include "platform/time/Clock.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <optional>

namespace lumaroo {

// One stored earlier version of a document, as listed.
struct DocumentSnapshot {
    QString id;                // the file's full name
    QDateTime date;            // the time in the name, whole seconds, in the local time zone
    QUrl fileURL;              // the snapshot file
    qint64 characterCount = 0; // the file's size in bytes (the UTF-8 length of the text)

    bool operator==(const DocumentSnapshot&) const = default;
};

size_t qHash(const DocumentSnapshot& snapshot, size_t seed = 0);

// Keeps, for every document file, a short history of its text as plain Markdown files in a private
// folder, so that the user can look back at earlier versions and restore one. Autosaves are thinned
// out, unchanged text is not stored twice, and each folder is pruned to a number and an age.
// All file work of saveSnapshot runs in order on one background thread; its failures are never
// reported (a snapshot is a convenience, and the save that offered it has already succeeded).
class DocumentSnapshotStore final {
public:
    enum class Reason { manualSave, autosave, beforeAIApply, beforeProjectReplace, beforeRestore };

    static constexpr int keepCount = 40;
    static constexpr double maxAge = 5'184'000;            // 60 days, in seconds
    static constexpr double autosaveMinimumInterval = 300; // seconds

    // rootDirectory: the "Snapshots" folder, or none when there is no application data folder
    // (then nothing is saved and every listing is empty). The clock must outlive the store.
    DocumentSnapshotStore(std::optional<QString> rootDirectory, const Clock& clock);
    // Waits for queued work to finish.
    ~DocumentSnapshotStore();
    DocumentSnapshotStore(const DocumentSnapshotStore&) = delete;
    DocumentSnapshotStore& operator=(const DocumentSnapshotStore&) = delete;

    // "$XDG_DATA_HOME/LumarooMarkdown/Snapshots", or none without a data folder.
    static std::optional<QString> defaultRootDirectory();

    // Returns at once; the text is copied and the work queued. URLs that are no local file are
    // ignored.
    void saveSnapshot(const QString& text, const QUrl& documentURL, Reason reason);

    // Keeps the text at once, in the calling thread, for a caller that must not go on without it:
    // nothing is written when a snapshot of the document already holds these very bytes; otherwise
    // the first of stamp.md, stamp-2.md … stamp-50.md (the date's local second) that is still free
    // when the file is moved into place, so a snapshot the queue publishes meanwhile is never
    // replaced. Neither prunes nor waits out the autosave spacing. Throws FileSystemError: the
    // failing call's errno (EEXIST when all fifty names are taken, ENOENT without a data folder),
    // invalidFileName for a URL that is no local file.
    void saveSnapshotNow(const QString& text, const QUrl& documentURL, const QDateTime& date);

    // Newest first. Never fails: empty when there is no folder or it cannot be read. The listing
    // runs after every save queued before it.
    QFuture<QList<DocumentSnapshot>> snapshots(const QUrl& documentURL);

private:
    std::optional<QString> snapshotDirectory(const QString& keyPath) const;
    void writeSnapshot(const QString& text, const QString& keyPath, Reason reason);
    QList<DocumentSnapshot> listSnapshots(const QString& directory) const;
    void pruneSnapshots(const QString& directory) const;

    const std::optional<QString> m_rootDirectory;
    const Clock& m_clock;
    // Destroyed first, so that queued work never outlives the fields it uses.
    QThreadPool m_queue;
};

} // namespace lumaroo
