/*
 * Runs the projected-input recovery store against a real temporary folder and checks what it
 * accepts, lists and restores. A test builds a payload, saves it with the confirmed source and a
 * snapshot of the document bytes, then reads it back through the inventory or the returned record.
 * The fixture's recovery store and its direct writes share one history store, so a test can plant
 * records that the recovery store would not have written. Refused saves are checked by error kind
 * and, in several tests, by an unchanged number of folder entries.
 */
#include "persistence/history/MarkdownProjectedInputRecoveryStore.h"

#include "persistence/history/HistoryStoreTestSupport.h"
#include "persistence/support/QtPrinters.h"
#include "support/TemporaryDirectory.h"

#include <QDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lumaroo {
namespace {

using RecoveryStore = MarkdownProjectedInputRecoveryStore;
using Payload = RecoveryStore::Payload;
using RecoveryKind = RecoveryStore::RecoveryError::Kind;
using Store = MarkdownHistoryCheckpointStore;

// Turns a thrown RecoveryError into its kind so it can be compared directly. An empty result means
// the call returned normally; an exception of another type is not caught here and fails the test.
template <typename Call> std::optional<RecoveryKind> recoveryErrorOf(Call&& call)
{
    try {
        call();
    } catch (const RecoveryStore::RecoveryError& error) {
        return error.kind();
    }
    return std::nullopt;
}

MarkdownDocumentBuffer::Snapshot snapshotOf(const QByteArray& fileBytes)
{
    return MarkdownDocumentBuffer::makeDocumentBuffer(fileBytes).snapshot();
}

// Fills in a complete payload apart from kind and nativeGeneration, which keep their defaults. The
// original document gets a fresh random ID on each call, so two payloads made for the same
// evidence still differ; a test that needs equality must reuse one object.
Payload payloadFor(const QUuid& evidenceID, const QString& displayText = QStringLiteral("Hello wörld, typed"))
{
    Payload payload;
    payload.evidenceID = evidenceID;
    payload.originalDocumentID = QUuid::createUuid();
    payload.sourceRevision = 7;
    payload.displayText = displayText;
    payload.displaySelection = {5, 2};
    payload.projectionSource = QStringLiteral("Hello *wörld*");
    payload.originalCompositionRange = DocumentTextRange{6, 1};
    return payload;
}

class MarkdownProjectedInputRecoveryStoreTest : public ::testing::Test {
protected:
    MarkdownProjectedInputRecoveryStoreTest()
        : history(std::make_shared<Store>(QUrl::fromLocalFile(folder()))), recovery(history)
    {
    }

    QString folder() const { return directory.filePath(QStringLiteral("ProjectedInputRecovery")); }
    QString path(const QString& name) const { return folder() + QLatin1Char('/') + name; }
    // Counts hidden entries too, so a leftover dot file would show up as an extra entry. A folder
    // that does not exist yet lists as empty and gives 0.
    int entryCount() const
    {
        return static_cast<int>(
            QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size());
    }

    // A record in the folder written straight through the history store, as something other than
    // the recovery store might have left it.
    Store::RecordSnapshot writeThroughHistory(const MarkdownEditingSession& session, const Store::Context& context)
    {
        return history->saveCheckpoint(makeEditingCheckpoint(session), context, std::nullopt);
    }

