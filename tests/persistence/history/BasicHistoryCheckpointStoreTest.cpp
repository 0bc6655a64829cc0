/*
 * Runs a checkpoint store, instantiated with a fake checkpoint type, against a real temporary
 * folder, so permissions, links, inodes and modification times take part in the results. A typical
 * test saves through the store, alters the files directly, then compares the inventory, the error
 * text and the folder's entries with what that change must cause. Each save returns a snapshot,
 * and the next save of the same document has to pass it as the expected latest record. The
 * fixture's hook records the write stages and can throw at a chosen one, which is also how folders
 * with two generations of a document are made. A derived fixture fills the folder up to its limits
 * to test which documents give way to a new one.
 */
#include "persistence/history/BasicHistoryCheckpointStore.h"
#include "persistence/history/BasicHistoryCheckpointStoreDefinitions.h"

#include "persistence/history/HistoryStoreTestSupport.h"
#include "persistence/support/QtPrinters.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {
namespace {

using test::FakeCheckpoint;
using test::storeErrorOf;
using Store = BasicHistoryCheckpointStore<FakeCheckpoint>;
using Kind = HistoryStoreError::Kind;
using Stage = HistoryWriteStage;

// Turns the optional into text so that a call which failed to throw shows up as "no error" in the
// comparison, instead of the test reading an empty optional.
QString description(const std::optional<HistoryStoreError>& error)
{
    return error ? error->description() : QStringLiteral("no error");
}

// The folder lies two levels below the temporary directory and the fixture never creates it. The
// store makes it on construction, so tests call makeStore() before they place files by hand, or
// create the folder themselves when its mode is the point.
class BasicHistoryCheckpointStoreTest : public ::testing::Test {
protected:
    QString folder() const { return directory.filePath(QStringLiteral("LumarooMarkdown/DocumentHistory")); }
    QString path(const QString& name) const { return folder() + QLatin1Char('/') + name; }

    std::unique_ptr<Store> makeStore()
    {
        // The hook captures this, so a store must not outlive its fixture. It reads failingStage
        // at each call, which lets a test arm or disarm a failure on a store that already exists.
        return std::make_unique<Store>(QUrl::fromLocalFile(folder()), [this](Stage stage) {
            // Recorded before the possible throw, so the stage that failed is the last element of
            // stagesSeen.
            stagesSeen.push_back(stage);
            // An empty optional compares unequal to every stage, so nothing is thrown until a test
            // arms one. The std::runtime_error also tells an injected failure apart from the
            // store's own HistoryStoreError.
            if (failingStage == stage)
                throw std::runtime_error("injected failure");
        });
    }

    // The document's identity, written as 32 hex digits, becomes the file name in the source URL,
    // so different documents never share a source file. Tests that need an unclean, file-less or
    // non-restoring checkpoint start from this one and change a single field.
    static FakeCheckpoint checkpoint(const QUuid& document, quint64 revision = 1, const QString& text = "text")
    {
        return FakeCheckpoint{document,
                              revision,
                              text,
                              QUrl::fromLocalFile(QStringLiteral("/home/writer/") + document.toString(QUuid::Id128) +
                                                  QStringLiteral(".md")),
                              true,
                              true};
    }

    // Every name in the folder, hidden ones included, sorted.
    QStringList entries() const
    {
        // Hidden is needed because temporary files start with a dot, and System because a dangling
        // link would otherwise be left out. Without "." and ".." an empty list means an empty
        // folder.
        return QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                        QDir::Name);
    }

    // Keeps the order of the inventory, so comparisons built on it also check that records are
    // listed by file name.
    static std::vector<QString> recordNames(const Store::Inventory& inventory)
    {
        std::vector<QString> names;
        for (const Store::RecordSnapshot& record : inventory.records)
            names.push_back(record.fileName);
        return names;
    }

    // The document's newest record as listed now.
    static Store::RecordSnapshot latestOf(Store& store, const QUuid& document)
    {
        // Takes a fresh inventory on each call. A document whose records are damaged or ambiguous
        // is missing from the latest records just like one that was never written, and both end in
        // the exception below, which stops the test before it works with a made-up snapshot.
        for (const Store::RecordSnapshot& record : Store::latestRecordsByPersistenceID(store.inventory())) {
            if (record.persistenceID == document)
                return record;
        }
        throw std::runtime_error("the document has no latest record");
    }

    // A valid record put in place without the store (and without its syncs), for folders that
    // need many records.
    QString writeRecordByHand(const FakeCheckpoint& checkpoint, const HistoryRecordContext& context = {})
    {
        // Format version 1, a new record identity and generation 1: the same shape as a document's
        // first save. Tests that use this helper must not expect a later generation.
        const historyRecord::Header header{1, QUuid::createUuid(), checkpoint.persistenceID, 1};
        const QByteArray payload = encodeSortedKeysJSON(
            historyRecord::payloadJson(header, HistoryCheckpointTraits<FakeCheckpoint>::encode(checkpoint), context));
        // The name comes from the same header as the payload. The two must agree, because a record
        // whose name does not match its contents is refused as invalidRecord.
        const QString name = QString::fromLatin1(historyRecord::recordFileName(header));
        test::writePrivateFile(path(name), historyRecord::envelopeBytes(payload));
        return name;
    }

    // Eviction goes by modification time and the parsed-record cache notices its change, so tests
    // set it explicitly instead of depending on how fast they run. A failed assertion in here
    // returns from this helper only, and the calling test goes on.
    static void setModificationTime(const QString& file, qint64 seconds)
    {
        // The first element is the access time and the second the modification time. Both get
        // whole seconds with zero nanoseconds, so the order between files is exact.
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    test::TemporaryDirectory directory;
    // Stays armed until it is reset. A test that wants the next write to succeed has to reset it
    // first, or that write fails at the same stage.
    std::optional<Stage> failingStage;
    // Collects the stages of all writes by stores from makeStore(), so a test clears it just
    // before the write it wants to examine.
    std::vector<Stage> stagesSeen;
};

// Walks through the claims a caller can make about the latest record. An empty optional claims
// that the document has none, and a snapshot claims that exactly this record is the newest. The
// store accepts a write only when the claim matches the folder, which keeps two writers from
// silently overwriting each other.
TEST_F(BasicHistoryCheckpointStoreTest, FirstWriteIsGenerationOneAndLaterWritesMustNameTheLatest)
{
    auto store = makeStore();
    const QUuid document = QUuid::createUuid();
    const Store::RecordSnapshot first = store->saveCheckpoint(checkpoint(document, 1), {}, std::nullopt);
    EXPECT_EQ(first.generation, 1u);
    EXPECT_EQ(first.persistenceID, document);
    EXPECT_FALSE(first.retainedPreviousRecord);
    EXPECT_FALSE(first.capacityCleanupIncomplete);

    // The same empty claim that was right for the first write is wrong now, since generation 1
    // exists.
    EXPECT_EQ(description(storeErrorOf([&] { store->saveCheckpoint(checkpoint(document, 2), {}, std::nullopt); })),
              "staleRecord");
    const QUuid other = QUuid::createUuid();
    const Store::RecordSnapshot foreign = store->saveCheckpoint(checkpoint(other), {}, std::nullopt);
    // A valid snapshot that is still on disk does not help when it belongs to another document.
    EXPECT_EQ(description(storeErrorOf([&] { store->saveCheckpoint(checkpoint(document, 2), {}, foreign); })),
              "staleRecord");

    const Store::RecordSnapshot second = store->saveCheckpoint(checkpoint(document, 2), {}, first);
    EXPECT_EQ(second.generation, 2u);
    const Store::Inventory inventory = store->inventory();
    EXPECT_TRUE(inventory.issues.empty());
    // File names begin with random identities, so which of the two sorts first differs from run to
    // run. Taking min and max rebuilds the sorted order.
    EXPECT_EQ(recordNames(inventory), (std::vector<QString>{std::min(second.fileName, foreign.fileName),
                                                            std::max(second.fileName, foreign.fileName)}));
    EXPECT_FALSE(QFile::exists(path(first.fileName)));
    // The first record is gone, so naming it again is a stale claim.
    EXPECT_EQ(description(storeErrorOf([&] { store->saveCheckpoint(checkpoint(document, 3), {}, first); })),
              "staleRecord");
}

// The sequence is revision 5, 5, then 4. Repeating 5 still produces generation 2, because
// generations count the writes while revisions come from the caller. Going back to 4 is refused
// although the snapshot passed is the true latest.
TEST_F(BasicHistoryCheckpointStoreTest, RevisionMayRepeatButNeverGoBack)
{
    auto store = makeStore();
    const QUuid document = QUuid::createUuid();
    const Store::RecordSnapshot first = store->saveCheckpoint(checkpoint(document, 5), {}, std::nullopt);
    const Store::RecordSnapshot same = store->saveCheckpoint(checkpoint(document, 5, "again"), {}, first);
    EXPECT_EQ(same.generation, 2u);
    EXPECT_EQ(description(storeErrorOf([&] { store->saveCheckpoint(checkpoint(document, 4), {}, same); })),
              "staleRecord");
}

// Pins the on-disk format: name, modes, key order, escaping and the two digests. Changing any of
// these would make records already on users' disks unreadable or rename them, so a failure here is
// a compatibility question and not only a test to adjust.
TEST_F(BasicHistoryCheckpointStoreTest, RecordsAreOwnerOnlyCanonicalFilesNamedAfterTheirPayload)
{
    auto store = makeStore();
    const QUuid document = QUuid::createUuid();
    Store::Context context;
    context.shouldRestoreOnLaunch = true;
    context.displayName = QStringLiteral("Notes/Today");
    context.sourceBookmark = QByteArray("bookmark bytes");
    const Store::RecordSnapshot record =
        store->saveCheckpoint(checkpoint(document, 3, QStringLiteral("a/b \"quoted\"")), context, std::nullopt);

    // The name reads document identity, generation, record identity, with both identities in upper
    // case and the generation in plain decimal, here 1.
    EXPECT_EQ(record.fileName, document.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("-1-") +
                                   record.id.toString(QUuid::WithoutBraces).toUpper() +
                                   QStringLiteral(".history.json"));
    EXPECT_EQ(entries(), QStringList{record.fileName});
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path(record.fileName)).constData(), &status), 0);
    // The mask 07777 drops the file type but keeps the set-id and sticky bits, so equality also
    // proves that none of those are set.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(folder()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);

    const QByteArray bytes = test::readAll(path(record.fileName));
    // The snapshot's digest covers the whole file, envelope included. The sha256 member inside the
    // file is a different value: it covers the payload alone.
    EXPECT_EQ(record.digest, sha256HexDigest(bytes));
    // Keys are sorted, so "payload" comes before "sha256" and "checkpoint" before "context" and
    // "formatVersion". Slashes are written as \/ in the strings checked below.
    EXPECT_TRUE(bytes.startsWith("{\"payload\":{\"checkpoint\":{"));
    EXPECT_TRUE(bytes.contains("\"text\":\"a\\/b \\\"quoted\\\"\""));
    EXPECT_TRUE(bytes.contains("\"sourceURL\":\"file:\\/\\/\\/home\\/writer\\/"));
    EXPECT_TRUE(bytes.contains("\"displayName\":\"Notes\\/Today\""));
    EXPECT_FALSE(bytes.contains(' ') && !bytes.contains("a\\/b \\\"quoted"));
    EXPECT_FALSE(bytes.endsWith('\n'));

    const Store::Inventory inventory = store->inventory();
    ASSERT_EQ(inventory.records.size(), 1u);
    const Store::RecordSnapshot& listed = inventory.records.front();
    EXPECT_EQ(listed, record);
    EXPECT_EQ(listed.context, context);
    EXPECT_EQ(listed.checkpoint.text, QStringLiteral("a/b \"quoted\""));
    EXPECT_EQ(listed.checkpoint.revision, 3u);
    EXPECT_EQ(inventory.usedEntries, 1);
    EXPECT_EQ(inventory.usedBytes, bytes.size());
    EXPECT_EQ(inventory.maximumEntries, 128);
    // 536,870,912 bytes is 512 MiB for the whole folder and 134,217,728 bytes is 128 MiB for one
    // record, so four records of the largest size would fill the folder long before 128 entries
    // do.
    EXPECT_EQ(inventory.maximumStorageBytes, 536'870'912);
    EXPECT_EQ(inventory.maximumRecordBytes, 134'217'728);
    EXPECT_EQ(store->loadCheckpoint(listed).text, QStringLiteral("a/b \"quoted\""));
}

