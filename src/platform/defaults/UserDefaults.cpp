/*
 * Keeps typed values in memory and mirrors them in two files, one of them for large data. load()
 * fills the map during construction; set() and remove() change it, mark the files that are out of
 * date in m_pending and schedule one delayed write, which ends in synchronize(). That method
 * copies the values under m_lock and then writes while holding only m_writeLock, so readers do not
 * wait for the disk. Where both locks are needed, m_writeLock is taken first.
 */
#include "platform/defaults/UserDefaults.h"

#include "platform/defaults/UserDefaultsFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QtDebug>

#include <cstring>
#include <sys/stat.h>

namespace lumaroo {

namespace {

// A temporary file this old is a write that never finished; a younger one may be another process's write.
constexpr qint64 staleWriteSeconds = 10 * 60;

const QString mainFileName = QStringLiteral("UserDefaults.json");
const QString largeFileName = QStringLiteral("UserDefaultsLargeValues.json");

// Created owner-only; an existing folder is left as the user set it (read-only, say) unless others
// may reach into it.
void prepareDirectory(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::stat(native.constData(), &status) != 0) {
        // Missing parent folders get the ordinary mode; only the last folder is made owner-only.
        QDir().mkpath(QFileInfo(path).absolutePath());
        ::mkdir(native.constData(), 0700);
        return;
    }
    // The owner's bits stay as they are: 0755 becomes 0700, while a read-only 0500 is not touched.
    // The final mask drops the file-type bits, which chmod does not take.
    if (S_ISDIR(status.st_mode) && (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        ::chmod(native.constData(), status.st_mode & ~mode_t(S_IRWXG | S_IRWXO) & 07777);
}

bool isLarge(const UserDefaultsValue& value)
{
    const std::optional<QByteArray> data = value.data();
    // Data of exactly 16384 bytes is large and 16383 is small. A value of another type is small
    // whatever its length.
    return data && data->size() >= UserDefaults::largeValueBytes;
}

} // namespace

// m_runner stays null here, which is what marks a store without files: markChanged(), writeSoon()
// and synchronize() return early on it.
UserDefaults::UserDefaults() = default;

UserDefaults::UserDefaults(QString directory, DelayedTaskRunner& runner, FileWriter writer, Writing writing)
    : m_directory(std::move(directory)), m_runner(&runner),
      m_writer(writer ? std::move(writer) : FileWriter(userDefaultsFile::writeAtomically))
{
    load();
    if (writing == Writing::onQueue)
        m_writeQueue = std::make_unique<SerialQueue>(QStringLiteral("LumarooMarkdown.defaults"));
}

UserDefaults::~UserDefaults()
{
    if (m_runner) {
        {
            // The scheduled task uses this object, so it is cancelled before the object goes.
            // After that a write already on the queue is waited for, and synchronize() stores
            // whatever is still pending.
            std::lock_guard guard(m_lock);
            if (m_scheduledWrite != 0)
                m_runner->cancel(m_scheduledWrite);
            m_scheduledWrite = 0;
        }
        waitForQueuedWrites();
        synchronize();
    }
}

void UserDefaults::waitForQueuedWrites()
{
    if (m_writeQueue)
        m_writeQueue->waitForIdle();
}

QString UserDefaults::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/LumarooMarkdown");
}

void UserDefaults::load()
{
    prepareDirectory(m_directory);
    QDir folder(m_directory);
    // Temporary files of a write that never finished. Only old ones: another process reading the same folder (a
    // second launch handing its files over, a tool) must not pull a write in progress from under its writer, whose
    // rename would then fail and lose what it was storing.
    const QDateTime unfinishedBefore = QDateTime::currentDateTimeUtc().addSecs(-staleWriteSeconds);
    for (const QFileInfo& file :
         folder.entryInfoList({QStringLiteral(".UserDefaults*.tmp-*")}, QDir::Files | QDir::Hidden)) {
        if (file.lastModified().toUTC() < unfinishedBefore)
            folder.remove(file.fileName());
    }

    bool rewrite = false;
    // A missing file reads as empty contents, a file with some bad values yields the others, and a
    // file that cannot be opened or decoded yields nothing. The code below treats empty contents
    // and nothing differently.
    const auto read = [&](const QString& name) -> std::optional<userDefaultsFile::Contents> {
        const QString path = folder.filePath(name);
        QFile file(path);
        if (!file.exists())
            return userDefaultsFile::Contents{};
        std::optional<userDefaultsFile::Contents> contents;
        if (file.open(QIODevice::ReadOnly))
            contents = userDefaultsFile::decode(file.readAll());
        file.close();
        if (contents && contents->unreadableKeys.isEmpty())
            return contents;
        // The file as found is kept aside, never overwritten; what did read is written anew below.
        const QString aside = userDefaultsFile::moveAside(path);
        if (contents)
            qWarning("user defaults: unreadable values (%lld) in %s; the file was moved to %s",
                     static_cast<long long>(contents->unreadableKeys.size()), qPrintable(path),
                     aside.isEmpty() ? "nowhere" : qPrintable(aside));
        else
            qWarning("user defaults: %s could not be read and was moved to %s", qPrintable(path),
                     aside.isEmpty() ? "nowhere" : qPrintable(aside));
        if (!aside.isEmpty())
            m_movedAside.append(aside);
        if (contents) {
            m_unreadableKeys += contents->unreadableKeys;
            // The rewrite is asked for only when the damaged file was moved out of the way, so
            // load() does not write over one that is still in place.
            rewrite = rewrite || !aside.isEmpty();
        }
        return contents;
    };
    const std::optional<userDefaultsFile::Contents> main = read(mainFileName);
    const bool mainMovedAside = !m_movedAside.isEmpty();
    const std::optional<userDefaultsFile::Contents> large = read(largeFileName);
    // Each read adds at most one name to the list. If the small file was moved, a count of 2 means
    // the large one was too; if not, a count of 1 does.
    const bool largeMovedAside = m_movedAside.size() > (mainMovedAside ? 1 : 0);
    if (main)
        m_values = main->values;
    if (large) {
        // m_largeOnDisk must describe the file at its usual path. After a move nothing is there,
        // so it stays empty and the next comparison in synchronize() finds a difference.
        if (!largeMovedAside)
            m_largeOnDisk = large->values;
        // A large value without a marker is left from a write that ended between the two files,
        // and is passed over.
        for (auto it = large->values.cbegin(); it != large->values.cend(); ++it) {
            // Without a readable small file every large value is kept rather than lost.
            if (!main || main->largeKeys.contains(it.key()))
                m_values.insert(it.key(), it.value());
        }
    }
    if (main && !mainMovedAside)
        m_largeKeysNamedOnDisk = main->largeKeys;
    if (main) {
        for (const QString& key : main->largeKeys) {
            if (!m_values.contains(key))
                qWarning("user defaults: the value of %s is missing from %s", qPrintable(key),
                         qPrintable(largeFileName));
        }
    }
    if (rewrite) {
        // Both files, so that no marker of the small file names a value the large one no longer has.
        m_pending = {true, true};
        synchronize();
    }
}

std::optional<UserDefaultsValue> UserDefaults::object(const QString& key) const
{
    std::lock_guard guard(m_lock);
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        return std::nullopt;
    return it.value();
}

QMap<QString, UserDefaultsValue> UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard guard(m_lock);
    return m_values;
}

