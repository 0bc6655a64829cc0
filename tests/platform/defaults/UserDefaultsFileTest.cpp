/*
 * Pins the bytes of the stored file format by comparing the encoder with a reference built through
 * Qt's own JSON classes. What the encoder writes is then decoded and must give back the same
 * values. A change in key order, escaping or spacing shows up here.
 */
#include "platform/defaults/UserDefaultsFile.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// The file as Qt's compact JSON writer puts it out, the bytes stored files were written with.
QByteArray writtenByQt(const QMap<QString, UserDefaultsValue>& values, const QSet<QString>& largeKeys = {})
{
    // Handles data and integers alone; a value of another type would become an empty object.
    // Integers go in as strings, because a JSON number read as a double loses digits beyond 2^53.
    QJsonObject members;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        QJsonObject typed;
        if (const std::optional<QByteArray> data = it.value().data())
            typed.insert(QStringLiteral("data"), QString::fromLatin1(data->toBase64()));
        else if (const std::optional<qint64> integer = it.value().integer())
            typed.insert(QStringLiteral("int"), QString::number(*integer));
        members.insert(it.key(), typed);
    }
    // A large key leaves just a marker here, since its value is kept in the other file.
    for (const QString& key : largeKeys)
        members.insert(key, QJsonObject{{QStringLiteral("large"), true}});
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), 1}, {QStringLiteral("values"), members}})
        .toJson(QJsonDocument::Compact);
}

TEST(UserDefaultsFile, FilesOfDataAreTheBytesQtsWriterWritesWhateverTheKeys)
{
    const QByteArray drafts = QByteArray("[{\"text\":\"é\\n\"}]").repeated(5'000);
    // The length is given because the first byte is zero, where the constructor would otherwise
    // stop.
    const QByteArray binary("\0\x01\xFF\xFE/+=", 7);
    const QList<QMap<QString, UserDefaultsValue>> files = {
        {},
        {{"LumarooMarkdown2.AutosavedSessionDrafts", drafts}},
        {{"LumarooMarkdown2.AutosavedSessionDrafts", drafts}, {"a/b.c d", binary}, {"Z", QByteArray()}},
        // Keys the writer escapes or that are no ASCII, and values of other types.
        {{"quote \" and \\ and \t", binary}, {"entwürfe", drafts}, {"drafts", drafts}},
        {{"drafts", drafts}, {"count", qint64(3)}},
    };
    for (const auto& values : files) {
        const QByteArray written = userDefaultsFile::encode(values);
        EXPECT_EQ(written, writtenByQt(values)) << written.left(200).toStdString();
        const std::optional<userDefaultsFile::Contents> read = userDefaultsFile::decode(written);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->values, values);
    }
    const QMap<QString, UserDefaultsValue> small{{"bookmark", binary}};
    EXPECT_EQ(userDefaultsFile::encode(small, {"drafts"}), writtenByQt(small, {"drafts"}));
}

} // namespace
} // namespace lumaroo
