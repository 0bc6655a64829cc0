#pragma once

#include "persistence/history/BasicHistoryCheckpointStore.h"
#include "persistence/json/CanonicalJson.h"
#include "persistence/json/Sha256.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {

inline void PrintTo(const HistoryStoreError& error, std::ostream* out)
{
    *out << "HistoryStoreError(" << error.what() << ")";
}

namespace test {

// A checkpoint small enough to make hundreds of, with the facts the store reads of a real one; a
// checkpoint that says it does not restore stands for one whose history does not replay.
struct FakeCheckpoint {
    QUuid persistenceID;
    quint64 revision = 0;
    QString text;
    std::optional<QUrl> sourceURL;
    bool clean = true;
    bool restores = true;
};

struct FakeRestoreError final : std::runtime_error {
    FakeRestoreError() : std::runtime_error("The fake history does not replay.") {}
};

} // namespace test

template <> struct HistoryCheckpointTraits<test::FakeCheckpoint> {
    static JsonValue encode(const test::FakeCheckpoint& checkpoint)
    {
        JsonValue::Object members{
            {"clean", checkpoint.clean},          {"persistenceID", JsonValue::fromUuid(checkpoint.persistenceID)},
            {"restores", checkpoint.restores},    {"revision", checkpoint.revision},
            {"text", JsonValue(checkpoint.text)},
        };
        if (checkpoint.sourceURL)
            members.emplace("sourceURL", JsonValue::fromUtf8(checkpoint.sourceURL->toEncoded()));
        return JsonValue(std::move(members));
    }
    static test::FakeCheckpoint decode(const JsonValue& value)
    {
        test::FakeCheckpoint checkpoint;
        checkpoint.clean = value.member("clean").toBool();
        checkpoint.persistenceID = value.member("persistenceID").toUuid();
        checkpoint.restores = value.member("restores").toBool();
        checkpoint.revision = value.member("revision").toUInt64();
        checkpoint.text = value.member("text").toString();
        // Stands for a codec that reads a member back other than it was written.
        if (checkpoint.text == QLatin1String("read back otherwise"))
            checkpoint.text += QLatin1Char('!');
        if (const JsonValue* url = value.optionalMember("sourceURL"))
            checkpoint.sourceURL = QUrl::fromEncoded(url->utf8());
        return checkpoint;
    }
    // How often a checkpoint was proven to restore, counted for the tests that need it.
    static inline std::atomic<int> restoreProofs = 0;

    static void verifyRestores(const test::FakeCheckpoint& checkpoint)
    {
        ++restoreProofs;
        if (!checkpoint.restores)
            throw test::FakeRestoreError();
    }
    static void addToBudget(const test::FakeCheckpoint& checkpoint, historyRecord::Budget& budget)
    {
        budget.addUTF8(checkpoint.text);
    }
    static QUuid persistenceID(const test::FakeCheckpoint& checkpoint) { return checkpoint.persistenceID; }
    static quint64 revision(const test::FakeCheckpoint& checkpoint) { return checkpoint.revision; }
    static std::optional<QUrl> sourceURL(const test::FakeCheckpoint& checkpoint) { return checkpoint.sourceURL; }
    static bool isClean(const test::FakeCheckpoint& checkpoint) { return checkpoint.clean; }
};

namespace test {

// The HistoryStoreError the call throws, or none.
template <typename Call> std::optional<HistoryStoreError> storeErrorOf(Call&& call)
{
    try {
        call();
    } catch (const HistoryStoreError& error) {
        return error;
    }
    return std::nullopt;
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Writes a file as a record would be written by hand: exclusive, owner-only.
inline void writePrivateFile(const QString& path, const QByteArray& bytes)
{
    const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0) << path.toStdString();
    ASSERT_EQ(::write(file, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
    ::close(file);
}

// The record bytes of a payload written by hand, with its digest computed over the given payload
// as it stands (so a payload that says something wrong still carries its right digest).
inline QByteArray recordBytesWithDigest(const JsonValue& payload, const QString& digest)
{
    return encodeSortedKeysJSON(JsonValue::Object{{"payload", payload}, {"sha256", JsonValue(digest)}});
}

inline QByteArray recordBytes(const JsonValue& payload)
{
    return recordBytesWithDigest(payload, sha256HexDigest(encodeSortedKeysJSON(payload)));
}

// A copy of an object with one member replaced.
inline JsonValue withMember(const JsonValue& object, const QByteArray& key, JsonValue value)
{
    JsonValue::Object members = object.object();
    members.insert_or_assign(key, std::move(value));
    return JsonValue(std::move(members));
}

} // namespace test
} // namespace lumaroo