void UserDefaults::set(const QString& key, UserDefaultsValue value)
{
    std::optional<UserDefaultsValue> before;
    // A copy is needed because the value itself is moved into the map before the comparison.
    const std::optional<UserDefaultsValue> after = value;
    {
        // The mutex is not recursive. This block must end before markChanged(), which locks it
        // again, and before the signal, whose receivers may read the store.
        std::lock_guard guard(m_lock);
        const auto it = m_values.constFind(key);
        if (it != m_values.cend())
            before = it.value();
        m_values.insert(key, std::move(value));
    }
    markChanged(before, after);
    // Setting an equal value announces nothing, though a write is still scheduled.
    if (before != after)
        emit valueChanged(key);
}

void UserDefaults::remove(const QString& key)
{
    std::optional<UserDefaultsValue> before;
    {
        std::lock_guard guard(m_lock);
        const auto it = m_values.constFind(key);
        // Removing an absent key changes nothing, so it neither schedules a write nor emits a
        // signal.
        if (it == m_values.cend())
            return;
        before = it.value();
        m_values.erase(it);
    }
    markChanged(before, std::nullopt);
    emit valueChanged(key);
}

void UserDefaults::markChanged(const std::optional<UserDefaultsValue>& before,
                               const std::optional<UserDefaultsValue>& after)
{
    if (!m_runner)
        return;
    {
        std::lock_guard guard(m_lock);
        // Replacing 20 KiB of data with another 20 KiB marks only the large file. Shrinking it to
        // 1 KiB marks both, because the small file loses a marker and gains a value. A changed
        // Boolean marks only the small file.
        const bool wasLarge = before && isLarge(*before);
        const bool isNowLarge = after && isLarge(*after);
        // The small file holds every small value and marks every large key.
        if ((before && !wasLarge) || (after && !isNowLarge) || wasLarge != isNowLarge)
            m_pending.main = true;
        if (wasLarge || isNowLarge)
            m_pending.large = true;
    }
    scheduleWrite();
}