// An empty folder is a normal state and not an error: the store has just created it, and the
// listing comes back without records, issues or usage.
TEST_F(BasicHistoryCheckpointStoreTest, AnEmptyFolderHasNothingAndUsesNothing)
{
    auto store = makeStore();
    const Store::Inventory inventory = store->inventory();
    EXPECT_TRUE(inventory.records.empty());
    EXPECT_TRUE(inventory.issues.empty());
    EXPECT_EQ(inventory.usedEntries, 0);
    EXPECT_EQ(inventory.usedBytes, 0);
}

// Each case rewrites a valid record by hand; the folder then lists it as an issue with the reason,
// the document has no latest record and cannot be written until the damage is removed.
TEST_F(BasicHistoryCheckpointStoreTest, TamperedRecordsAreIssuesThatBlockTheirDocument)
{
    // What replaces the original record: a file name and its full contents. Cases that need the
    // name to stay as it was hand the original name back.
    struct Tampered {
        QByteArray name;
        QByteArray bytes;
    };
    // The tamper function gets the original name, the file's bytes and the decoded payload, and
    // picks whichever of them it needs. The reason is compared exactly, so a case that fails an
    // earlier check than intended is noticed where the two reasons differ.
    struct Case {
        const char* what;
        std::function<Tampered(const QByteArray& name, const QByteArray& bytes, const JsonValue& payload)> tamper;
        QString reason;
    };
    // Builds the file name that fits the changed payload. Without it, changing a header field
    // would also make name and payload disagree, and the case would pass for that reason instead
    // of its own.
    const auto renamed = [](const JsonValue& payload) {
        historyRecord::Header header;
        header.formatVersion = payload.member("formatVersion").toInt64();
        header.id = payload.member("id").toUuid();
        header.persistenceID = payload.member("persistenceID").toUuid();
        header.generation = payload.member("generation").toUInt64();
        return historyRecord::recordFileName(header);
    };
    const Case cases[] = {
        {"one changed byte",
         [](const QByteArray& name, QByteArray bytes, const JsonValue&) {
             // The replacement has the same length and leaves the JSON well formed, so the digest
             // is what gives the change away.
             bytes.replace("original text", "original texu");
             return Tampered{name, bytes};
         },
         "invalidRecord"},
        {"a wrong digest",
         [](const QByteArray& name, const QByteArray&, const JsonValue& payload) {
             // A well-formed digest, but of other content.
             return Tampered{name, test::recordBytesWithDigest(payload, sha256HexDigest("something else"))};
         },
         "invalidRecord"},
        {"the right digest in upper case",
         [](const QByteArray& name, const QByteArray&, const JsonValue& payload) {
             // The digest is the correct one for the payload's sorted-key encoding and differs
             // only in letter case, so the comparison has to be exact.
             return Tampered{
                 name, test::recordBytesWithDigest(payload, sha256HexDigest(encodeSortedKeysJSON(payload)).toUpper())};
         },
         "invalidRecord"},
        {"format version 2",
         [](const QByteArray& name, const QByteArray&, const JsonValue& payload) {
             // recordBytes, unlike recordBytesWithDigest, takes no digest from the caller. The
             // record is meant to be consistent in itself, with the version as the one thing
             // wrong.
             return Tampered{name, test::recordBytes(test::withMember(payload, "formatVersion", 2))};
         },
         "invalidRecord"},
        {"generation 0",
         [&](const QByteArray&, const QByteArray&, const JsonValue& payload) {
             // Generations start at 1. Both the name and the payload say 0 here, so the value
             // itself is the ground for refusal.
             const JsonValue changed = test::withMember(payload, "generation", 0);
             return Tampered{renamed(changed), test::recordBytes(changed)};
         },
         "invalidRecord"},
        {"a lower-case identity in the name",
         [](const QByteArray& name, const QByteArray& bytes, const JsonValue&) {
             // An identity without braces is 36 characters long, 32 hex digits and 4 hyphens, so
             // left(36) is exactly the document's identity and the rest of the name stays as it
             // was.
             return Tampered{name.left(36).toLower() + name.mid(36), bytes};
         },
         "invalidRecord"},
        {"a generation with a leading zero in the name",
         [](const QByteArray& name, const QByteArray& bytes, const JsonValue&) {
             QByteArray changed = name;
             // The groups of an identity are 4, 8 or 12 digits long, so "-1-" can match only the
             // generation between the two identities. One number must have one spelling, or the
             // same record could sit under several names.
             changed.replace("-1-", "-01-");
             return Tampered{changed, bytes};
         },
         "invalidRecord"},
        {"a persistence identity that is not the checkpoint's",
         [&](const QByteArray&, const QByteArray&, const JsonValue& payload) {
             // The envelope's identity changes while the checkpoint keeps its own. The new name
             // follows the envelope, so the issue is filed under the new random identity and the
             // write check at the end of the loop does not apply to this case.
             const JsonValue changed =
                 test::withMember(payload, "persistenceID", JsonValue::fromUuid(QUuid::createUuid()));
             return Tampered{renamed(changed), test::recordBytes(changed)};
         },
         "invalidRecord"},
        {"a context without its restore flag",
         [](const QByteArray& name, const QByteArray&, const JsonValue& payload) {
             // The flag has no default when it is missing. The expected reason is the decoder's
             // own message, which names the absent member.
             return Tampered{name, test::recordBytes(test::withMember(payload, "context", JsonValue::Object{}))};
         },
         QString::fromUtf8(JsonError(JsonError::Kind::missingMember, -1, "shouldRestoreOnLaunch").what())},
        {"a checkpoint that does not restore",
         [](const QByteArray& name, const QByteArray&, const JsonValue& payload) {
             // The flag sits two levels down, so the checkpoint is changed first and then put back
             // into the payload. The reason is the fake checkpoint's own text, which shows that
             // the store passes on why a restore failed.
             const JsonValue checkpoint = test::withMember(payload.member("checkpoint"), "restores", false);
             return Tampered{name, test::recordBytes(test::withMember(payload, "checkpoint", checkpoint))};
         },
         "The fake history does not replay."},
        {"a recovery source on another host",
         [](const QByteArray& name, const QByteArray&, const JsonValue& payload) {
             // The scheme is "file", but the host "server" means the path is not on this machine.
             const JsonValue context =
                 test::withMember(payload.member("context"), "recoverySourceURL", "file://server/Notes.md");
             return Tampered{name, test::recordBytes(test::withMember(payload, "context", context))};
         },
         "invalidRecord"},
        {"not JSON at all",
         [](const QByteArray& name, const QByteArray&, const JsonValue&) {
             // The leading "n" could begin null, so the parser gives up at the "o" that follows,
             // at offset 1.
             return Tampered{name, QByteArray("not a record")};
         },
         QString::fromUtf8(JsonError(JsonError::Kind::unexpectedCharacter, 1).what())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder. Damage left over from the case before would add a
        // second issue and break the counts below.
        QDir(folder()).removeRecursively();
        auto store = makeStore();
        const QUuid document = QUuid::createUuid();
        const Store::RecordSnapshot original =
            store->saveCheckpoint(checkpoint(document, 1, "original text"), {}, std::nullopt);
        const QByteArray bytes = test::readAll(path(original.fileName));
        const Tampered tampered = c.tamper(original.fileName.toLatin1(), bytes, decodeJSON(bytes).member("payload"));
        // The original has to go first. Some cases write under a new name, and the intact record
        // would then remain beside the tampered one and be listed as valid.
        ASSERT_TRUE(QFile::remove(path(original.fileName)));
        test::writePrivateFile(path(QString::fromLatin1(tampered.name)), tampered.bytes);

        const Store::Inventory inventory = store->inventory();
        EXPECT_TRUE(inventory.records.empty());
        ASSERT_EQ(inventory.issues.size(), 1u);
        EXPECT_EQ(inventory.issues.front().fileName, QString::fromLatin1(tampered.name));
        EXPECT_EQ(inventory.issues.front().reason, c.reason);
        // The identity of an issue is read from the file name, since the contents of a damaged
        // file cannot be relied on. A name that yields no identity gives an issue that belongs to
        // no document.
        EXPECT_EQ(inventory.issues.front().persistenceID, historyRecord::persistenceIDOfName(tampered.name));
        // The block applies only when the name still points to this document. The write claims
        // that no record exists, which would be staleRecord beside an intact one. Getting
        // invalidRecord shows that the damage is reported before the claim is compared.
        if (inventory.issues.front().persistenceID == document) {
            EXPECT_EQ(
                description(storeErrorOf([&] { store->saveCheckpoint(checkpoint(document, 2), {}, std::nullopt); })),
                "invalidRecord");
        }
    }
}

// The digest inside a record is checked against the payload's sorted-key encoding, not against the
// bytes as they stand in the file. A record that another JSON writer spelled differently therefore
// stays valid as long as its values are the same.
TEST_F(BasicHistoryCheckpointStoreTest, DigestCoversWhatTheRecordMeansNotHowItIsSpelled)
{
    auto store = makeStore();
    const QUuid document = QUuid::createUuid();
    const Store::RecordSnapshot original = store->saveCheckpoint(checkpoint(document), {}, std::nullopt);
    const QByteArray bytes = test::readAll(path(original.fileName));
    const QString upperID = original.id.toString(QUuid::WithoutBraces).toUpper();
    const QString upperDocument = document.toString(QUuid::WithoutBraces).toUpper();

    // Lower-case identities, members out of order, and spaces between them.
    QByteArray respelled = bytes;
    respelled.replace(upperID.toLatin1(), upperID.toLower().toLatin1());
    respelled.replace(upperDocument.toLatin1(), upperDocument.toLower().toLatin1());
    // Because keys are sorted, the digest is the last member, and the comma in front of it marks
    // the end of the payload.
    const qsizetype digestStart = respelled.indexOf(",\"sha256\":");
    // 11 is the length of {"payload": and so the offset where the payload's value begins. With the
    // comma at 300, the value is the 289 characters from 11 to 299.
    const QByteArray payload = respelled.mid(11, digestStart - 11);
    // Starts after the comma and leaves out the closing brace. With the comma at 300 in 377 bytes,
    // this takes 75 characters from 301 to 375: the key with its colon, the quotes and the 64 hex
    // digits.
    const QByteArray digestMember = respelled.mid(digestStart + 1, respelled.size() - digestStart - 2);
    respelled = "{ " + digestMember + " , \"payload\" : " + payload + " }";
    ASSERT_NE(respelled, bytes);
    ASSERT_TRUE(QFile::remove(path(original.fileName)));
    // The file keeps its upper-case name although the identities inside are now lower case.
    // Identities in the payload are compared by value, while the name has a single accepted
    // spelling.
    test::writePrivateFile(path(original.fileName), respelled);

    const Store::Inventory inventory = store->inventory();
    EXPECT_TRUE(inventory.issues.empty());
    ASSERT_EQ(inventory.records.size(), 1u);
    EXPECT_EQ(inventory.records.front().id, original.id);
    // The snapshot's digest follows the bytes on disk, so it differs from the original's even
    // though the record means the same.
    EXPECT_EQ(inventory.records.front().digest, sha256HexDigest(respelled));
}

TEST_F(BasicHistoryCheckpointStoreTest, TheFolderMustBePrivateAndNoLink)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    // mkpath creates the folder with a mode that depends on the umask, so the mode under test is
    // set explicitly.
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0755), 0);
    EXPECT_EQ(description(storeErrorOf([&] { makeStore(); })), "unsafeRecord");

    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0700), 0);
    auto store = makeStore();
    const Store::RecordSnapshot record = store->saveCheckpoint(checkpoint(QUuid::createUuid()), {}, std::nullopt);
    // The folder was private when the store was built and opens up afterwards. Each operation
    // below has to look again, so a check in the constructor alone would not pass.
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0750), 0);
    EXPECT_EQ(description(storeErrorOf([&] { store->inventory(); })), "unsafeRecord");
    EXPECT_EQ(description(storeErrorOf([&] { store->loadCheckpoint(record); })), "unsafeRecord");
    EXPECT_EQ(
        description(storeErrorOf([&] { store->saveCheckpoint(checkpoint(QUuid::createUuid()), {}, std::nullopt); })),
        "unsafeRecord");
    // Made private again so that the link is the only thing left to refuse in the next part.
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0700), 0);

    // The same folder reached through a link is refused, however private its target.
    const QString link = directory.filePath(QStringLiteral("LinkedHistory"));
    ASSERT_EQ(::symlink(QFile::encodeName(folder()).constData(), QFile::encodeName(link).constData()), 0);
    const std::optional<HistoryStoreError> error = storeErrorOf([&] { Store{QUrl::fromLocalFile(link)}; });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), Kind::fileSystem);
    // Systems differ in the error they give when a link is opened as a directory without being
    // followed, so both numbers are accepted.
    EXPECT_TRUE(error->errorNumber() == ELOOP || error->errorNumber() == ENOTDIR) << error->errorNumber();

    // A URL that does not name a local folder has its own error kind, distinct from a folder that
    // exists but cannot be used.
    EXPECT_EQ(description(storeErrorOf([] { Store{QUrl(QStringLiteral("https://example.com/history"))}; })),
              "invalidDirectory");
}

