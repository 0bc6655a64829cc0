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

UserDefaults::UserDefaults(QString directory, DelayedTaskRunner& runner)
    : m_directory(std::move(directory)), m_runner(&runner)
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

    for (const QString& name : {mainFileName, largeFileName}) {
        const QString path = folder.filePath(name);
        QFile file(path);
        if (!file.exists())
            continue;
        std::optional<QMap<QString, UserDefaultsValue>> values;
        if (file.open(QIODevice::ReadOnly))
            values = userDefaultsFile::decode(file.readAll());
        file.close();
        if (!values) {
            const QString aside = userDefaultsFile::moveAside(path);
            qWarning("user defaults: %s could not be read and was moved to %s", qPrintable(path),
                     aside.isEmpty() ? "nowhere" : qPrintable(aside));
            if (!aside.isEmpty())
                m_movedAside.append(aside);
            continue;
        }
        for (auto it = values->cbegin(); it != values->cend(); ++it)
            m_values.insert(it.key(), it.value());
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
}

void UserDefaults::markChanged(const std::optional<UserDefaultsValue>& before,
                               const std::optional<UserDefaultsValue>& after)
{
    if (!m_runner)
        return;
    {
        std::lock_guard guard(m_lock);
        for (const auto* value : {&before, &after}) {
            if (!value->has_value())
                continue;
            if (isLarge(**value))
                m_pending.large = true;
            else
                m_pending.main = true;
        }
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
    QMap<QString, UserDefaultsValue> mainValues;
    QMap<QString, UserDefaultsValue> largeValues;
    {
        std::lock_guard guard(m_lock);
        pending = m_pending;
        m_pending = {};
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
            (isLarge(it.value()) ? largeValues : mainValues).insert(it.key(), it.value());
    }
    const QDir folder(m_directory);
    bool succeeded = true;
    const auto write = [&](bool needed, const QString& name, const QMap<QString, UserDefaultsValue>& values,
                           bool Pending::*flag) {
        if (!needed)
            return;
        QDir().mkpath(m_directory);
        const int failure = userDefaultsFile::writeAtomically(folder.filePath(name), userDefaultsFile::encode(values));
        if (failure != 0) {
            qWarning("user defaults: writing %s failed: %s", qPrintable(folder.filePath(name)), std::strerror(failure));
            std::lock_guard guard(m_lock);
            m_pending.*flag = true;
            succeeded = false;
        }
    };
    write(pending.main, mainFileName, mainValues, &Pending::main);
    write(pending.large, largeFileName, largeValues, &Pending::large);
    return succeeded;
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
