#include "persistence/history/DocumentSnapshotStore.h"
#include "document/buffer/UTF8.h"

#include "persistence/files/PosixFile.h"
#include "persistence/json/CanonicalJson.h"
#include "persistence/json/Sha256.h"
#include "persistence/records/RecordDirectory.h"
#include "persistence/records/TemporaryFile.h"
#include "platform/files/FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QLoggingCategory>
#include <QPromise>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {

namespace {

Q_LOGGING_CATEGORY(lcSnapshots, "lumaroo.snapshots")

const QString timeFormat = QStringLiteral("yyyyMMdd-HHmmss");
const QString snapshotExtension = QStringLiteral("md");
// Far more than one second can ever see; only a broken file system gets here.
constexpr int maximumNameCounter = 100000;
// A version kept right now for one caller: fifty in one second means something is wrong.
constexpr int nowNameCounterLimit = 50;

// The document's path with "." and ".." components and a trailing slash removed; symbolic links
// are not resolved, so a path through a link keeps a history of its own.
std::optional<QString> keyPathOf(const QUrl& documentURL)
{
    if (!documentURL.isLocalFile())
        return std::nullopt;
    const QString path = QDir::cleanPath(documentURL.toLocalFile());
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return path;
}

QString formatSnapshotTime(const QDateTime& time)
{
    return QLocale::c().toString(time.toLocalTime(), timeFormat);
}

std::optional<QDateTime> parseSnapshotTime(const QString& text)
{
    if (text.size() != timeFormat.size())
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i == 8 ? text[i] != QLatin1Char('-') : !text[i].isDigit() || text[i].unicode() > '9')
            return std::nullopt;
    }
    const QDateTime time = QLocale::c().toDateTime(text, timeFormat);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

// A listed file counts as a snapshot when its name, without the extension, starts with a time.
std::optional<DocumentSnapshot> makeSnapshot(const QString& directory, const QString& name, qint64 size)
{
    const QString base = name.left(name.lastIndexOf(QLatin1Char('.')));
    const QStringList pieces = base.split(QLatin1Char('-'));
    const auto date = parseSnapshotTime(pieces.mid(0, 2).join(QLatin1Char('-')));
    if (!date)
        return std::nullopt;
    return DocumentSnapshot{name, *date, QUrl::fromLocalFile(directory + QLatin1Char('/') + name),
                            std::max<qint64>(size, 0)};
}

bool isSnapshotFileName(const QString& name)
{
    if (name.startsWith(QLatin1Char('.')))
        return false;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && QStringView(name).sliced(dot + 1) == snapshotExtension;
}