TEST_F(BasicHistoryCheckpointStoreTest, AFolderOrRecordOfAnotherUserIsRefused)
{
    auto store = makeStore();
    const Store::RecordSnapshot record = store->saveCheckpoint(checkpoint(QUuid::createUuid()), {}, std::nullopt);
    // Any user but the current one will do. 65534 is taken unless the test itself runs as that
    // user, and then it is 65533.
    const uid_t someoneElse = ::getuid() == 65534 ? 65533 : 65534;
    // Changing a file's owner normally takes root, so an ordinary run skips here with the folder
    // unchanged. The group argument -1 leaves the group as it is.
    if (::chown(QFile::encodeName(path(record.fileName)).constData(), someoneElse, static_cast<gid_t>(-1)) != 0)
        GTEST_SKIP() << "giving a file to another user needs privileges";
    const Store::Inventory inventory = store->inventory();
    ASSERT_EQ(inventory.issues.size(), 1u);
    EXPECT_EQ(inventory.issues.front().reason, "unsafeRecord");

    // A process that may change owners can usually open the folder whatever its mode, so the
    // refusal has to come from comparing the owner and not from a failed open.
    ASSERT_EQ(::chown(QFile::encodeName(folder()).constData(), someoneElse, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(description(storeErrorOf([&] { store->inventory(); })), "unsafeRecord");
    EXPECT_EQ(description(storeErrorOf([&] { makeStore(); })), "unsafeRecord");
    // Hands the folder back before the temporary directory is cleaned up.
    ASSERT_EQ(::chown(QFile::encodeName(folder()).constData(), ::getuid(), static_cast<gid_t>(-1)), 0);
}

// Puts one example of each unwanted kind of entry beside intact records: a file readable by
// others, a hard link, a symbolic link, a folder and a leftover temporary file. Four saved records
// and four added entries make the 8 used entries. Six of them become issues, and the records of
// target and intact remain valid.
TEST_F(BasicHistoryCheckpointStoreTest, EntriesThatAreNotPrivatePlainFilesAreIssues)
{
    auto store = makeStore();
    const Store::RecordSnapshot open = store->saveCheckpoint(checkpoint(QUuid::createUuid()), {}, std::nullopt);
    const Store::RecordSnapshot linked = store->saveCheckpoint(checkpoint(QUuid::createUuid()), {}, std::nullopt);
    const Store::RecordSnapshot target = store->saveCheckpoint(checkpoint(QUuid::createUuid()), {}, std::nullopt);
    const Store::RecordSnapshot intact = store->saveCheckpoint(checkpoint(QUuid::createUuid()), {}, std::nullopt);
    ASSERT_EQ(::chmod(QFile::encodeName(path(open.fileName)).constData(), 0644), 0);
    const QString secondName = QStringLiteral("second-name.history.json");
    // A hard link raises the link count of the shared file to 2, so the record is refused under
    // both names, its own included.
    ASSERT_EQ(
        ::link(QFile::encodeName(path(linked.fileName)).constData(), QFile::encodeName(path(secondName)).constData()),
        0);
    // The link is refused without being followed, hence ELOOP. Its target stays a valid record,
    // because a symbolic link does not change the link count.
    const QString symbolic = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + "-1-link.history.json";
    ASSERT_EQ(
        ::symlink(QFile::encodeName(path(target.fileName)).constData(), QFile::encodeName(path(symbolic)).constData()),
        0);
    ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("subfolder")));
    // A write that died between creating its temporary file and publishing it.
    const QString leftover =
        QStringLiteral(".checkpoint-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The leftover holds the complete bytes of a valid record, so its name alone decides that it
    // is not one.
    const QByteArray leftoverBytes = test::readAll(path(intact.fileName));
    test::writePrivateFile(path(leftover), leftoverBytes);

    const Store::Inventory inventory = store->inventory();
    EXPECT_EQ(recordNames(inventory), (std::vector<QString>{std::min(target.fileName, intact.fileName),
                                                            std::max(target.fileName, intact.fileName)}));
    // Keyed by file name, because the order of the issues is not what is tested. The expected size
    // of 6 counts distinct names.
    std::map<QString, Store::Issue> issues;
    for (const Store::Issue& issue : inventory.issues)
        issues.emplace(issue.fileName, issue);
    ASSERT_EQ(issues.size(), 6u);
    EXPECT_EQ(issues.at(open.fileName).reason, "unsafeRecord");
    EXPECT_EQ(issues.at(open.fileName).persistenceID, open.persistenceID);
    EXPECT_EQ(issues.at(linked.fileName).reason, "unsafeRecord");
    EXPECT_EQ(issues.at(secondName).reason, "unsafeRecord");
    EXPECT_EQ(issues.at(secondName).persistenceID, std::nullopt);
    EXPECT_EQ(issues.at(symbolic).reason, QStringLiteral("fileSystem(%1)").arg(ELOOP));
    EXPECT_EQ(issues.at(QStringLiteral("subfolder")).reason, "unsafeRecord");
    EXPECT_EQ(issues.at(leftover).reason, "invalidRecord");
    // The temporary name contains an identity, but not where a document's identity stands. With no
    // document attached, the leftover blocks nobody's writes.
    EXPECT_EQ(issues.at(leftover).persistenceID, std::nullopt);
    EXPECT_EQ(inventory.usedEntries, 8);

    // The damaged documents have no latest record; the others are untouched by the damage.
    const std::vector<Store::RecordSnapshot> latest = Store::latestRecordsByPersistenceID(inventory);
    EXPECT_EQ(latest.size(), 2u);

    // A write goes on beside the leftover, which stays until removed by hand.
    store->saveCheckpoint(checkpoint(intact.persistenceID, 2), {}, intact);
    EXPECT_TRUE(QFile::exists(path(leftover)));
    EXPECT_EQ(test::readAll(path(leftover)), leftoverBytes);
}

TEST_F(BasicHistoryCheckpointStoreTest, DuplicateGenerationsHideTheDocument)
{
    auto store = makeStore();
    const QUuid document = QUuid::createUuid();
    const Store::RecordSnapshot original = store->saveCheckpoint(checkpoint(document), {}, std::nullopt);
    const JsonValue payload = decodeJSON(test::readAll(path(original.fileName))).member("payload");
    const QUuid copyID = QUuid::createUuid();
    // Only the record's identity changes, so the copy is valid in itself, and its file name can
    // exist beside the original's. Two records now both claim generation 1 of one document.
    const JsonValue copy = test::withMember(payload, "id", JsonValue::fromUuid(copyID));
    const QByteArray copyName = historyRecord::recordFileName({1, copyID, document, 1});
    test::writePrivateFile(path(QString::fromLatin1(copyName)), test::recordBytes(copy));

    const Store::Inventory inventory = store->inventory();
    // Both records are still listed as records and each is also reported as an issue. Nothing
    // tells which of them is right, so the document has no latest record until one is removed.
    EXPECT_EQ(inventory.records.size(), 2u);
    ASSERT_EQ(inventory.issues.size(), 2u);
    for (const Store::Issue& issue : inventory.issues) {
        EXPECT_EQ(issue.reason, "Duplicate history generation");
        EXPECT_EQ(issue.persistenceID, document);
    }
    EXPECT_TRUE(Store::latestRecordsByPersistenceID(inventory).empty());
    // Passing one of the two as the expected latest does not settle the question. The write is
    // refused for the duplicate, not as a stale claim.
    EXPECT_EQ(description(storeErrorOf([&] { store->saveCheckpoint(checkpoint(document, 2), {}, original); })),
              "invalidRecord");
}

TEST_F(BasicHistoryCheckpointStoreTest, ADamagedNewestRecordHidesOlderValidOnes)
{
    auto store = makeStore();
    const QUuid document = QUuid::createUuid();
    const Store::RecordSnapshot first = store->saveCheckpoint(checkpoint(document, 1), {}, std::nullopt);
    // A failure after publishing leaves generation 2 in place and skips the removal of generation
    // 1. Other tests use the same step to get a document with two records.
    failingStage = Stage::afterPublish;
    EXPECT_THROW(store->saveCheckpoint(checkpoint(document, 2), {}, first), std::runtime_error);
    failingStage.reset();
    const Store::Inventory both = store->inventory();
    ASSERT_EQ(both.records.size(), 2u);
    const Store::RecordSnapshot newest = latestOf(*store, document);
    EXPECT_EQ(newest.generation, 2u);

    // Group read permission is enough to damage the newest record. Generation 1 is still listed as
    // valid, but it is not offered as the latest, since that would present outdated text as the
    // current state.
    ASSERT_EQ(::chmod(QFile::encodeName(path(newest.fileName)).constData(), 0640), 0);
    const Store::Inventory damaged = store->inventory();
    EXPECT_EQ(damaged.records.size(), 1u);
    EXPECT_TRUE(Store::latestRecordsByPersistenceID(damaged).empty());
}

TEST_F(BasicHistoryCheckpointStoreTest, UnchangedRecordsAreNotParsedTwice)
{
    auto store = makeStore();
    std::vector<QString> bodiesRead;
    // The observer is told the file name whenever a record's body is read from disk, so an empty
    // list means that the inventory came entirely from the cache.
    store->setRecordBodyReadObserver([&](const QString& name) { bodiesRead.push_back(name); });
    const Store::RecordSnapshot a = store->saveCheckpoint(checkpoint(QUuid::createUuid()), {}, std::nullopt);
    const Store::RecordSnapshot b = store->saveCheckpoint(checkpoint(QUuid::createUuid()), {}, std::nullopt);

    // Saving may read bodies as well, so the list is emptied after the setup and before each step
    // that is counted.
    bodiesRead.clear();
    const Store::Inventory first = store->inventory();
    EXPECT_EQ(bodiesRead.size(), 2u);
    bodiesRead.clear();
    const Store::Inventory second = store->inventory();
    EXPECT_TRUE(bodiesRead.empty());
    EXPECT_EQ(recordNames(second), recordNames(first));

    // A touched file is read again; the other comes from the cache.
    setModificationTime(path(a.fileName), 1'000'000);
    bodiesRead.clear();
    const Store::Inventory third = store->inventory();
    // The new modification time differs from the one remembered for this file, and that is enough
    // to read it again although its bytes are the same.
    EXPECT_EQ(bodiesRead, std::vector<QString>{a.fileName});
    EXPECT_EQ(third.records.size(), 2u);

    // A write forgets parsed records unless a cache scope is open.
    store->saveCheckpoint(checkpoint(QUuid::createUuid()), {}, std::nullopt);
    bodiesRead.clear();
    store->inventory();
    // There are three records by now and all are read again, because the save before dropped the
    // parsed ones.
    EXPECT_EQ(bodiesRead.size(), 3u);
    // Within the scope a save keeps what was parsed. The record it has just written is available
    // without a read too, so the next inventory reads nothing although the folder now holds four
    // records.
    store->beginRecordCacheScope();
    store->saveCheckpoint(checkpoint(QUuid::createUuid()), {}, std::nullopt);
    bodiesRead.clear();
    store->inventory();
    EXPECT_EQ(bodiesRead.size(), 0u);
    store->endRecordCacheScope();
    bodiesRead.clear();
    store->inventory();
    // Ending the scope drops the cache, so all four bodies are read once more.
    EXPECT_EQ(bodiesRead.size(), 4u);

    store->setDisablesRecordBodyCache(true);
    bodiesRead.clear();
    store->inventory();
    store->inventory();
    // With the cache disabled, two inventories of four records each make 8 reads.
    EXPECT_EQ(bodiesRead.size(), 8u);
    (void)b;
}

TEST_F(BasicHistoryCheckpointStoreTest, ARecordChangedOrReplacedIsStale)
{
    auto store = makeStore();
    const Store::RecordSnapshot record = store->saveCheckpoint(checkpoint(QUuid::createUuid()), {}, std::nullopt);
    const QString file = path(record.fileName);

    // Grows while its body is being read.
    store->setRecordBodyReadObserver([&](const QString&) {
        // The appended space changes the file's size and not the record's meaning. The store must
        // notice that the file changed while it was being read, whatever the bytes say.
        QFile grown(file);
        ASSERT_TRUE(grown.open(QIODevice::Append));
        grown.write(" ");
    });
    // Makes sure that the inventory really reads the body, since the observer would not run for a
    // record taken from the cache.
    store->setDisablesRecordBodyCache(true);
    const Store::Inventory inventory = store->inventory();
    ASSERT_EQ(inventory.issues.size(), 1u);
    EXPECT_EQ(inventory.issues.front().reason, "staleRecord");
    store->setRecordBodyReadObserver({});
    store->setDisablesRecordBodyCache(false);
    QDir(folder()).removeRecursively();

    auto fresh = makeStore();
    const Store::RecordSnapshot kept = fresh->saveCheckpoint(checkpoint(QUuid::createUuid()), {}, std::nullopt);
    const QString keptFile = path(kept.fileName);
    // An identical copy put in its place has another inode.
    const QByteArray bytes = test::readAll(keptFile);
    // Written under another name and then renamed over the record, so the name, bytes and mode
    // stay the same while the file behind them is a new one. Writing into the existing file would
    // have kept the inode.
    test::writePrivateFile(keptFile + QStringLiteral(".copy"), bytes);
    ASSERT_EQ(::rename(QFile::encodeName(keptFile + QStringLiteral(".copy")).constData(),
                       QFile::encodeName(keptFile).constData()),
              0);
    EXPECT_EQ(description(storeErrorOf([&] { fresh->loadCheckpoint(kept); })), "staleRecord");
    // Removal checks the file as strictly as loading does, so a caller cannot delete a record that
    // it has not seen.
    EXPECT_EQ(description(storeErrorOf([&] { fresh->removeRecords(kept); })), "staleRecord");
    ASSERT_TRUE(QFile::remove(keptFile));
    // A missing file is reported as the file system's own error and not as stale, so callers can
    // tell "gone" from "replaced".
    EXPECT_EQ(description(storeErrorOf([&] { fresh->loadCheckpoint(kept); })),
              QStringLiteral("fileSystem(%1)").arg(ENOENT));
}

// A write believes the record its caller holds only while the file has that record's bytes; a
// valid record put in its place under the same name is read for what it is.
TEST_F(BasicHistoryCheckpointStoreTest, AWriteReadsTheExpectedRecordAsItIsOnDisk)
{
    auto store = makeStore();
    const QUuid document = QUuid::createUuid();
    const Store::RecordSnapshot first = store->saveCheckpoint(checkpoint(document, 1, "first"), {}, std::nullopt);
    const JsonValue payload = decodeJSON(test::readAll(path(first.fileName))).member("payload");
    // Keeps the record's identity, generation and therefore its file name, and changes only the
    // text from "first" to "other". Neither the name nor the generation can show the difference.
    const JsonValue rewritten = test::withMember(
        payload, "checkpoint", HistoryCheckpointTraits<FakeCheckpoint>::encode(checkpoint(document, 1, "other")));
    ASSERT_TRUE(QFile::remove(path(first.fileName)));
    test::writePrivateFile(path(first.fileName), test::recordBytes(rewritten));
    const QByteArray rewrittenBytes = test::readAll(path(first.fileName));

    EXPECT_EQ(description(storeErrorOf([&] { store->saveCheckpoint(checkpoint(document, 2), {}, first); })),
              "staleRecord");
    // The refused write leaves the rewritten record untouched, down to its bytes.
    EXPECT_EQ(entries(), QStringList{first.fileName});
    EXPECT_EQ(test::readAll(path(first.fileName)), rewrittenBytes);

    // Listing again is how a caller recovers from staleRecord. The new snapshot describes the
    // rewritten file, and a write that names it goes through.
    const Store::RecordSnapshot current = latestOf(*store, document);
    EXPECT_EQ(current.checkpoint.text, "other");
    const Store::RecordSnapshot second = store->saveCheckpoint(checkpoint(document, 2), {}, current);
    EXPECT_EQ(entries(), QStringList{second.fileName});
}

// The record is written before the write decides to publish it, yet the folder shows it only from
// its temporary name on, complete, just before it takes its final name.
TEST_F(BasicHistoryCheckpointStoreTest, ARecordAppearsUnderItsTemporaryNameOnlyWhenComplete)
{
    QStringList namesBeforePublishing;
    QByteArray temporaryBytes;
    // Built directly instead of through makeStore(), because this hook has to look into the folder
    // while the write is halted. It overwrites its results on each write, so they describe the
    // latest one.
    Store store(QUrl::fromLocalFile(folder()), [&](Stage stage) {
        if (stage != Stage::beforePublish)
            return;
        namesBeforePublishing = entries();
        for (const QString& name : namesBeforePublishing) {
            if (name.startsWith(QStringLiteral(".checkpoint-")))
                temporaryBytes = test::readAll(path(name));
        }
    });
    const QUuid document = QUuid::createUuid();
    const Store::RecordSnapshot first = store.saveCheckpoint(checkpoint(document, 1, "first"), {}, std::nullopt);
    // Before the first publish the folder holds only the temporary file. On the second write the
    // earlier record is still there too, so a valid record of the document exists throughout the
    // replacement.
    ASSERT_EQ(namesBeforePublishing.size(), 1);
    EXPECT_TRUE(namesBeforePublishing.front().startsWith(QStringLiteral(".checkpoint-")));
    EXPECT_EQ(temporaryBytes, test::readAll(path(first.fileName)));

    const Store::RecordSnapshot second = store.saveCheckpoint(checkpoint(document, 2, "second"), {}, first);
    ASSERT_EQ(namesBeforePublishing.size(), 2);
    EXPECT_EQ(namesBeforePublishing.back(), first.fileName); // names starting with "." sort first
    EXPECT_EQ(temporaryBytes, test::readAll(path(second.fileName)));
    EXPECT_EQ(entries(), QStringList{second.fileName});
}

// A failure at any stage of a write leaves a folder that lists cleanly, with every document's
// newest record intact; cleanup that a failure skipped is done by a later write.
TEST_F(BasicHistoryCheckpointStoreTest, AFailureAtEachWriteStageLeavesTheStoreReadable)
{
    // The two stages around the superseded unlink occur only when an older generation is waiting
    // to be removed. That is why each round prepares a second document with two records.
    const Stage stages[] = {Stage::beforePublish, Stage::afterPublish, Stage::beforeSupersededUnlink,
                            Stage::afterSupersededUnlink};
    for (const Stage stage : stages) {
        SCOPED_TRACE(static_cast<int>(stage));
        QDir(folder()).removeRecursively();
        failingStage.reset();
        auto store = makeStore();
        const QUuid document = QUuid::createUuid();
        const Store::RecordSnapshot previous =
            store->saveCheckpoint(checkpoint(document, 1, "previous"), {}, std::nullopt);
        // Another document left with two generations by a write that failed after publishing.
        const QUuid leftBehind = QUuid::createUuid();
        const Store::RecordSnapshot old = store->saveCheckpoint(checkpoint(leftBehind, 1), {}, std::nullopt);
        failingStage = Stage::afterPublish;
        EXPECT_THROW(store->saveCheckpoint(checkpoint(leftBehind, 2), {}, old), std::runtime_error);
        failingStage.reset();
        const Store::RecordSnapshot leftNewest = latestOf(*store, leftBehind);
        ASSERT_EQ(leftNewest.generation, 2u);

        const QByteArray previousBytes = test::readAll(path(previous.fileName));
        stagesSeen.clear();
        failingStage = stage;
        // The stages split into two kinds. A failure around publishing reaches the caller, while
        // one during the cleanup of superseded records is swallowed, since the new checkpoint can
        // be stored without that cleanup.
        const bool expectFailure = stage == Stage::beforePublish || stage == Stage::afterPublish;
        std::optional<Store::RecordSnapshot> written;
        try {
            written = store->saveCheckpoint(checkpoint(document, 2, "next"), {}, previous);
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "injected failure");
        }
        EXPECT_EQ(written.has_value(), !expectFailure);
        // After a swallowed cleanup failure the write carries on, so the last stage seen is
        // afterPublish and not the one that failed.
        EXPECT_EQ(stagesSeen.back(), expectFailure ? stage : Stage::afterPublish);
        failingStage.reset();

        const Store::Inventory inventory = store->inventory();
        EXPECT_TRUE(inventory.issues.empty());
        for (const QString& name : entries())
            EXPECT_FALSE(name.startsWith(QStringLiteral(".checkpoint-"))) << name.toStdString();
        const std::vector<Store::RecordSnapshot> latest = Store::latestRecordsByPersistenceID(inventory);
        ASSERT_EQ(latest.size(), 2u);
        // Points into latest, which has to stay alive and unchanged for as long as newest is used,
        // including in the later write below.
        const Store::RecordSnapshot* newest = nullptr;
        for (const Store::RecordSnapshot& record : latest) {
            if (record.persistenceID == document)
                newest = &record;
            else
                EXPECT_EQ(record, leftNewest);
        }
        ASSERT_NE(newest, nullptr);
        // Stopping before publishing leaves generation 1 as the newest with its bytes unchanged.
        // Stopping afterwards leaves generation 2, although the caller got an exception. A thrown
        // write therefore does not prove that nothing was stored, and the caller has to list the
        // folder before trying again.
        if (stage == Stage::beforePublish) {
            EXPECT_EQ(*newest, previous);
            EXPECT_EQ(test::readAll(path(previous.fileName)), previousBytes);
        } else {
            EXPECT_EQ(newest->generation, 2u);
            EXPECT_EQ(newest->checkpoint.text, QStringLiteral("next"));
        }
        // The previous record survives only where the write stopped after publishing.
        EXPECT_EQ(QFile::exists(path(previous.fileName)),
                  stage == Stage::beforePublish || stage == Stage::afterPublish);
        // The other document's superseded generation goes first, unless its cleanup was refused.
        EXPECT_EQ(QFile::exists(path(old.fileName)), stage == Stage::beforeSupersededUnlink);

        // A later write of the document finishes what the failure left.
        const Store::RecordSnapshot later = store->saveCheckpoint(checkpoint(document, 3, "later"), {}, *newest);
        EXPECT_FALSE(later.retainedPreviousRecord);
        // One record for each of the two documents: all superseded generations are gone.
        EXPECT_EQ(store->inventory().records.size(), 2u);
        EXPECT_FALSE(QFile::exists(path(old.fileName)));
        EXPECT_FALSE(QFile::exists(path(previous.fileName)));
    }
}