void UserDefaults::scheduleWrite()
{
    // The runner belongs to the store's thread (its timers fire there).
    if (QThread::currentThread() != thread()) {
        // With this object as the context, Qt drops the queued call if the store is destroyed
        // first.
        QMetaObject::invokeMethod(
            this, [this] { scheduleWrite(); }, Qt::QueuedConnection);
        return;
    }
    std::lock_guard guard(m_lock);
    if (m_scheduledWrite != 0)
        return; // the write already scheduled takes this change too
    // m_lock is held during schedule() and the task locks it too, so the runner must not run the
    // task from inside schedule().
    m_scheduledWrite = m_runner->schedule(writeDelaySeconds, [this] {
        {
            // Cleared before the write starts, so a change made while it runs schedules a write of
            // its own instead of relying on this one.
            std::lock_guard inner(m_lock);
            m_scheduledWrite = 0;
        }
        if (m_writeQueue)
            m_writeQueue->async([this] { synchronize(); });
        else
            synchronize();
    });
}

void UserDefaults::writeSoon()
{
    if (!m_runner)
        return;
    // The scheduled write is the store thread's to cancel.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this] { writeSoon(); }, Qt::QueuedConnection);
        return;
    }
    {
        std::lock_guard guard(m_lock);
        if (m_scheduledWrite != 0)
            m_runner->cancel(m_scheduledWrite);
        m_scheduledWrite = 0;
    }
    // Without a queue the write runs right here, and the call returns only when it has ended.
    if (m_writeQueue)
        m_writeQueue->async([this] { synchronize(); });
    else
        synchronize();
}

bool UserDefaults::synchronize()
{
    if (!m_runner)
        return true;
    // Held until the end, so a second caller waits and then copies values at least as new as those
    // just written.
    std::lock_guard writer(m_writeLock);
    Pending pending;
    QMap<QString, UserDefaultsValue> smallValues;
    QMap<QString, UserDefaultsValue> largeValues;
    {
        std::lock_guard guard(m_lock);
        // The flags are taken and cleared under the same lock as the copy. A change made after
        // this point sets its flag again and is left for the next write.
        pending = m_pending;
        m_pending = {};
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
            (isLarge(it.value()) ? largeValues : smallValues).insert(it.key(), it.value());
    }
    const QSet<QString> largeKeys(largeValues.keyBegin(), largeValues.keyEnd());
    const QDir folder(m_directory);
    int failure = 0;
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        // Repeated before each write because the folder may have been removed since the start.
        prepareDirectory(m_directory);
        failure = m_writer(folder.filePath(name), bytes);
        if (failure != 0)
            qWarning("user defaults: writing %s failed: %s", qPrintable(folder.filePath(name)), std::strerror(failure));
        return failure == 0;
    };
    // The flags are merged back, not assigned, so marks set by changes during the write survive.
    // No retry is scheduled here; the next change or call to synchronize() makes it. m_lock is
    // released before noteWriteResult(), which takes it.
    const auto fail = [&] {
        {
            std::lock_guard guard(m_lock);
            m_pending.main = m_pending.main || pending.main;
            m_pending.large = m_pending.large || pending.large;
        }
        noteWriteResult(failure);
        return false;
    };

    // 1. Every large value the small file will name, and every one it names now, is in the large file.
    QMap<QString, UserDefaultsValue> retained;
    if (pending.large) {
        QMap<QString, UserDefaultsValue> toWrite = largeValues;
        // Suppose the small file names "one" and "two", then "one" is changed and "two" removed.
        // The large file is first written with the new "one" and the old "two", and "two" goes
        // into retained. A crash now leaves a small file whose markers both still find a value.
        // Step 2 then names only "one", and step 3 writes the large file without "two".
        for (const QString& key : std::as_const(m_largeKeysNamedOnDisk)) {
            const auto old = m_largeOnDisk.constFind(key);
            if (!toWrite.contains(key) && old != m_largeOnDisk.cend()) {
                toWrite.insert(key, *old);
                retained.insert(key, *old);
            }
        }
        // A large file that already holds exactly these values is not written again.
        if (toWrite != m_largeOnDisk) {
            if (!write(largeFileName, userDefaultsFile::encode(toWrite)))
                return fail();
            // Updated only after a successful write, so that a later attempt compares against what
            // is really on disk.
            m_largeOnDisk = toWrite;
        }
    }
    // 2. The small file, naming the large keys.
    if (pending.main) {
        if (!write(mainFileName, userDefaultsFile::encode(smallValues, largeKeys)))
            return fail();
        m_largeKeysNamedOnDisk = largeKeys;
    }
    // 3. Values no key names any more leave the large file.
    if (!retained.isEmpty() && m_largeKeysNamedOnDisk == largeKeys) {
        if (!write(largeFileName, userDefaultsFile::encode(largeValues)))
            return fail();
        m_largeOnDisk = largeValues;
    }
    noteWriteResult(0);
    return true;
}