    // The declaration order matters: the history store's path is built from the directory, and the
    // recovery store takes the history store, so each must be constructed before the next.
    test::TemporaryDirectory directory;
    std::shared_ptr<Store> history;
    RecoveryStore recovery;
    // The same text in two forms: the file bytes end their lines with CR LF, the editor's source
    // with LF. A save needs the pair to agree after that conversion, so change both together.
    const QByteArray document = "# Notes\r\nHello *wörld*\r\n";
    const QString source = QStringLiteral("# Notes\nHello *wörld*\n");
};

TEST(MarkdownProjectedInputRecoveryPayload, EncodesCanonicallyAndReadsBack)
{
    Payload payload = payloadFor(QUuid::fromString(QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}")));
    payload.originalDocumentID = QUuid::fromString(QStringLiteral("{7C9E6679-7425-40DE-944B-E07FC1F90AE7}"));
    payload.nativeGeneration = 3;
    // The exact bytes are pinned: keys in alphabetical order, no whitespace, UUIDs in upper case
    // without braces, ranges as two-element arrays and ö as its raw UTF-8 bytes. The C++ escape
    // \xB6 ends where it should because the r after it is not a hex digit.
    EXPECT_EQ(payload.encode(),
              QByteArray("{\"displaySelection\":[5,2],\"displayText\":\"Hello w\xC3\xB6rld, typed\","
                         "\"evidenceID\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"formatVersion\":1,"
                         "\"kind\":\"unconfirmed-projected-input\",\"nativeGeneration\":3,"
                         "\"originalCompositionRange\":[6,1],"
                         "\"originalDocumentID\":\"7C9E6679-7425-40DE-944B-E07FC1F90AE7\","
                         "\"projectionSource\":\"Hello *w\xC3\xB6rld*\",\"sourceRevision\":7}"));
    EXPECT_EQ(Payload::decode(payload.encode()), payload);

    EXPECT_THROW(Payload::decode("{\"formatVersion\":1}"), JsonError);
    // Only displaySelection reads [5,2], the composition range being [6,1], so this leaves valid
    // JSON with a single range of one element.
    const QByteArray badRange = QByteArray(payload.encode()).replace("[5,2]", "[5]");
    EXPECT_THROW(Payload::decode(badRange), JsonError);
}

TEST_F(MarkdownProjectedInputRecoveryStoreTest, TextsBeginningWithAZeroWidthNoBreakSpaceSurvive)
{
    // U+FEFF at the start of a text is also the byte-order mark, which a UTF-8 decoder may drop.
    // Each text here begins with it, so a lost mark would make the values unequal.
    const QString mark(QChar(0xFEFF));
    Payload payload = payloadFor(QUuid::createUuid(), mark + QStringLiteral("typed"));
    payload.projectionSource = mark + QStringLiteral("Hello");
    EXPECT_EQ(Payload::decode(payload.encode()), payload);

    const RecoveryStore::Record saved =
        recovery.save(payload, source, snapshotOf(document), mark + QStringLiteral("name"));
    // The repeated save has to match what was stored, so a mark lost from the payload or the
    // display name on the way to disk would show up here as stale evidence.
    const RecoveryStore::Record again =
        recovery.save(payload, source, snapshotOf(document), mark + QStringLiteral("name"));
    EXPECT_EQ(again.backing, saved.backing);
    EXPECT_EQ(recovery.displayText(saved), mark + QStringLiteral("typed"));
    const RecoveryStore::Inventory listed = recovery.inventory();
    EXPECT_TRUE(listed.issues.empty());
    ASSERT_EQ(listed.records.size(), 1u);
    EXPECT_EQ(listed.records.front().payload, payload);
}

TEST_F(MarkdownProjectedInputRecoveryStoreTest, SavingTheSameEvidenceAgainWritesNothing)
{
    const QUuid evidence = QUuid::createUuid();
    const Payload payload = payloadFor(evidence);
    const RecoveryStore::Record first =
        recovery.save(payload, source, snapshotOf(document), QStringLiteral("Visual input recovery"));
    // The evidence ID serves three times: as the record's ID, as the persistence ID in the history
    // store and as the checkpoint's document ID. That is how a second save with the same evidence
    // finds the first.
    EXPECT_EQ(first.id(), evidence);
    EXPECT_EQ(first.payload, payload);
    EXPECT_EQ(first.backing.persistenceID, evidence);
    EXPECT_EQ(first.backing.checkpoint.documentID, evidence);
    EXPECT_EQ(first.backing.checkpoint.current.data, document);
    EXPECT_FALSE(first.backing.context.shouldRestoreOnLaunch);
    EXPECT_EQ(first.backing.context.displayName, QStringLiteral("Visual input recovery"));

    const RecoveryStore::Record again =
        recovery.save(payload, source, snapshotOf(document), QStringLiteral("Visual input recovery"));
    EXPECT_EQ(again.backing, first.backing);
    EXPECT_EQ(entryCount(), 1);

    // From here each save reuses the stored evidence ID but differs in one respect: another name,
    // no name, other confirmed bytes, other typed text. Each must be refused, not treated as a
    // repeat or as an update.
    EXPECT_EQ(recoveryErrorOf([&] {
                  recovery.save(payload, source, snapshotOf(document),
                                QStringLiteral("Earlier Visual input observation"));
              }),
              RecoveryKind::staleEvidence);
    EXPECT_EQ(recoveryErrorOf([&] { recovery.save(payload, source, snapshotOf(document), std::nullopt); }),
              RecoveryKind::staleEvidence);
    // The source is changed along with the bytes. Otherwise the two would disagree with each other
    // and the save would fail as invalidEvidence before showing anything about the stored record.
    QByteArray changedDocument = document;
    changedDocument.replace("Notes", "Noted");
    EXPECT_EQ(recoveryErrorOf([&] {
                  recovery.save(payload, QString(source).replace("Notes", "Noted"), snapshotOf(changedDocument),
                                QStringLiteral("Visual input recovery"));
              }),
              RecoveryKind::staleEvidence);
    Payload otherInput = payload;
    otherInput.displayText += QStringLiteral("!");
    EXPECT_EQ(recoveryErrorOf([&] {
                  recovery.save(otherInput, source, snapshotOf(document), QStringLiteral("Visual input recovery"));
              }),
              RecoveryKind::staleEvidence);
    EXPECT_EQ(entryCount(), 1);
}

TEST_F(MarkdownProjectedInputRecoveryStoreTest, ConfirmedBytesMustExistAndReadAsTheConfirmedSource)
{
    const Payload payload = payloadFor(QUuid::createUuid());
    // Without a snapshot there is nothing to compare the source with, and this has its own error
    // kind, distinct from bytes that are present but do not match.
    EXPECT_EQ(recoveryErrorOf([&] { recovery.save(payload, source, std::nullopt, std::nullopt); }),
              RecoveryKind::confirmedBytesUnavailable);
    // CR LF in the bytes is LF in the text; a source that still holds CR LF does not match.
    EXPECT_EQ(recoveryErrorOf(
                  [&] { recovery.save(payload, QString::fromUtf8(document), snapshotOf(document), std::nullopt); }),
              RecoveryKind::invalidEvidence);
    EXPECT_EQ(entryCount(), 0);
    // The payload and evidence ID are the ones just refused twice. Success shows that a refused
    // save leaves nothing behind that would make a later correct one stale.
    EXPECT_NO_THROW(recovery.save(payload, source, snapshotOf(document), std::nullopt));
}

TEST_F(MarkdownProjectedInputRecoveryStoreTest, TheBudgetCountsTextsAndTheByteOrderMark)
{
    // 20 bytes of display text and 20 of confirmed bytes against a budget of 40.
    RecoveryStore small(history, 40);
    const QString displayText(20, QLatin1Char('d'));
    const QByteArray bytes(20, 'b');
    // A fresh ID for each save keeps the calls from counting as repeats of one another. Dropping
    // the projection source leaves the display text as the payload's only counted text, so the sum
    // is exactly 20 + 20 = 40, which is still allowed.
    const auto evidence = [&] {
        Payload payload = payloadFor(QUuid::createUuid(), displayText);
        payload.projectionSource.reset();
        return payload;
    };
    EXPECT_NO_THROW(small.save(evidence(), QString::fromLatin1(bytes), snapshotOf(bytes), std::nullopt));
    const int before = entryCount();
    // The same text behind a byte-order mark is 3 bytes more.
    const std::optional<HistoryStoreError> error = test::storeErrorOf(
        [&] { small.save(evidence(), QString::fromLatin1(bytes), snapshotOf("\xEF\xBB\xBF" + bytes), std::nullopt); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), HistoryStoreError::Kind::storageLimit);
    // One more byte of projection source makes 20 + 1 + 20 = 41, just over the budget, so this
    // text is counted as well.
    Payload withSource = evidence();
    withSource.projectionSource = QStringLiteral("s");
    EXPECT_TRUE(test::storeErrorOf([&] {
                    small.save(withSource, QString::fromLatin1(bytes), snapshotOf(bytes), std::nullopt);
                }).has_value());
    EXPECT_EQ(entryCount(), before);
}

TEST_F(MarkdownProjectedInputRecoveryStoreTest, RecordsThatAreNotProjectedInputAreIssues)
{
    const RecoveryStore::Record good = recovery.save(payloadFor(QUuid::createUuid()), source, snapshotOf(document),
                                                     QStringLiteral("Visual input recovery"));

    const QUuid plainID = QUuid::createUuid();
    // An empty context carries no typed evidence at all, as with an ordinary document checkpoint.
    writeThroughHistory(MarkdownEditingSession::untitled(plainID, source), {});

    const QUuid misspelledID = QUuid::createUuid();
    Payload misspelled = payloadFor(misspelledID);
    // One extra letter in the kind; the rest of the payload is well formed and its evidence ID
    // matches the record, so the kind alone must disqualify it.
    misspelled.kind = QStringLiteral("unconfirmed-projected-inputs");
    Store::Context misspelledContext;
    misspelledContext.typedEvidence = misspelled.encode();
    writeThroughHistory(MarkdownEditingSession::untitled(misspelledID, source), misspelledContext);

    // A checkpoint of a document read from a file: it has a saved revision and a source.
    const QUuid savedID = QUuid::createUuid();
    Store::Context savedContext;
    // The evidence is valid and names this record's own ID. What rules the record out is the
    // checkpoint, which comes from a file instead of an unsaved document.
    savedContext.typedEvidence = payloadFor(savedID).encode();
    const MarkdownFileSnapshot file{QUrl::fromLocalFile(QStringLiteral("/home/writer/notes.md")), document,
                                    std::nullopt, std::nullopt};
    writeThroughHistory(MarkdownEditingSession::fromFile(file, savedID), savedContext);

    const RecoveryStore::Inventory inventory = recovery.inventory();
    ASSERT_EQ(inventory.records.size(), 1u);
    EXPECT_EQ(inventory.records.front().backing, good.backing);
    // Rejected records still take up entries: one good record plus three issues makes 4.
    EXPECT_EQ(inventory.usedEntries, 4);
    ASSERT_EQ(inventory.issues.size(), 3u);
    // A set, because the order of the issues is not fixed by this test. With three issues and
    // three distinct IDs expected, each bad record must be named exactly once.
    QSet<QUuid> named;
    for (const HistoryRecordIssue& issue : inventory.issues) {
        named.insert(*issue.persistenceID);
        EXPECT_EQ(issue.reason, "invalidEvidence");
    }
    EXPECT_EQ(named, (QSet<QUuid>{plainID, misspelledID, savedID}));
    EXPECT_EQ(recoveryErrorOf([&] { RecoveryStore::decodeRecord(inventory.records.front().backing); }), std::nullopt);
}

TEST_F(MarkdownProjectedInputRecoveryStoreTest, OnlyTheNewestRecordOfAnIntactIdentityIsListed)
{
    const QUuid evidence = QUuid::createUuid();
    Payload older = payloadFor(evidence);
    // On its own this record would be reported as an issue because of its kind, so an empty issue
    // list below shows that the superseded generation is not judged.
    older.kind = QStringLiteral("something else");
    Store::Context olderContext;
    olderContext.typedEvidence = older.encode();
    const Store::RecordSnapshot first = writeThroughHistory(
        MarkdownEditingSession(MarkdownDocumentBuffer::makeDocumentBuffer(document), evidence), olderContext);
    Store::Context newerContext;
    newerContext.typedEvidence = payloadFor(evidence).encode();
    // Passing the first snapshot as the expected predecessor makes this the next generation of the
    // same identity rather than a competing record.
    const Store::RecordSnapshot second = history->saveCheckpoint(
        makeEditingCheckpoint(MarkdownEditingSession(MarkdownDocumentBuffer::makeDocumentBuffer(document), evidence)),
        newerContext, first);
    EXPECT_EQ(second.generation, 2u);

    RecoveryStore::Inventory inventory = recovery.inventory();
    EXPECT_TRUE(inventory.issues.empty());
    ASSERT_EQ(inventory.records.size(), 1u);
    EXPECT_EQ(inventory.records.front().backing, second);

    // Damage hides the identity altogether.
    ASSERT_EQ(::chmod(QFile::encodeName(path(second.fileName)).constData(), 0644), 0);
    // The record is now readable by others and is refused for that. The older generation does not
    // step in for it: the list is empty and one issue remains.
    inventory = recovery.inventory();
    EXPECT_TRUE(inventory.records.empty());
    ASSERT_EQ(inventory.issues.size(), 1u);
    EXPECT_EQ(inventory.issues.front().reason, "unsafeRecord");
}

TEST_F(MarkdownProjectedInputRecoveryStoreTest, RestoringGivesANewUnsavedDocumentEachTime)
{
    const RecoveryStore::Record record =
        recovery.save(payloadFor(QUuid::createUuid()), source, snapshotOf(document), std::nullopt);
    EXPECT_EQ(recovery.displayText(record), QStringLiteral("Hello wörld, typed"));

    // Restoring does not use up the record, so the same one can be restored twice. Neither session
    // may take over the record's ID, or later work on it could be confused with the stored
    // evidence.
    const MarkdownEditingSession one = recovery.restoreSession(record);
    const MarkdownEditingSession two = recovery.restoreSession(record);
    EXPECT_NE(one.documentID(), two.documentID());
    EXPECT_NE(one.documentID(), record.id());
    EXPECT_NE(one.checkpointPersistenceID, record.id());
    // The raw bytes keep their CR LF while the text reads with LF, so restoring does not normalise
    // the file's line endings.
    EXPECT_EQ(one.buffer.snapshot().snapshotRawData(), document);
    EXPECT_EQ(one.buffer.documentBufferText(), source);
    EXPECT_FALSE(one.fileSnapshot.has_value());
    EXPECT_FALSE(one.savedRevision.has_value());
}

TEST_F(MarkdownProjectedInputRecoveryStoreTest, ARecordChangedOnDiskIsNotBelieved)
{
    const RecoveryStore::Record record =
        recovery.save(payloadFor(QUuid::createUuid()), source, snapshotOf(document), std::nullopt);
    const QString file = path(record.backing.fileName);
    const QByteArray bytes = test::readAll(file);
    // The copy has identical bytes and is renamed over the record, so name and content stay the
    // same while the underlying file is a different one. Comparing content alone would not notice.
    test::writePrivateFile(file + QStringLiteral(".copy"), bytes);
    ASSERT_EQ(
        ::rename(QFile::encodeName(file + QStringLiteral(".copy")).constData(), QFile::encodeName(file).constData()),
        0);
    // Keeps the case where nothing was thrown as an empty optional, which then compares unequal to
    // the expected kind instead of being dereferenced.
    const auto staleKind = [](const std::optional<HistoryStoreError>& error) {
        return error ? std::optional(error->kind()) : std::nullopt;
    };
    EXPECT_EQ(staleKind(test::storeErrorOf([&] { recovery.displayText(record); })),
              HistoryStoreError::Kind::staleRecord);
    EXPECT_EQ(staleKind(test::storeErrorOf([&] { recovery.restoreSession(record); })),
              HistoryStoreError::Kind::staleRecord);

    // The record is still the replaced one, yet the error changes from staleRecord to
    // unsafeRecord: a folder open to others is reported ahead of a stale file.
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0755), 0);
    EXPECT_EQ(staleKind(test::storeErrorOf([&] { recovery.displayText(record); })),
              HistoryStoreError::Kind::unsafeRecord);
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0700), 0);
}

} // namespace
} // namespace lumaroo