TEST_F(BasicHistoryCheckpointStoreTest, WriteStagesAreToldInOrder)
{
    auto store = makeStore();
    const QUuid document = QUuid::createUuid();
    const Store::RecordSnapshot first = store->saveCheckpoint(checkpoint(document, 1), {}, std::nullopt);
    // A first write has nothing to clean up, so only the two publishing stages are told.
    EXPECT_EQ(stagesSeen, (std::vector<Stage>{Stage::beforePublish, Stage::afterPublish}));
    failingStage = Stage::afterPublish;
    EXPECT_THROW(store->saveCheckpoint(checkpoint(document, 2), {}, first), std::runtime_error);
    failingStage.reset();
    const Store::RecordSnapshot second = latestOf(*store, document);
    stagesSeen.clear();
    store->saveCheckpoint(checkpoint(document, 3), {}, second);
    // Superseded generations are removed before publishing, here generation 1, left by the failed
    // write. Generation 2, which this write replaces, is removed only after its successor is in
    // place, and no further stage is told for it.
    EXPECT_EQ(stagesSeen, (std::vector<Stage>{Stage::beforeSupersededUnlink, Stage::afterSupersededUnlink,
                                              Stage::beforePublish, Stage::afterPublish}));
}

TEST_F(BasicHistoryCheckpointStoreTest, RefusedCheckpointsAndContextsTouchNothing)
{
    auto store = makeStore();
    const QUuid document = QUuid::createUuid();
    FakeCheckpoint broken = checkpoint(document);
    broken.restores = false;
    EXPECT_THROW(store->saveCheckpoint(broken, {}, std::nullopt), test::FakeRestoreError);

    Store::Context tooLarge;
    // The evidence is 134,217,725 bytes, three below the record limit. The four characters of
    // "text" bring the sum to 134,217,729, one byte over, before anything else in the record is
    // counted.
    tooLarge.typedEvidence = QByteArray(134'217'729 - 4, 'e');
    EXPECT_EQ(description(storeErrorOf([&] { store->saveCheckpoint(checkpoint(document, 1, "text"), tooLarge, {}); })),
              "storageLimit");
    Store::Context badURL;
    badURL.recoverySourceURL = QUrl(QStringLiteral("https://example.com/a.md"));
    EXPECT_EQ(description(storeErrorOf([&] { store->saveCheckpoint(checkpoint(document), badURL, {}); })),
              "invalidRecord");
    // No file, not even a temporary one, and no stage: these refusals come before anything becomes
    // visible in the folder.
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_TRUE(stagesSeen.empty());
}