void UserDefaults::noteWriteResult(int error)
{
    bool announce = false;
    {
        std::lock_guard guard(m_lock);
        // A run of failures is announced once, at its first; a write that succeeds ends the run.
        announce = error != 0 && m_lastWriteError == 0;
        m_lastWriteError = error;
    }
    // m_lock is free here, but synchronize() still holds m_writeLock. A directly connected
    // receiver may read the store but must not call synchronize(), which would wait for itself.
    if (announce)
        emit writeFailed(error);
}

int UserDefaults::lastWriteError() const
{
    std::lock_guard guard(m_lock);
    return m_lastWriteError;
}

QStringList UserDefaults::unreadableKeys() const
{
    std::lock_guard guard(m_lock);
    return m_unreadableKeys;
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    // object() returns a copy made under the lock, so this and the other typed reads convert it
    // without holding the lock.
    const std::optional<UserDefaultsValue> value = object(key);
    return value ? value->string() : std::nullopt;
}

std::optional<bool> UserDefaults::boolean(const QString& key) const
{
    const std::optional<UserDefaultsValue> value = object(key);
    return value ? value->boolean() : std::nullopt;
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const
{
    const std::optional<UserDefaultsValue> value = object(key);
    return value ? value->data() : std::nullopt;
}

std::optional<QStringList> UserDefaults::stringList(const QString& key) const
{
    const std::optional<UserDefaultsValue> value = object(key);
    return value ? value->toStringList() : std::nullopt;
}

std::optional<QList<QByteArray>> UserDefaults::dataList(const QString& key) const
{
    const std::optional<UserDefaultsValue> value = object(key);
    return value ? value->toDataList() : std::nullopt;
}

double UserDefaults::doubleValue(const QString& key) const
{
    const std::optional<UserDefaultsValue> value = object(key);
    if (!value)
        return 0;
    // The types are tried in turn, and the first that answers decides the result.
    if (const auto real = value->real())
        return *real;
    if (const auto integer = value->integer())
        return double(*integer);
    if (const auto boolean = value->boolean())
        return *boolean ? 1 : 0;
    if (const auto string = value->string()) {
        bool ok = false;
        // The entire trimmed text must be a number in C notation: " 2.5 " gives 2.5, while "2.5
        // px" gives 0.
        const double parsed = string->trimmed().toDouble(&ok);
        return ok ? parsed : 0;
    }
    return 0;
}

QStringList UserDefaults::movedAsideFiles() const
{
    // load() alone adds to this list, the small file's new place before the large one's.
    std::lock_guard guard(m_lock);
    return m_movedAside;
}

} // namespace lumaroo