FileDescriptor openDirectory(const QString& path)
{
    return FileDescriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The whole content of a regular file in the folder, never through a link.
std::optional<QByteArray> readSnapshotFile(int directory, const QString& name)
{
    const FileDescriptor file(
        ::openat(directory, QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file.isValid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return bytes;
        bytes.append(buffer, count);
    }
}

// The text as read back equals the new text when the two are canonically equivalent, as the
// version history compares texts.
bool isSameText(const QByteArray& storedBytes, const QString& text)
{
    if (!isValidUTF8(storedBytes))
        return false;
    const QString stored = decodeUTF8(storedBytes);
    return stored == text ||
           stored.normalized(QString::NormalizationForm_D) == text.normalized(QString::NormalizationForm_D);
}

struct PublishFailure {
    const char* step;
    int error;
};

// Writes the bytes to an owner-only temporary file and moves it to the first free name for this
// second (stamp.md, then stamp-2.md up to the last counter), never replacing a snapshot that
// appeared meanwhile: the name is taken at the rename, so two writers of one second, on the queue
// or not, cannot pick the same one. EEXIST when every name is taken.
std::optional<PublishFailure> publishSnapshot(const QString& directory, const QByteArray& bytes, const QDateTime& now,
                                              int lastCounter)
{
    const FileDescriptor folder = openDirectory(directory);
    if (!folder.isValid())
        return PublishFailure{"cannot open snapshot folder", errno};
    TemporaryFile temporary(folder.get(), recordDirectory::temporaryName(".snapshot-"));
    if (const int error = temporary.create())
        return PublishFailure{"cannot create snapshot file", error};
    const QString stem = formatSnapshotTime(now);
    int result = EIO;
    // The name is chosen at the rename, so the temporary file is moved by hand rather than
    // published under one final name.
    if (temporary.write(bytes) == 0 && temporary.sync() == 0) {
        for (int counter = 1; counter <= lastCounter; ++counter) {
            const QString name = counter == 1
                                     ? stem + QStringLiteral(".md")
                                     : stem + QLatin1Char('-') + QString::number(counter) + QStringLiteral(".md");
            result = renameWithoutReplacing(folder.get(), temporary.name(), folder.get(), QFile::encodeName(name));
            if (result != EEXIST)
                break;
        }
        if (result == 0)
            ::fsync(folder.get());
    }
    if (result != 0)
        return PublishFailure{"cannot write snapshot", result};
    return std::nullopt;
}

// True when a snapshot file of the folder holds exactly these bytes.
bool folderHoldsBytes(const QString& directory, const QByteArray& bytes)
{
    const FileDescriptor folder = openDirectory(directory);
    if (!folder.isValid())
        return false;
    const int duplicate = ::dup(folder.get());
    if (duplicate < 0)
        return false;
    DIR* stream = ::fdopendir(duplicate);
    if (!stream) {
        ::close(duplicate);
        return false;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(stream)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!isSnapshotFileName(name))
            continue;
        const auto stored = readSnapshotFile(folder.get(), name);
        if (stored && *stored == bytes) {
            found = true;
            break;
        }
    }
    ::closedir(stream);
    return found;
}

} // namespace

size_t qHash(const DocumentSnapshot& snapshot, size_t seed)
{
    return qHashMulti(seed, snapshot.id, snapshot.date, snapshot.fileURL, snapshot.characterCount);
}

DocumentSnapshotStore::DocumentSnapshotStore(std::optional<QString> rootDirectory, const Clock& clock)
    : m_rootDirectory(std::move(rootDirectory)), m_clock(clock)
{
    m_queue.setMaxThreadCount(1);
    m_queue.setThreadPriority(QThread::LowPriority);
}

DocumentSnapshotStore::~DocumentSnapshotStore()
{
    m_queue.waitForDone();
}

std::optional<QString> DocumentSnapshotStore::defaultRootDirectory()
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        return std::nullopt;
    return dataHome + QStringLiteral("/LumarooMarkdown/Snapshots");
}

void DocumentSnapshotStore::saveSnapshot(const QString& text, const QUrl& documentURL, Reason reason)
{
    const auto keyPath = keyPathOf(documentURL);
    if (!keyPath)
        return;
    m_queue.start([this, text, path = *keyPath, reason] { writeSnapshot(text, path, reason); });
}

QFuture<QList<DocumentSnapshot>> DocumentSnapshotStore::snapshots(const QUrl& documentURL)
{
    const auto keyPath = keyPathOf(documentURL);
    // A promise rather than QtConcurrent::run: a future of the latter runs its job at once in
    // the waiting thread when the pool has not started it yet, ahead of saves queued before it.
    auto promise = std::make_shared<QPromise<QList<DocumentSnapshot>>>();
    QFuture<QList<DocumentSnapshot>> future = promise->future();
    promise->start();
    m_queue.start([this, keyPath, promise] {
        const auto directory = keyPath ? snapshotDirectory(*keyPath) : std::nullopt;
        promise->addResult(directory ? listSnapshots(*directory) : QList<DocumentSnapshot>());
        promise->finish();
    });
    return future;
}