// The proof that a checkpoint restores runs beside the folder's scan, yet its error and then the
// context's come first, as if both had been checked before the folder was opened.
TEST_F(BasicHistoryCheckpointStoreTest, RefusalsWithoutDiskComeBeforeWhatTheFolderShows)
{
    auto store = makeStore();
    const QUuid document = QUuid::createUuid();
    store->saveCheckpoint(checkpoint(document, 1), {}, std::nullopt);
    const QStringList stored = entries();
    FakeCheckpoint broken = checkpoint(document, 2);
    broken.restores = false;
    Store::Context badURL;
    badURL.recoverySourceURL = QUrl(QStringLiteral("https://example.com/a.md"));
    stagesSeen.clear();

    // Without the stored record as the expected latest, the folder alone would say staleRecord.
    EXPECT_THROW(store->saveCheckpoint(broken, {}, std::nullopt), test::FakeRestoreError);
    // Both the checkpoint and the context are wrong here, and the checkpoint's error wins.
    EXPECT_THROW(store->saveCheckpoint(broken, badURL, std::nullopt), test::FakeRestoreError);
    EXPECT_EQ(description(storeErrorOf([&] { store->saveCheckpoint(checkpoint(document, 2), badURL, {}); })),
              "invalidRecord");
    EXPECT_EQ(entries(), stored);
    EXPECT_TRUE(stagesSeen.empty());
}

