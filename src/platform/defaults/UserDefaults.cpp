#include "platform/defaults/UserDefaults.h"

#include "platform/defaults/UserDefaultsFile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtDebug>

#include <cstring>

namespace lumaroo {

namespace {

const QString mainFileName = QStringLiteral("UserDefaults.json");
const QString largeFileName = QStringLiteral("UserDefaultsLargeValues.json");

bool isLarge(const UserDefaultsValue& value)
{
    const std::optional<QByteArray> data = value.data();
    return data && data->size() >= UserDefaults::largeValueBytes;
}

} // namespace

UserDefaults::UserDefaults() = default;

UserDefaults::UserDefaults(QString directory, DelayedTaskRunner& runner, FileWriter writer)
    : m_directory(std::move(directory)), m_runner(&runner),
      m_writer(writer ? std::move(writer) : FileWriter(userDefaultsFile::writeAtomically))
{
    load();
}

UserDefaults::~UserDefaults()
{
    if (m_runner) {
        {
            std::lock_guard guard(m_lock);
            if (m_scheduledWrite != 0)
                m_runner->cancel(m_scheduledWrite);
            m_scheduledWrite = 0;
        }
        synchronize();
    }
}

QString UserDefaults::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/LumarooMarkdown");
}

void UserDefaults::load()
{
    QDir().mkpath(m_directory);
    QFile::setPermissions(m_directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir folder(m_directory);
    // Temporary files of a write that never finished.
    for (const QString& name : folder.entryList({QStringLiteral(".UserDefaults*.tmp-*")}, QDir::Files | QDir::Hidden))
        folder.remove(name);

    const auto read = [&](const QString& name) -> std::optional<userDefaultsFile::Contents> {
        const QString path = folder.filePath(name);
        QFile file(path);
        if (!file.exists())
            return userDefaultsFile::Contents{};
        std::optional<userDefaultsFile::Contents> contents;
        if (file.open(QIODevice::ReadOnly))
            contents = userDefaultsFile::decode(file.readAll());
        file.close();
        if (!contents) {
            const QString aside = userDefaultsFile::moveAside(path);
            qWarning("user defaults: %s could not be read and was moved to %s", qPrintable(path),
                     aside.isEmpty() ? "nowhere" : qPrintable(aside));
            if (!aside.isEmpty())
                m_movedAside.append(aside);
        }
        return contents;
    };
    const std::optional<userDefaultsFile::Contents> main = read(mainFileName);
    const std::optional<userDefaultsFile::Contents> large = read(largeFileName);
    if (main)
        m_values = main->values;
    if (large) {
        m_largeOnDisk = large->values;
        for (auto it = large->values.cbegin(); it != large->values.cend(); ++it) {
            // Without a readable small file every large value is kept rather than lost.
            if (!main || main->largeKeys.contains(it.key()))
                m_values.insert(it.key(), it.value());
        }
    }
    if (main)
        m_largeKeysNamedOnDisk = main->largeKeys;
    for (const QString& key : m_largeKeysNamedOnDisk) {
        if (!m_values.contains(key))
            qWarning("user defaults: the value of %s is missing from %s", qPrintable(key), qPrintable(largeFileName));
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
    const std::optional<UserDefaultsValue> after = value;
    {
        std::lock_guard guard(m_lock);
        const auto it = m_values.constFind(key);
        if (it != m_values.cend())
            before = it.value();
        m_values.insert(key, std::move(value));
    }
    markChanged(before, after);
    if (before != after)
        emit valueChanged(key);
}

void UserDefaults::remove(const QString& key)
{
    std::optional<UserDefaultsValue> before;
    {
        std::lock_guard guard(m_lock);
        const auto it = m_values.constFind(key);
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
    std::lock_guard guard(m_lock);
    if (m_scheduledWrite != 0)
        return; // the write already scheduled takes this change too
    m_scheduledWrite = m_runner->schedule(writeDelaySeconds, [this] {
        {
            std::lock_guard inner(m_lock);
            m_scheduledWrite = 0;
        }
        synchronize();
    });
}

bool UserDefaults::synchronize()
{
    if (!m_runner)
        return true;
    std::lock_guard writer(m_writeLock);
    Pending pending;
    QMap<QString, UserDefaultsValue> smallValues;
    QMap<QString, UserDefaultsValue> largeValues;
    {
        std::lock_guard guard(m_lock);
        pending = m_pending;
        m_pending = {};
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
            (isLarge(it.value()) ? largeValues : smallValues).insert(it.key(), it.value());
    }
    const QSet<QString> largeKeys(largeValues.keyBegin(), largeValues.keyEnd());
    const QDir folder(m_directory);
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QDir().mkpath(m_directory);
        const int failure = m_writer(folder.filePath(name), bytes);
        if (failure != 0)
            qWarning("user defaults: writing %s failed: %s", qPrintable(folder.filePath(name)), std::strerror(failure));
        return failure == 0;
    };
    const auto fail = [&] {
        std::lock_guard guard(m_lock);
        m_pending.main = m_pending.main || pending.main;
        m_pending.large = m_pending.large || pending.large;
        return false;
    };

    // 1. Every large value the small file will name, and every one it names now, is in the large file.
    QMap<QString, UserDefaultsValue> retained;
    if (pending.large) {
        QMap<QString, UserDefaultsValue> toWrite = largeValues;
        for (const QString& key : std::as_const(m_largeKeysNamedOnDisk)) {
            const auto old = m_largeOnDisk.constFind(key);
            if (!toWrite.contains(key) && old != m_largeOnDisk.cend()) {
                toWrite.insert(key, *old);
                retained.insert(key, *old);
            }
        }
        if (toWrite != m_largeOnDisk) {
            if (!write(largeFileName, userDefaultsFile::encode(toWrite)))
                return fail();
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
    return true;
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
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
    if (const auto real = value->real())
        return *real;
    if (const auto integer = value->integer())
        return double(*integer);
    if (const auto boolean = value->boolean())
        return *boolean ? 1 : 0;
    if (const auto string = value->string()) {
        bool ok = false;
        const double parsed = string->trimmed().toDouble(&ok);
        return ok ? parsed : 0;
    }
    return 0;
}

QStringList UserDefaults::movedAsideFiles() const
{
    std::lock_guard guard(m_lock);
    return m_movedAside;
}

} // namespace lumaroo