// One folder per document path: the first 24 hexadecimal digits of the SHA-256 of its UTF-8 bytes.
std::optional<QString> DocumentSnapshotStore::snapshotDirectory(const QString& keyPath) const
{
    if (!m_rootDirectory)
        return std::nullopt;
    const QString digest = sha256HexDigest(keyPath.toUtf8());
    return *m_rootDirectory + QLatin1Char('/') + digest.left(24);
}

void DocumentSnapshotStore::writeSnapshot(const QString& text, const QString& keyPath, Reason reason)
{
    const auto directory = snapshotDirectory(keyPath);
    if (!directory)
        return;
    // Owner-only, like every private folder of the application.
    if (const int error = makeDirectories(QFile::encodeName(*directory), 0700))
        qCInfo(lcSnapshots) << "cannot create snapshot folder, errno" << error;
    const QList<DocumentSnapshot> existing = listSnapshots(*directory);
    const QDateTime now = m_clock.now();
    if (!existing.isEmpty()) {
        const DocumentSnapshot& newest = existing.first();
        // A newest snapshot dated in the future also holds autosaves back.
        if (reason == Reason::autosave && newest.date.msecsTo(now) < qint64(autosaveMinimumInterval * 1000))
            return;
        const FileDescriptor folder = openDirectory(*directory);
        const auto stored = folder.isValid() ? readSnapshotFile(folder.get(), newest.id) : std::nullopt;
        if (stored && isSameText(*stored, text))
            return;
    }
    if (const auto failure = publishSnapshot(*directory, text.toUtf8(), now, maximumNameCounter))
        qCInfo(lcSnapshots) << failure->step << "errno" << failure->error;
    pruneSnapshots(*directory);
}

void DocumentSnapshotStore::saveSnapshotNow(const QString& text, const QUrl& documentURL, const QDateTime& date)
{
    const auto keyPath = keyPathOf(documentURL);
    if (!keyPath)
        throw FileSystemError::invalidFileName(documentURL.toString());
    const auto directory = snapshotDirectory(*keyPath);
    if (!directory)
        throw FileSystemError(ENOENT, QString());
    if (const int error = makeDirectories(QFile::encodeName(*directory), 0700))
        throw FileSystemError(error, *directory);
    const QByteArray bytes = text.toUtf8();
    if (folderHoldsBytes(*directory, bytes))
        return;
    if (const auto failure = publishSnapshot(*directory, bytes, date, nowNameCounterLimit))
        throw FileSystemError(failure->error, *directory);
}

QList<DocumentSnapshot> DocumentSnapshotStore::listSnapshots(const QString& directory) const
{
    QList<DocumentSnapshot> result;
    FileDescriptor folder = openDirectory(directory);
    if (!folder.isValid())
        return result;
    DIR* stream = ::fdopendir(folder.get());
    if (!stream)
        return result;
    folder.release();
    while (const dirent* entry = ::readdir(stream)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!isSnapshotFileName(name))
            continue;
        // Only plain files are ours: a link or a folder named like a snapshot is never read,
        // counted or deleted.
        struct stat status {};
        if (::fstatat(::dirfd(stream), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            continue;
        if (auto snapshot = makeSnapshot(directory, name, status.st_size))
            result.append(std::move(*snapshot));
    }
    ::closedir(stream);
    std::stable_sort(result.begin(), result.end(), [](const DocumentSnapshot& a, const DocumentSnapshot& b) {
        if (a.date != b.date)
            return a.date > b.date;
        return a.id > b.id;
    });
    return result;
}

void DocumentSnapshotStore::pruneSnapshots(const QString& directory) const
{
    const QList<DocumentSnapshot> snapshots = listSnapshots(directory);
    const QDateTime cutoff = m_clock.now().addMSecs(-qint64(maxAge * 1000));
    for (qsizetype index = 0; index < snapshots.size(); ++index) {
        if (index >= keepCount || snapshots[index].date < cutoff)
            ::unlink(QFile::encodeName(snapshots[index].fileURL.toLocalFile()).constData());
    }
}

} // namespace lumaroo