TEST_F(BasicHistoryCheckpointStoreTest, TheLastGenerationCannotBeFollowed)
{
    auto store = makeStore();
    const QUuid document = QUuid::createUuid();
    const Store::RecordSnapshot original = store->saveCheckpoint(checkpoint(document), {}, std::nullopt);
    const JsonValue payload = decodeJSON(test::readAll(path(original.fileName))).member("payload");
    // The largest 64-bit value, 18,446,744,073,709,551,615. One more would wrap around to 0, which
    // is not a valid generation, so the document can still be read but not written again. The
    // value also has to pass through the JSON without losing digits.
    const quint64 last = std::numeric_limits<quint64>::max();
    const JsonValue lastPayload = test::withMember(payload, "generation", last);
    ASSERT_TRUE(QFile::remove(path(original.fileName)));
    test::writePrivateFile(path(QString::fromLatin1(historyRecord::recordFileName({1, original.id, document, last}))),
                           test::recordBytes(lastPayload));
    const Store::RecordSnapshot newest = latestOf(*store, document);
    EXPECT_EQ(newest.generation, last);
    EXPECT_EQ(description(storeErrorOf([&] { store->saveCheckpoint(checkpoint(document, 2), {}, newest); })),
              "storageLimit");
}

// Fills the folder with records written by hand, which spares the store's scan and syncs for each
// of up to 128 files. It also gives each file a known age, on which the choice of what to evict
// depends.
class HistoryEvictionTest : public BasicHistoryCheckpointStoreTest {
protected:
    struct Filled {
        QUuid document;
        QString fileName;
    };

