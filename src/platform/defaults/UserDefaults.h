#pragma once

#include "platform/defaults/UserDefaultsValue.h"
#include "platform/tasks/DelayedTaskRunner.h"
#include "platform/tasks/SerialQueue.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lumaroo {

// The application's preferences and small records, by key. Keys are opaque: "/" and "." are just
// characters. Every value keeps its type (UserDefaultsValue).
//
// In memory, or kept in a folder as two files: "UserDefaults.json" for ordinary values and
// "UserDefaultsLargeValues.json" for data values of 16 KiB and more, so that a small preference
// change does not rewrite megabytes of drafts. A change is written soon after it is made, coalesced
// with the changes around it; synchronize() writes at once. Each file is replaced atomically
// (temporary file, fsync, rename), so a crash leaves the old or the new file. A file that cannot be
// read at start is moved aside, never overwritten; the values in it that do read are kept.
//
// The small file is the authority on which keys exist: it marks the keys whose values are in the
// large file, and the large file is written so that every value a marker on disk names is there
// (old values are dropped from it only after the small file stopped naming them). A crash between
// the two writes therefore leaves every key with its old or its new value.
//
// Safe to use from any thread: a change made on another thread schedules its write through the
// store's own thread. A set or remove that changes a value announces the key through valueChanged,
// from the thread that made the change and after the store is unlocked, so a receiver may read the
// store (receivers on another thread get the signal queued).
//
// Encoding and syncing megabytes of drafts takes far longer than the main thread may stop, so the
// application has the delayed writes run on a serial queue of the store's own; synchronize() still
// writes at once on the caller, after any write in progress, and each write takes the values as they
// are when it starts, so a later write never puts older values on disk than the one before.
class UserDefaults final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype largeValueBytes = 16 * 1024;
    static constexpr double writeDelaySeconds = 0.5;

    // Replaces one file with the bytes; 0 or an errno.
    using FileWriter = std::function<int(const QString& path, const QByteArray& bytes)>;
    // Where the delayed writes run: on the runner's thread when they fall due, or handed from there
    // to the store's queue.
    enum class Writing { onRunner, onQueue };

    // In memory only.
    UserDefaults();
    // Kept in the folder, which is made owner-only when missing; writes are scheduled on the runner,
    // which must outlive the store. The writer defaults to the atomic replacement of the file.
    UserDefaults(QString directory, DelayedTaskRunner& runner, FileWriter writer = {},
                 Writing writing = Writing::onRunner);
    ~UserDefaults() override; // waits for the queued write, then writes what is not written yet
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // "$XDG_CONFIG_HOME/LumarooMarkdown" (by default ~/.config/LumarooMarkdown).
    static QString defaultDirectory();

    std::optional<UserDefaultsValue> object(const QString& key) const;
    bool contains(const QString& key) const { return object(key).has_value(); }
    QMap<QString, UserDefaultsValue> dictionaryRepresentation() const;

    void set(const QString& key, UserDefaultsValue value);
    void remove(const QString& key);

    // Typed reads. Each answers only for a value of its own type, except doubleValue.
    std::optional<QString> string(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    // Refused (absent) when one element has another type.
    std::optional<QStringList> stringList(const QString& key) const;
    std::optional<QList<QByteArray>> dataList(const QString& key) const;
    // A number, a Boolean (1 or 0) or a numeric string by its value; anything else, or nothing, is 0.
    double doubleValue(const QString& key) const;

    // Writes every unsaved change now. False when a file could not be written; the changes then stay
    // unsaved and the next change tries again.
    bool synchronize();
    // Hands the unsaved changes to the writer now rather than after the pause, without waiting for the
    // write: for a change that a kill soon after must not take back.
    void writeSoon();
    // Blocks until the delayed write handed to the queue, if any, has ended; for shutdown and tests.
    void waitForQueuedWrites();
    // The errno of the last write when it failed, 0 after one that succeeded (or before any).
    int lastWriteError() const;

    // Where a file found at start with values that could not be read was moved, or empty. The values
    // that did read are kept and written anew; the file moved aside still holds the others.
    QStringList movedAsideFiles() const;
    // The keys whose stored values could not be read at start and were left out.
    QStringList unreadableKeys() const;
    const QString& directory() const { return m_directory; }

signals:
    // The value under the key was set to another value or removed.
    void valueChanged(const QString& key);
    // A write failed with this errno after the last one had succeeded: once per run of failures,
    // from the thread that wrote.
    void writeFailed(int error);

private:
    struct Pending {
        bool main = false;
        bool large = false;
    };

    void load();
    void markChanged(const std::optional<UserDefaultsValue>& before, const std::optional<UserDefaultsValue>& after);
    void scheduleWrite();
    void noteWriteResult(int error);

    QString m_directory;
    DelayedTaskRunner* m_runner = nullptr;
    FileWriter m_writer;

    mutable std::mutex m_lock;
    QMap<QString, UserDefaultsValue> m_values;
    Pending m_pending;
    DelayedTaskRunner::TaskID m_scheduledWrite = 0;
    QStringList m_movedAside;
    QStringList m_unreadableKeys;
    int m_lastWriteError = 0;

    std::mutex m_writeLock; // one writer at a time, outside m_lock
    // What the files on disk hold, guarded by m_writeLock.
    QMap<QString, UserDefaultsValue> m_largeOnDisk;
    QSet<QString> m_largeKeysNamedOnDisk;

    std::unique_ptr<SerialQueue> m_writeQueue; // last: its job ends before the members above go
};

} // namespace lumaroo