    // 128 clean, file-backed documents, the folder's limit; the record of `oldest` is given the
    // oldest modification time, the others later ones in order.
    void fillFolder(int count, std::optional<int> oldest = std::nullopt)
    {
        for (int i = 0; i < count; ++i) {
            const QUuid document = QUuid::createUuid();
            filled.push_back({document, writeRecordByHand(checkpoint(document))});
            // Record i gets 2,000 + i seconds, so number 127 gets 2,127, and the chosen oldest
            // gets 1,000. Without a choice the comparison is never true and record 0 is the
            // oldest.
            setModificationTime(path(filled.back().fileName), i == oldest ? 1'000 : 2'000 + i);
        }
    }

    // The lists are captured by value, so the policy stays usable after the arguments are gone.
    // Without arguments it protects nothing, which is different from passing no policy at all:
    // then nothing may be evicted.
    static HistoryEvictionPolicy protecting(QSet<QUuid> identities = {}, QList<QUrl> sourceURLs = {})
    {
        return HistoryEvictionPolicy{[identities, sourceURLs] {
            return HistoryEvictionPolicy::Protection{identities, sourceURLs, {}};
        }};
    }

    // Goes by the parsed records and not by the file name, so a document whose only record is
    // damaged counts as not held.
    bool holds(Store& store, const QUuid& document)
    {
        const Store::Inventory inventory = store.inventory();
        return std::any_of(inventory.records.begin(), inventory.records.end(),
                           [&](const Store::RecordSnapshot& record) { return record.persistenceID == document; });
    }

    // In the order of writing, so an index matches the one used for the modification time. A test
    // that empties the folder and fills it again has to clear this too.
    std::vector<Filled> filled;
};

TEST_F(HistoryEvictionTest, AFullFolderEvictsTheDocumentWrittenLongestAgo)
{
    auto store = makeStore();
    fillFolder(128, 57);
    const QUuid newcomer = QUuid::createUuid();
    // Without a policy a full folder refuses the newcomer and keeps all 128 records.
    EXPECT_EQ(description(storeErrorOf([&] { store->saveCheckpoint(checkpoint(newcomer), {}, std::nullopt); })),
              "storageLimit");
    EXPECT_EQ(store->inventory().records.size(), 128u);

    int protectionAsked = 0;
    // The counter shows when the store asks for protection. The answer may be costly for the
    // caller to work out or change over time, so it is asked for only when room is really needed.
    const HistoryEvictionPolicy policy{[&] {
        ++protectionAsked;
        return HistoryEvictionPolicy::Protection{};
    }};
    const Store::RecordSnapshot written = store->saveCheckpoint(checkpoint(newcomer), {}, std::nullopt, policy);
    EXPECT_EQ(protectionAsked, 1);
    EXPECT_FALSE(written.capacityCleanupIncomplete);
    EXPECT_EQ(store->inventory().usedEntries, 128);
    // Number 57 was given the oldest time, so neither the order of writing nor the order of names
    // explains why it was chosen.
    EXPECT_FALSE(QFile::exists(path(filled[57].fileName)));
    EXPECT_TRUE(QFile::exists(path(written.fileName)));

    // A document that replaces its own record needs no room and asks for none.
    const Store::RecordSnapshot again = store->saveCheckpoint(checkpoint(newcomer, 2), {}, written, policy);
    EXPECT_EQ(protectionAsked, 1);
    EXPECT_EQ(store->inventory().usedEntries, 128);
    EXPECT_FALSE(again.capacityCleanupIncomplete);
}

TEST_F(HistoryEvictionTest, AFolderOverItsLimitEvictsWholeHistoriesBeforePublishing)
{
    auto store = makeStore();
    fillFolder(127);
    // One document keeps two generations: its second write failed after publishing, and the
    // cleanup that would remove the first is refused during the next write.
    const QUuid twice = QUuid::createUuid();
    const Store::RecordSnapshot first = store->saveCheckpoint(checkpoint(twice, 1), {}, std::nullopt);
    failingStage = Stage::afterPublish;
    EXPECT_THROW(store->saveCheckpoint(checkpoint(twice, 2), {}, first), std::runtime_error);
    // 127 filled records and two generations of one document. The limit of 128 can be passed this
    // way because replacing a record does not ask for room, and its older generation was then not
    // removed.
    ASSERT_EQ(store->inventory().usedEntries, 129);
    for (const Store::RecordSnapshot& record : store->inventory().records) {
        if (record.persistenceID == twice)
            setModificationTime(path(record.fileName), 1'000);
    }
    // Keeps the ordinary cleanup from removing generation 1, so only eviction can bring the count
    // down.
    failingStage = Stage::beforeSupersededUnlink;
    const Store::RecordSnapshot written =
        store->saveCheckpoint(checkpoint(QUuid::createUuid()), {}, std::nullopt, protecting());
    EXPECT_FALSE(written.capacityCleanupIncomplete);
    // Both generations of the oldest document go together: 129 minus 2 plus the new record gives
    // 128. Removing one alone would leave an older text behind as the document's history.
    EXPECT_EQ(store->inventory().usedEntries, 128);
    EXPECT_FALSE(holds(*store, twice));
}

// Only the last document is changed in each case; every other one is protected, so the case alone
// decides whether the write can make room.
TEST_F(HistoryEvictionTest, UnsavedWorkEvidenceAndProtectedDocumentsAreNeverEvicted)
{
    // The change function alters the candidate or its context, and protectBySource protects its
    // file through the policy instead. By default a case expects the candidate to be kept.
    struct Case {
        const char* what;
        std::function<void(FakeCheckpoint&, Store::Context&)> change;
        bool protectBySource = false;
        bool evictable = false;
        QString fileName = QStringLiteral("Chapter.md");
    };
    const Case cases[] = {
        {"nothing: evictable", [](FakeCheckpoint&, Store::Context&) {}, false, true},
        {"unsaved changes", [](FakeCheckpoint& c, Store::Context&) { c.clean = false; }},
        {"no file", [](FakeCheckpoint& c, Store::Context&) { c.sourceURL.reset(); }},
        {"restore at launch", [](FakeCheckpoint&, Store::Context& k) { k.shouldRestoreOnLaunch = true; }},
        {"typed evidence", [](FakeCheckpoint&, Store::Context& k) { k.typedEvidence = QByteArray("typed"); }},
        {"a recovery request", [](FakeCheckpoint&, Store::Context& k) { k.recoveryRequestID = QUuid::createUuid(); }},
        {"a recovery source",
         [](FakeCheckpoint&, Store::Context& k) { k.recoverySourceURL = QUrl::fromLocalFile("/home/writer/a.md"); }},
        {"its file protected through a link", [](FakeCheckpoint&, Store::Context&) {}, true},
        // Moved away or not yet saved again: the folder's link still leads to where it belongs.
        {"its missing file protected through a link", [](FakeCheckpoint&, Store::Context&) {}, true, false,
         QStringLiteral("Gone.md")},
    };
    const QString documentsFolder = directory.filePath(QStringLiteral("Documents"));
    ASSERT_TRUE(QDir().mkpath(documentsFolder));
    const QString linkedFolder = directory.filePath(QStringLiteral("LinkedDocuments"));
    ASSERT_EQ(::symlink(QFile::encodeName(documentsFolder).constData(), QFile::encodeName(linkedFolder).constData()),
              0);
    test::writePrivateFile(documentsFolder + QStringLiteral("/Chapter.md"), "# Chapter\n");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder()).removeRecursively();
        filled.clear();
        auto store = makeStore();
        fillFolder(127);
        FakeCheckpoint candidate = checkpoint(QUuid::createUuid());
        // The checkpoint names the file by its real folder, while the policy below names it
        // through a link, so the two match only after the links are resolved.
        candidate.sourceURL = QUrl::fromLocalFile(documentsFolder + QLatin1Char('/') + c.fileName);
        Store::Context context;
        c.change(candidate, context);
        writeRecordByHand(candidate, context);

        QSet<QUuid> others;
        // Protects the 127 filler documents by identity and leaves out the candidate, so evicting
        // it is the one way to make room.
        for (const Filled& entry : filled)
            others.insert(entry.document);
        QList<QUrl> sources;
        if (c.protectBySource)
            sources.append(QUrl::fromLocalFile(linkedFolder + QStringLiteral("/./") + c.fileName));
        const std::optional<HistoryStoreError> error = storeErrorOf([&] {
            store->saveCheckpoint(checkpoint(QUuid::createUuid()), {}, std::nullopt, protecting(others, sources));
        });
        EXPECT_EQ(description(error), c.evictable ? QStringLiteral("no error") : QStringLiteral("storageLimit"));
        // 128 either way: the candidate was exchanged for the newcomer, or nothing changed at all.
        EXPECT_EQ(store->inventory().usedEntries, 128);
        EXPECT_EQ(holds(*store, candidate.persistenceID), !c.evictable);
    }
}

TEST_F(HistoryEvictionTest, BytesBeyond512MiBEvictTheOldestDocuments)
{
    auto store = makeStore();
    const QString large(2 * 1024 * 1024, QLatin1Char('x'));
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const QString aName = writeRecordByHand(checkpoint(a, 1, large));
    const QString bName = writeRecordByHand(checkpoint(b, 1, large));
    setModificationTime(path(aName), 1'000);
    setModificationTime(path(bName), 2'000);
    // A foreign file counts with its size; being sparse, it costs no disk.
    const qint64 recordsSize = QFileInfo(path(aName)).size() + QFileInfo(path(bName)).size();
    // Opening for reading and writing creates the file when it is missing and does not truncate
    // it, so the same helper sets the size the first time and changes it later.
    const auto resizeForeign = [&](qint64 size) {
        QFile foreign(path(QStringLiteral("foreign.bin")));
        ASSERT_TRUE(foreign.open(QIODevice::ReadWrite));
        ASSERT_TRUE(foreign.resize(size));
    };
    // Leaves exactly 1,024 bytes free. The newcomer's text alone is 8,192 characters, so it does
    // not fit, while removing one record of about 2 MiB is more than enough.
    resizeForeign(536'870'912 - recordsSize - 1024);
    const FakeCheckpoint newcomer = checkpoint(QUuid::createUuid(), 1, QString(8 * 1024, QLatin1Char('y')));
    EXPECT_EQ(description(storeErrorOf([&] { store->saveCheckpoint(newcomer, {}, std::nullopt); })), "storageLimit");

    const Store::RecordSnapshot written = store->saveCheckpoint(newcomer, {}, std::nullopt, protecting());
    EXPECT_FALSE(written.capacityCleanupIncomplete);
    const Store::Inventory inventory = store->inventory();
    EXPECT_FALSE(QFile::exists(path(aName)));
    EXPECT_TRUE(QFile::exists(path(bName)));
    EXPECT_LE(inventory.usedBytes, 536'870'912);
    // The second document, the newcomer and the foreign file. Eviction stops as soon as there is
    // room, so the younger of the two large records stays.
    EXPECT_EQ(inventory.usedEntries, 3);
    ASSERT_EQ(inventory.issues.size(), 1u);
    EXPECT_EQ(inventory.issues.front().fileName, QStringLiteral("foreign.bin"));

    // When even evicting everything evictable cannot make room, nothing is evicted.
    resizeForeign(536'870'912);
    // The foreign file now takes up the whole 512 MiB by itself and cannot be evicted. Room is
    // worked out before anything is deleted, so no history is lost for a write that would fail
    // anyway.
    const std::optional<HistoryStoreError> error =
        storeErrorOf([&] { store->saveCheckpoint(checkpoint(QUuid::createUuid()), {}, std::nullopt, protecting()); });
    EXPECT_EQ(description(error), "storageLimit");
    EXPECT_TRUE(QFile::exists(path(bName)));
    EXPECT_TRUE(QFile::exists(path(written.fileName)));
}

TEST_F(BasicHistoryCheckpointStoreTest, ClearingTheRestoreFlagWritesANewGeneration)
{
    auto store = makeStore();
    std::vector<QString> bodiesRead;
    store->setRecordBodyReadObserver([&](const QString& name) { bodiesRead.push_back(name); });
    const QUuid document = QUuid::createUuid();
    Store::Context restoring;
    restoring.shouldRestoreOnLaunch = true;
    restoring.displayName = QStringLiteral("Draft");
    const Store::RecordSnapshot first = store->saveCheckpoint(checkpoint(document), restoring, std::nullopt);

    const Store::RecordSnapshot plain = store->saveCheckpoint(checkpoint(QUuid::createUuid()), {}, std::nullopt);
    bodiesRead.clear();
    // With this mode any access to the folder is refused as unsafeRecord. The answer below
    // therefore has to come from the snapshot alone: its flag is not set, so there is nothing to
    // look up.
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0755), 0);
    EXPECT_EQ(store->clearRestoreOnLaunch(plain), HistoryRestoreFlagClearOutcome(historyRestoreFlag::AlreadyClear{}));
    EXPECT_TRUE(bodiesRead.empty());
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0700), 0);

    // The flag is cleared by writing a new record, and the outcome carries its generation, 2. The
    // rest of the context, such as the display name, is carried over.
    EXPECT_EQ(store->clearRestoreOnLaunch(first), HistoryRestoreFlagClearOutcome(historyRestoreFlag::Cleared{2}));
    const Store::RecordSnapshot cleared = latestOf(*store, document);
    EXPECT_FALSE(cleared.context.shouldRestoreOnLaunch);
    EXPECT_EQ(cleared.context.displayName, QStringLiteral("Draft"));
    // The old record was replaced by one without the flag.
    EXPECT_EQ(store->clearRestoreOnLaunch(first), HistoryRestoreFlagClearOutcome(historyRestoreFlag::AlreadyClear{}));

    const Store::RecordSnapshot requested = store->saveCheckpoint(checkpoint(document, 2), restoring, cleared);
    // The snapshot passed is generation 1, while the flag was set anew by a later save. Clearing
    // on behalf of the old record must not undo the newer request, so nothing is changed.
    EXPECT_EQ(store->clearRestoreOnLaunch(first), HistoryRestoreFlagClearOutcome(historyRestoreFlag::StillRequested{}));

    ASSERT_EQ(::chmod(QFile::encodeName(path(requested.fileName)).constData(), 0644), 0);
    // The newest record cannot be read as valid, so whether it still asks for a restore is
    // unknown. That is reported as an outcome of its own instead of being taken for "clear".
    EXPECT_EQ(store->clearRestoreOnLaunch(requested), HistoryRestoreFlagClearOutcome(historyRestoreFlag::Damaged{}));
    ASSERT_EQ(::chmod(QFile::encodeName(path(requested.fileName)).constData(), 0600), 0);

    store->removeRecords(latestOf(*store, document));
    EXPECT_EQ(store->clearRestoreOnLaunch(requested), HistoryRestoreFlagClearOutcome(historyRestoreFlag::NoRecord{}));
}

TEST_F(BasicHistoryCheckpointStoreTest, RemovingADocumentTakesAllItsRecordsTheNewestLast)
{
    auto store = makeStore();
    const Store::RecordSnapshot other = store->saveCheckpoint(checkpoint(QUuid::createUuid()), {}, std::nullopt);
    const QUuid document = QUuid::createUuid();
    const Store::RecordSnapshot first = store->saveCheckpoint(checkpoint(document, 1), {}, std::nullopt);
    failingStage = Stage::afterPublish;
    EXPECT_THROW(store->saveCheckpoint(checkpoint(document, 2), {}, first), std::runtime_error);
    failingStage.reset();
    EXPECT_EQ(entries().size(), 3);

    // The snapshot must be the newest one. Passing generation 1 while generation 2 exists removes
    // nothing, since the caller evidently does not know of the later state.
    EXPECT_EQ(description(storeErrorOf([&] { store->removeRecords(first); })), "staleRecord");
    EXPECT_EQ(entries().size(), 3);

    const Store::RecordSnapshot newest = latestOf(*store, document);
    ASSERT_EQ(newest.generation, 2u);
    // Naming the newest record removes both generations and leaves the other document alone.
    store->removeRecords(newest);
    EXPECT_EQ(entries(), QStringList{other.fileName});
}

// A record read back with the bytes just written is judged by encoding what it decodes to: when
// that gives the same bytes its checkpoint is the one proven before writing, and is not proven
// again; when it does not, no list of members can vouch for it, and it is refused.
TEST_F(BasicHistoryCheckpointStoreTest, ARecordReadBackIsJudgedByTheBytesItsValuesEncodeTo)
{
    using Traits = HistoryCheckpointTraits<FakeCheckpoint>;
    const std::unique_ptr<Store> store = makeStore();

    // A static counter shared by all tests that use this checkpoint type, so it is set to zero
    // before each count.
    Traits::restoreProofs = 0;
    const QUuid document = QUuid::createUuid();
    EXPECT_EQ(description(storeErrorOf([&] {
                  store->saveCheckpoint(checkpoint(document, 1, QStringLiteral("read back otherwise")), {},
                                        std::nullopt);
              })),
              HistoryStoreError(Kind::invalidRecord).description());
    // The single proof is the one made before writing. The record is refused afterwards because
    // the values read back encode to other bytes, without trying to restore it.
    EXPECT_EQ(Traits::restoreProofs, 1);

    // The folder now holds only the refused record, which is never proven: its digest fails first.
    Traits::restoreProofs = 0;
    const Store::RecordSnapshot same = store->saveCheckpoint(checkpoint(QUuid::createUuid()), {}, std::nullopt);
    // A successful save costs one proof as well: reading the new record back gives the same bytes
    // and needs no second one.
    EXPECT_EQ(Traits::restoreProofs, 1);
    EXPECT_EQ(same.checkpoint.text, QStringLiteral("text"));
    const Store::Inventory inventory = store->inventory();
    // The refused record stays in the folder and is listed as an issue under its document, while
    // the other document was saved without being affected by it.
    ASSERT_EQ(inventory.issues.size(), 1u);
    EXPECT_EQ(inventory.issues.front().persistenceID, document);
}

} // namespace
} // namespace lumaroo
