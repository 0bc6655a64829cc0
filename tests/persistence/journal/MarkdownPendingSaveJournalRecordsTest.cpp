/*
 * Pins the written form, decoding, validation, equality, naming and snapshot behaviour of the
 * journal's records. Helpers ending in Json rebuild a record through the generic JSON codec, so
 * the encoders under test are compared with a second route to the same bytes. Factories return
 * fresh sample records; samples() pairs some of them with that JSON and hides their types behind
 * closures, letting one loop test different records. The tests share no mutable state and need no
 * order. A new record member has to be added to its factory, its Json helper and the equality
 * list, or it goes untested.
 */
#include "persistence/journal/MarkdownPendingSaveJournalRecords.h"
#include "persistence/files/MarkdownFileStore.h"

#include "persistence/journal/JournalTestSupport.h"
#include "persistence/json/CanonicalJson.h"
#include "persistence/json/JsonValue.h"
#include "persistence/json/Sha256.h"
#include "persistence/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace lumaroo {
namespace {

using namespace journal;
using Kind = JournalError::Kind;
using test::journalErrorOf;

// ---- An independent JSON form of every record, built member by member with the generic codec ----

JsonValue urlJson(const QUrl& url)
{
    // The encoded form of a URL is percent-escaped ASCII, so reading it as Latin-1 loses nothing:
    // a space arrives as %20 and a two-byte letter as two escapes.
    return JsonValue(QString::fromLatin1(url.toEncoded()));
}

// An absent date or size leaves its key out instead of writing null, which is what the encoder
// must do as well. The order of insertion here has no effect, because the comparison encodes with
// sorted keys.
JsonValue baselineJson(const Baseline& value)
{
    JsonValue::Object object{{"url", urlJson(value.url)}, {"data", JsonValue::fromData(value.data)}};
    if (value.modificationDate)
        object["modificationDate"] = JsonValue(*value.modificationDate);
    if (value.fileSize)
        object["fileSize"] = JsonValue(*value.fileSize);
    return object;
}

// The purpose is spelled out by hand rather than taken from purposeRawValue, so a changed raw
// value shows up as a difference in the bytes instead of changing both sides alike.
JsonValue entryJson(const Entry& value)
{
    JsonValue::Object object{
        {"requestID", JsonValue::fromUuid(value.requestID)},
        {"documentID", JsonValue::fromUuid(value.documentID)},
        {"revision", JsonValue(value.revision)},
        {"createdAt", JsonValue(value.createdAt)},
        {"attemptedData", JsonValue::fromData(value.attemptedData)},
        {"hasUTF8BOM", JsonValue(value.hasUTF8BOM)},
        {"fallbackLineEnding", JsonValue(value.fallbackLineEnding)},
        {"destinationURL", urlJson(value.destinationURL)},
        {"purpose", JsonValue(value.purpose == Purpose::save ? "save" : "copy")},
        {"sourceNeedsDiskReconciliation", JsonValue(value.sourceNeedsDiskReconciliation)},
    };
    if (value.sourceBaseline)
        object["sourceBaseline"] = baselineJson(*value.sourceBaseline);
    if (value.destinationBaseline)
        object["destinationBaseline"] = baselineJson(*value.destinationBaseline);
    return object;
}

// The attempt is nested as a plain entry object without an envelope of its own. Its digest is
// copied from the record and not computed again, so this helper also serves for records whose
// digest is wrong.
JsonValue failureJson(const FailureOutcome& value)
{
    JsonValue::Object object{
        {"attempt", entryJson(value.attempt)},
        {"attemptSHA256", JsonValue(value.attemptSHA256)},
        {"createdAt", JsonValue(value.createdAt)},
        {"observedSnapshot", baselineJson(value.observedSnapshot)},
    };
    if (value.previousSnapshot)
        object["previousSnapshot"] = baselineJson(*value.previousSnapshot);
    return object;
}

// The folders keep their order, and an empty list still yields the key with an empty array. That
// differs from the optional baselines of an entry, which vanish when absent.
JsonValue moveEntryJson(const MoveEntry& value)
{
    JsonValue::Array folders;
    for (const QUrl& folder : value.assetDirectories)
        folders.push_back(urlJson(folder));
    return JsonValue::Object{
        {"requestID", JsonValue::fromUuid(value.requestID)},
        {"documentID", JsonValue::fromUuid(value.documentID)},
        {"revision", JsonValue(value.revision)},
        {"createdAt", JsonValue(value.createdAt)},
        {"attemptedData", JsonValue::fromData(value.attemptedData)},
        {"hasUTF8BOM", JsonValue(value.hasUTF8BOM)},
        {"fallbackLineEnding", JsonValue(value.fallbackLineEnding)},
        {"sourceBaseline", baselineJson(value.sourceBaseline)},
        {"destinationURL", urlJson(value.destinationURL)},
        {"assetDirectories", JsonValue(folders)},
    };
}

JsonValue moveLocationJson(const MoveLocation& value)
{
    return JsonValue::Object{
        {"attempt", moveEntryJson(value.attempt)},
        {"actualSourceURL", urlJson(value.actualSourceURL)},
        {"actualDestinationURL", urlJson(value.actualDestinationURL)},
    };
}

// Each snapshot is independent of the other: a move that failed may have seen the source, the
// destination, both or neither.
JsonValue moveFailureJson(const MoveFailureOutcome& value)
{
    JsonValue::Object object{
        {"attempt", moveEntryJson(value.attempt)},
        {"actualSourceURL", urlJson(value.actualSourceURL)},
        {"actualDestinationURL", urlJson(value.actualDestinationURL)},
    };
    if (value.sourceObservedSnapshot)
        object["sourceObservedSnapshot"] = baselineJson(*value.sourceObservedSnapshot);
    if (value.observedSnapshot)
        object["observedSnapshot"] = baselineJson(*value.observedSnapshot);
    return object;
}

// The digest is taken over the inner object's sorted encoding alone, not over the envelope. The
// key decides where the record lands once sorted: "entry" falls between contentSHA256 and
// formatVersion, while "outcome" and "value" come after both.
JsonValue envelopeJson(const JsonValue& inner, const char* key)
{
    return JsonValue::Object{
        {"contentSHA256", JsonValue(sha256HexDigest(encodeSortedKeysJSON(inner)))},
        {"formatVersion", JsonValue(1)},
        {key, inner},
    };
}

// ---- Samples that reach every member and every escape ----

const QUuid requestID = QUuid::fromString(QLatin1StringView("0f8fad5b-d9cb-469f-a165-70867728950e"));
// Both identifiers are given in lower case on purpose to differ from the written form, which is
// upper case: the decoding test below looks for "7C9E" in the file.
const QUuid documentID = QUuid::fromString(QLatin1StringView("7c9e6679-7425-40de-944b-e07fc1f90ae7"));

// "???" encodes as "Pz8/", so the Base64 text holds slashes that must be escaped.
const QByteArray attemptedText = "\xEF\xBB\xBF# Title???\r\nA \"quoted\" line / with \\ and \t tab, \xC3\xBC and "
                                 "\xE6\x97\xA5\xE6\x9C\xAC\r\n\x01";

QUrl url(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

// Fills both optional members. The default bytes are not UTF-8, which an entry's baselines may
// hold, and the size stays 42 whatever the length of the data, since validation accepts a baseline
// whose size and data disagree.
Baseline fullBaseline(const QString& path, QByteArray data = "\xFF\xFE not UTF-8 ???")
{
    return Baseline{.url = url(path), .data = data, .modificationDate = 760000000.123456, .fileSize = 42};
}

// Leaves both optional members unset, so the encoding holds just the data and the URL.
Baseline bareBaseline(const QString& path, QByteArray data = "")
{
    return Baseline{.url = url(path), .data = data, .modificationDate = {}, .fileSize = {}};
}

// Sets every optional member and picks awkward values. The revision is 2^64 - 1, which a codec
// passing numbers through a double would round, and the destination path needs percent escapes for
// a space and for two non-ASCII letters. The text begins with the byte order mark that hasUTF8BOM
// claims, as validateEntry demands.
Entry fullEntry()
{
    return Entry{
        .requestID = requestID,
        .documentID = documentID,
        .revision = std::numeric_limits<quint64>::max(),
        .createdAt = 759999999.5,
        .attemptedData = attemptedText,
        .hasUTF8BOM = true,
        .fallbackLineEnding = "\r\n",
        .destinationURL = url("/home/writer/My Notes/\u65E5\u8A18 draft.md"),
        .purpose = Purpose::copy,
        .sourceBaseline = fullBaseline("/home/writer/source.md"),
        .destinationBaseline = fullBaseline("/home/writer/My Notes/\u65E5\u8A18 draft.md", "old ???"),
        .sourceNeedsDiskReconciliation = true,
    };
}

// Bytes whose Base64 digits are all or partly "/", each written escaped, at every tail length.
Entry slashEntry()
{
    // Starts from the full entry, so the mark is still claimed although the new bytes do not begin
    // with one. validateEntry would refuse that; the record is used where encodings are compared,
    // not where records are validated.
    Entry entry = fullEntry();
    // 3001 bytes are 1000 groups of three and one byte over, so the digits end in "/w==". The 3002
    // bytes on the next line leave two over and end in "//8=".
    entry.attemptedData = QByteArray(3001, '\xFF');
    entry.sourceBaseline->data = QByteArray(3002, '\xFF');
    // Three 0xFC bytes become "/Pz8", with a slash in the first digit only, so escaped and plain
    // digits alternate. The single 0x3F at the end gives "Pw==", a tail with no slash.
    entry.destinationBaseline->data = QByteArray(3000, '\xFC') + "\x3F";
    return entry;
}

// The smallest valid entry: no baselines, empty text, revision zero. The date is negative and
// -12.25 is exact in binary, so its decimal form is unambiguous.
Entry bareEntry()
{
    return Entry{
        .requestID = requestID,
        .documentID = documentID,
        .revision = 0,
        .createdAt = -12.25,
        .attemptedData = {},
        .hasUTF8BOM = false,
        .fallbackLineEnding = "\n",
        .destinationURL = url("/new.md"),
        .purpose = Purpose::save,
        .sourceBaseline = {},
        .destinationBaseline = {},
        .sourceNeedsDiskReconciliation = false,
    };
}

// The digest is computed from the attempt as passed in, so an attempt has to be changed before
// this call and not afterwards. Both snapshots are placed at the attempt's destination, the file
// that the failed save was writing.
FailureOutcome failureOf(const Entry& attempt, bool withPrevious)
{
    return FailureOutcome{
        .attempt = attempt,
        .attemptSHA256 = recordDigest(attempt),
        .createdAt = 760000001,
        .observedSnapshot = fullBaseline(attempt.destinationURL.toLocalFile(), "half written"),
        .previousSnapshot =
            withPrevious ? std::optional(bareBaseline(attempt.destinationURL.toLocalFile(), "old")) : std::nullopt,
    };
}

// Uses a lone carriage return, the third accepted line ending beside the two in the entry samples.
// No mark is claimed and the text has none. The caller chooses the folders because their number
// and order matter to several tests.
MoveEntry moveEntry(QList<QUrl> folders)
{
    return MoveEntry{
        .requestID = requestID,
        .documentID = documentID,
        .revision = 3,
        .createdAt = 760000000,
        .attemptedData = "moved text ???",
        .hasUTF8BOM = false,
        .fallbackLineEnding = "\r",
        .sourceBaseline = fullBaseline("/home/writer/a.md", "moved text"),
        .destinationURL = url("/home/writer/b.md"),
        .assetDirectories = std::move(folders),
    };
}

// The actual URLs equal those of the attempt, and differ from each other as validateMoveLocation
// requires.
MoveLocation moveLocation()
{
    return MoveLocation{.attempt = moveEntry({url("/home/writer/a.assets")}),
                        .actualSourceURL = url("/home/writer/a.md"),
                        .actualDestinationURL = url("/home/writer/b.md")};
}

// Without snapshots both optional members stay empty. With them, each snapshot carries the URL of
// its own side, which validateMoveFailureOutcome checks: the source's at a.md, the destination's
// at b.md.
MoveFailureOutcome moveFailure(bool withSnapshots)
{
    MoveFailureOutcome outcome{.attempt = moveEntry({}),
                               .actualSourceURL = url("/home/writer/a.md"),
                               .actualDestinationURL = url("/home/writer/b.md"),
                               .sourceObservedSnapshot = {},
                               .observedSnapshot = {}};
    if (withSnapshots) {
        outcome.sourceObservedSnapshot = bareBaseline("/home/writer/a.md", "gone?");
        outcome.observedSnapshot = fullBaseline("/home/writer/b.md", "moved text");
    }
    return outcome;
}

// Every sample with its independent JSON form and the key of its envelope.
struct Sample {
    // Goes into the trace of a failing assertion, since the loops over samples would otherwise not
    // tell which record failed.
    const char* name;
    // Closures hide the record's type, so entries, outcomes and moves can sit in one vector
    // although each calls a different overload or instantiation.
    std::function<QByteArray()> encode;
    std::function<QByteArray()> envelope;
    std::function<qint64()> envelopeSize; // counted before anything is written
    JsonValue json;
    // Needed twice: to build the expected envelope and to find where the inner object starts in
    // the written file.
    const char* envelopeKey;
};

// The closures capture the record by copy. The callers pass temporaries, so a captured reference
// would dangle as soon as the sample was stored.
template <typename Record> Sample sample(const char* name, const Record& value, JsonValue json, const char* key)
{
    return Sample{name,
                  [value] { return encodeRecord(value); },
                  [value] { return encodeEnvelope(value); },
                  [value] { return EncodedEnvelope(value).size(); },
                  std::move(json),
                  key};
}

// Each factory is called once for the record and again for its JSON, which works because equal
// calls return equal records. A random identifier or the current time in a factory would break the
// comparison. The three kinds of move record share the key "value".
std::vector<Sample> samples()
{
    return {
        sample("full entry", fullEntry(), entryJson(fullEntry()), "entry"),
        sample("bare entry", bareEntry(), entryJson(bareEntry()), "entry"),
        sample("entry of slash digits", slashEntry(), entryJson(slashEntry()), "entry"),
        sample("failure", failureOf(fullEntry(), true), failureJson(failureOf(fullEntry(), true)), "outcome"),
        sample("bare failure", failureOf(bareEntry(), false), failureJson(failureOf(bareEntry(), false)), "outcome"),
        sample("move", moveEntry({url("/a b.assets"), url("/c.assets")}),
               moveEntryJson(moveEntry({url("/a b.assets"), url("/c.assets")})), "value"),
        sample("move without folders", moveEntry({}), moveEntryJson(moveEntry({})), "value"),
        sample("location", moveLocation(), moveLocationJson(moveLocation()), "value"),
        sample("move failure", moveFailure(true), moveFailureJson(moveFailure(true)), "value"),
        sample("bare move failure", moveFailure(false), moveFailureJson(moveFailure(false)), "value"),
    };
}

// Compares bytes rather than parsed values, so a difference in key order, escaping or number
// format fails even when both texts mean the same.
TEST(PendingSaveJournalRecords, EncodesEveryRecordByteForByteAsTheCanonicalEncoder)
{
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.encode(), encodeSortedKeysJSON(s.json));
        EXPECT_EQ(s.envelope(), encodeSortedKeysJSON(envelopeJson(s.json, s.envelopeKey)));
        // The announced size must equal the written one exactly, including the extra backslash for
        // each slash; the entry of slash digits is the sample that strains this most.
        EXPECT_EQ(s.envelopeSize(), s.envelope().size());
    }
}

// The size ceiling for documents is only right when a failed save of the largest document still
// fits in one record, with every copy as large as Base64 with escaped slashes makes it and paths as
// long as the system allows.
TEST(PendingSaveJournalRecords, AFailedSaveOfTheLargestDocumentFitsInOneRecord)
{
    // The ceiling is derived from the record limit and not written down, so the test follows when
    // the limit changes.
    const qint64 ceiling = journal::largestRecordableDocumentBytes(journal::defaultMaximumRecordBytes);
    // U+FFFFF over and over: as many "/" in its Base64 as well-formed UTF-8 allows in the groups it
    // falls into. The file read back may hold any bytes; 0xFF is "/" throughout.
    QByteArray text;
    text.reserve(ceiling);
    // Four bytes fall into groups of three in a cycle of twelve, which encodes as
    // "87+/v/O/v7/zv7+/": five slashes in sixteen digits, each taking two characters in the file.
    // The condition stops before a character that would not fit whole.
    while (text.size() + 4 <= ceiling)
        text.append("\xF3\xBF\xBF\xBF");
    // At most three bytes remain, filled with ASCII so that the text reaches the ceiling exactly
    // and stays well-formed UTF-8.
    text.append(QByteArray(ceiling - text.size(), '?'));
    // The worst case for size: three bytes become four slashes, hence eight characters. An
    // observed snapshot may hold such bytes, whereas the attempted text may not, as it has to be
    // UTF-8.
    const QByteArray binary(ceiling, '\xFF');
    // Each letter is two bytes in UTF-8 and six characters once percent-encoded (%C3%A9), so the
    // path adds about 24,000 characters at each of the five places where it is written.
    const QString longPath = QStringLiteral("/") + QString(4000, QChar(0x00E9));
    const Baseline baseline{.url = url(longPath), .data = text, .modificationDate = 1e9, .fileSize = ceiling};
    const Entry attempt{
        .requestID = requestID,
        .documentID = documentID,
        .revision = std::numeric_limits<quint64>::max(),
        .createdAt = 759999999.5,
        .attemptedData = text,
        .hasUTF8BOM = false,
        .fallbackLineEnding = "\r\n",
        .destinationURL = url(longPath),
        .purpose = Purpose::save,
        .sourceBaseline = baseline,
        .destinationBaseline = baseline,
        .sourceNeedsDiskReconciliation = true,
    };
    // Fills every optional member, so the record holds five copies of a document at the ceiling:
    // the attempted text, the two baselines, the observed bytes and the previous snapshot.
    const FailureOutcome failure{
        .attempt = attempt,
        .attemptSHA256 = recordDigest(attempt),
        .createdAt = 760000001,
        .observedSnapshot =
            Baseline{.url = url(longPath), .data = binary, .modificationDate = 1e9, .fileSize = ceiling},
        .previousSnapshot = baseline,
    };
    const QByteArray file = encodeEnvelope(failure);
    EXPECT_LE(file.size(), journal::defaultMaximumRecordBytes);
    // The computed bound has to cover the real file too, because an estimate below it would admit
    // documents whose failure could not be recorded.
    EXPECT_LE(file.size(), journal::largestFailureRecordBytes(ceiling));
    // Ties the file store's fixed limit to the derived ceiling. Whoever changes the record limit
    // or the envelope's fixed parts has to bring the store's constant along.
    EXPECT_EQ(ceiling, MarkdownFileStore::maximumDocumentBytes);
}

TEST(PendingSaveJournalRecords, TheDigestCoversExactlyTheInnerObjectAsItStandsInTheFile)
{
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.name);
        const QByteArray file = s.envelope();
        const QByteArray inner = s.encode();
        // The quotes and the colon make this the key itself. Only the digest, and for some records
        // the version, stand before it, so the first match is the envelope's own member.
        const QByteArray member = '"' + QByteArray(s.envelopeKey) + "\":";
        const qsizetype start = file.indexOf(member) + member.size();
        ASSERT_EQ(file.mid(start, inner.size()), inner);
        const QByteArray prefix = "{\"contentSHA256\":\"";
        ASSERT_TRUE(file.startsWith(prefix));
        // A SHA-256 digest is 32 bytes, hence 64 hexadecimal digits directly after the prefix.
        EXPECT_EQ(file.mid(prefix.size(), 64), sha256HexDigest(inner).toLatin1());
        // The samples do contain spaces and line breaks, but text is stored as Base64 and paths
        // percent-encoded, so a raw one in the file could only be formatting.
        EXPECT_FALSE(file.contains(' ') || file.contains('\n') || file.endsWith('\n'));
    }
}

TEST(PendingSaveJournalRecords, EveryRecordDecodesToAnEqualRecord)
{
    // The parameter's type is a const reference, so decay_t is needed to obtain the plain record
    // type with which decodeEnvelope is instantiated.
    const auto check = [](const auto& value) {
        using Record = std::decay_t<decltype(value)>;
        const auto decoded = decodeEnvelope<Record>(encodeEnvelope(value));
        EXPECT_EQ(decoded.formatVersion, 1);
        EXPECT_EQ(decoded.contentSHA256, recordDigest(value));
        EXPECT_TRUE(decoded.value == value);
    };
    check(fullEntry());
    check(bareEntry());
    check(failureOf(fullEntry(), true));
    check(failureOf(bareEntry(), false));
    check(moveEntry({url("/x.assets")}));
    check(moveEntry({}));
    check(moveLocation());
    check(moveFailure(true));
    check(moveFailure(false));
}

TEST(PendingSaveJournalRecords, OptionalMembersAreLeftOutAndRequiredOnesAlwaysWritten)
{
    // The bare entry shows the difference between the two sorts of member: absent baselines leave
    // no key, while false and empty values are still written.
    const QByteArray bare = encodeRecord(bareEntry());
    EXPECT_FALSE(bare.contains("\"sourceBaseline\""));
    EXPECT_FALSE(bare.contains("\"destinationBaseline\""));
    EXPECT_TRUE(bare.contains("\"sourceNeedsDiskReconciliation\":false"));
    EXPECT_TRUE(bare.contains("\"hasUTF8BOM\":false"));
    EXPECT_TRUE(bare.contains("\"attemptedData\":\"\""));
    EXPECT_TRUE(bare.contains("\"createdAt\":-12.25"));
    EXPECT_TRUE(bare.contains("\"destinationURL\":\"file:\\/\\/\\/new.md\""));

    EXPECT_TRUE(encodeRecord(moveEntry({})).contains("\"assetDirectories\":[]"));
    // A baseline can be encoded on its own, without an envelope. One byte, "x", gives "eA==", and
    // "data" sorts before "url".
    const QByteArray baseline = encodeRecord(bareBaseline("/a.md", "x"));
    EXPECT_EQ(baseline, R"({"data":"eA==","url":"file:\/\/\/a.md"})");
    EXPECT_TRUE(decodeEnvelope<Entry>(encodeEnvelope(bareEntry())).value == bareEntry());

    // A line feed and a carriage return are written as their two-character escapes.
    EXPECT_TRUE(encodeRecord(fullEntry()).contains(R"("fallbackLineEnding":"\r\n")"));
    EXPECT_TRUE(encodeRecord(fullEntry()).contains("\"revision\":18446744073709551615"));
    EXPECT_TRUE(encodeRecord(fullEntry()).contains("\"createdAt\":759999999.5"));
    // The comma in the pattern proves that the number ends there, with no fraction or exponent.
    // The attempt inside has the date -12.25, so the match can only be the outcome's own date.
    EXPECT_TRUE(encodeRecord(failureOf(bareEntry(), false)).contains("\"createdAt\":760000001,"));
}

TEST(PendingSaveJournalRecords, ReadersAcceptNullsUnknownMembersAndWhitespace)
{
    Entry entry = bareEntry();
    // The digest in the loose file is taken from this compact form. A reader that hashed the loose
    // bytes as they stand would get another value, yet the record is the same.
    const QByteArray inner = encodeRecord(entry);
    QByteArray loose = inner;
    // attemptedData sorts first in an entry, so the opening brace and that key are adjacent and
    // the pattern matches. Inserted before it are an unknown member with nested values and a null
    // for an optional member, which must read as absent.
    loose.replace("{\"attemptedData\"", "{ \"futureMember\" : [1, {\"x\": null}],\n  \"sourceBaseline\": null, "
                                        "\"attemptedData\"");
    const QByteArray file = "{\n  \"formatVersion\": 1,\n  \"entry\": " + loose + ",\n  \"contentSHA256\": \"" +
                            sha256HexDigest(inner).toLatin1() + "\",\n  \"comment\": \"from the future\"\n}\n";
    const auto decoded = decodeEnvelope<Entry>(file);
    EXPECT_TRUE(decoded.value == entry);
    EXPECT_EQ(decoded.contentSHA256, recordDigest(decoded.value));
}

// Records large enough for the digest to be taken from the file's bytes beside the decoding: the
// judgement is the re-encoding's, whatever form the file has and wherever it was changed.
TEST(PendingSaveJournalRecords, VerifiedDecodingJudgesTheDigestAsTheRecordsEncodingDoes)
{
    // Runs five variants of one file. The record has to contain the Base64 text "QUJD" with an
    // escaped slash somewhere after it, or the assertions on the positions stop the check.
    const auto check = [](const auto& value, const char* name) {
        using Record = std::decay_t<decltype(value)>;
        const QByteArray written = encodeEnvelope(value);
        const QByteArray digest = recordDigest(value).toLatin1();
        const auto verified = [](const QByteArray& bytes) { return decodeVerifiedEnvelope<Record>(bytes); };
        const auto intact = verified(written);
        EXPECT_TRUE(intact.digestMatches) << name;
        EXPECT_TRUE(intact.envelope.value == value) << name;

        // The same record, spaced out, with a correct digest: believed, as its encoding is unchanged.
        QByteArray spaced = written;
        // Only the envelope changes here; the inner object keeps its bytes.
        spaced.replace("\"contentSHA256\":", "\"contentSHA256\" : ").append("\n");
        EXPECT_TRUE(verified(spaced).digestMatches) << name;

        // A digest that is not the record's, in the written form and spaced out.
        QByteArray wrongDigest = written;
        // The replacement keeps the length at 64 digits, so the file still has its written form
        // and only the value is wrong.
        wrongDigest.replace(digest, QByteArray(64, 'a'));
        EXPECT_FALSE(verified(wrongDigest).digestMatches) << name;
        EXPECT_FALSE(verified(QByteArray(spaced).replace(digest, QByteArray(64, 'a'))).digestMatches) << name;

        // One digit of the data changed: the record decodes to other bytes than were digested.
        QByteArray changed = written;
        const qsizetype at = changed.indexOf("QUJD");
        ASSERT_GE(at, 0) << name;
        // Q is 16 and R is 17 in Base64, so the first byte goes from 0x41 to 0x45 and "ABC"
        // becomes "EBC". The text still decodes, which leaves the digest as the only sign of the
        // change.
        changed[at] = 'R';
        const auto tampered = verified(changed);
        EXPECT_FALSE(tampered.digestMatches) << name;

        // The digest of the stored bytes is right, but they are not the record's encoding: a
        // slash left unescaped decodes to the same record, whose own encoding has another digest.
        QByteArray unescaped = written;
        const qsizetype slash = unescaped.indexOf("\\/", unescaped.indexOf("QUJD"));
        ASSERT_GE(slash, 0) << name;
        // Drops the backslash and keeps the slash, which JSON allows, so the inner object is now
        // one byte shorter. That is why the slice below takes encoding.size() - 1 bytes.
        unescaped.remove(slash, 1);
        const QByteArray encoding = encodeRecord(value);
        // The start is looked up in the written file, since the changed one no longer contains the
        // encoding. It is valid for both, because the removed byte lies after it.
        const QByteArray storedDigest =
            sha256HexDigest(QByteArrayView(unescaped).sliced(written.indexOf(encoding), encoding.size() - 1))
                .toLatin1();
        unescaped.replace(digest, storedDigest);
        EXPECT_FALSE(verified(unescaped).digestMatches) << name;
    };
    // Base64 of "ABC" repeated, with a byte now and then whose digits hold a slash.
    QByteArray large;
    // Each round adds 15 bytes, a multiple of three, so each "ABC" stays on a group boundary and
    // encodes as "QUJD", and the three 0xFF bytes as four slashes. The literal is split because
    // "\xFFABC" would be read as a single long hexadecimal escape. The bytes are not UTF-8, so
    // decoding has to accept what validateEntry would refuse.
    while (large.size() < parallelDigestBytes)
        large.append("ABCABCABC\xFF\xFF\xFF"
                     "ABC");
    Entry entry = fullEntry();
    entry.attemptedData = large;
    entry.hasUTF8BOM = false;
    check(entry, "entry");
    MoveEntry move = moveEntry({url("/x.assets")});
    move.attemptedData = large;
    check(move, "move");
    // The attempt sorts first in the outcome, so the first "QUJD" found is in the attempted data,
    // one level deeper than in the other two records.
    FailureOutcome failure = failureOf(entry, true);
    check(failure, "failure");
}

TEST(PendingSaveJournalRecords, AnythingThatDoesNotDecodeIsAnInvalidRecord)
{
    const QByteArray good = encodeEnvelope(bareEntry());
    // A pattern that matches nothing returns the good record, which decodes, so a case made stale
    // by a change of format fails visibly instead of passing for the wrong reason.
    const auto replaced = [&](const char* from, const char* to) { return QByteArray(good).replace(from, to); };
    // Covers empty input, the wrong top-level type, a cut-off or overlong file, wrong number
    // types, an unknown purpose, zero in place of false, a missing required member and a renamed
    // record key. A lone "a" is one Base64 digit, six bits, too few for a byte; "XC9E" puts a
    // non-hexadecimal letter into an identifier.
    const QByteArray cases[] = {
        "",
        "null",
        "[]",
        good.left(good.size() - 1),
        good + "x",
        replaced("\"formatVersion\":1", "\"formatVersion\":\"1\""),
        replaced("\"formatVersion\":1", "\"formatVersion\":1.5"),
        replaced("\"revision\":0", "\"revision\":-1"),
        replaced("\"revision\":0", "\"revision\":\"0\""),
        replaced("\"purpose\":\"save\"", "\"purpose\":\"move\""),
        replaced("\"hasUTF8BOM\":false", "\"hasUTF8BOM\":0"),
        replaced("\"attemptedData\":\"\"", "\"attemptedData\":\"a\""),
        replaced("\"destinationURL\":\"file:\\/\\/\\/new.md\"", "\"destinationURL\":\"\""),
        replaced("\"destinationURL\":\"file:\\/\\/\\/new.md\"", "\"destinationURL\":\"file:\\/\\/\\/a b\""),
        replaced(",\"sourceNeedsDiskReconciliation\":false", ""),
        replaced("\"documentID\":\"7C9E", "\"documentID\":\"XC9E"),
        replaced("\"entry\"", "\"outcome\""),
    };
    for (const QByteArray& bytes : cases) {
        EXPECT_EQ(journalErrorOf([&] { decodeEnvelope<Entry>(bytes); }), JournalError(Kind::invalidRecord))
            << bytes.toStdString();
    }
    // The envelope of one kind is not the envelope of another.
    EXPECT_EQ(journalErrorOf([&] { decodeEnvelope<MoveEntry>(good); }), JournalError(Kind::invalidRecord));
    // The key of a save's failure is "outcome", so a reader looking for it finds no record in an
    // envelope that holds "entry".
    EXPECT_EQ(journalErrorOf([&] { decodeEnvelope<FailureOutcome>(good); }), JournalError(Kind::invalidRecord));
}

TEST(PendingSaveJournalRecords, InvariantsRefuseWhatCannotBeBelieved)
{
    // True only for invalidRecord itself: no error and an error of another kind both count as not
    // invalid, so the checks that expect refusal also pin the kind.
    const auto invalid = [](auto&& validate) { return journalErrorOf(validate) == JournalError(Kind::invalidRecord); };
    EXPECT_FALSE(invalid([] { validateEntry(fullEntry()); }));
    EXPECT_FALSE(invalid([] { validateEntry(bareEntry()); }));

    // Each case changes the full entry, which validates and has both baselines, so a change may
    // dereference them and is itself the sole cause of a refusal.
    struct EntryCase {
        const char* name;
        std::function<void(Entry&)> change;
        bool valid;
    };
    // The rule on the byte order mark runs one way: a claimed mark must be present, but a mark
    // that is present may go unclaimed. Line endings are limited to LF, CR and CR LF, so the
    // reversed pair and a doubled LF are refused.
    const EntryCase entryCases[] = {
        {"web destination", [](Entry& e) { e.destinationURL = QUrl("https://example.com/a.md"); }, false},
        {"relative destination", [](Entry& e) { e.destinationURL = QUrl("file:a.md"); }, false},
        {"web source", [](Entry& e) { e.sourceBaseline->url = QUrl("https://example.com/a.md"); }, false},
        {"web destination baseline", [](Entry& e) { e.destinationBaseline->url = QUrl("ftp://x/a.md"); }, false},
        {"infinite date", [](Entry& e) { e.createdAt = std::numeric_limits<double>::infinity(); }, false},
        {"no date", [](Entry& e) { e.createdAt = std::nan(""); }, false},
        {"LF CR", [](Entry& e) { e.fallbackLineEnding = "\n\r"; }, false},
        {"two LF", [](Entry& e) { e.fallbackLineEnding = "\n\n"; }, false},
        {"no line ending", [](Entry& e) { e.fallbackLineEnding = ""; }, false},
        {"CR", [](Entry& e) { e.fallbackLineEnding = "\r"; }, true},
        {"mark claimed, absent", [](Entry& e) { e.attemptedData = "no mark"; }, false},
        {"not UTF-8", [](Entry& e) { e.attemptedData = "\xEF\xBB\xBF\xC3"; }, false},
        {"not UTF-8 without the flag",
         [](Entry& e) {
             // With the flag cleared, a missing mark cannot be the reason for the refusal. ED A0
             // 80 would decode to U+D800, a surrogate, which UTF-8 does not permit.
             e.hasUTF8BOM = false;
             e.attemptedData = "\xED\xA0\x80";
         },
         false},
        {"mark present, unflagged", [](Entry& e) { e.hasUTF8BOM = false; }, true},
        {"baselines of any bytes", [](Entry& e) { e.destinationBaseline->data = "\xFF\xFF"; }, true},
    };
    for (const EntryCase& c : entryCases) {
        Entry entry = fullEntry();
        c.change(entry);
        EXPECT_EQ(invalid([&] { validateEntry(entry); }), !c.valid) << c.name;
        // The outcome is built after the change, so its digest fits the changed attempt and the
        // verdict comes from the attempt's own rules.
        EXPECT_EQ(invalid([&] { validateFailureOutcome(failureOf(entry, true)); }), !c.valid) << c.name;
    }

    FailureOutcome failure = failureOf(fullEntry(), true);
    // Digests are compared as text in lower case: the same digits in upper case do not count as
    // equal.
    failure.attemptSHA256 = failure.attemptSHA256.toUpper();
    EXPECT_TRUE(invalid([&] { validateFailureOutcome(failure); }));
    failure = failureOf(fullEntry(), true);
    failure.observedSnapshot.url = QUrl("https://example.com/");
    EXPECT_TRUE(invalid([&] { validateFailureOutcome(failure); }));
    failure = failureOf(fullEntry(), true);
    // A data URL stands in for a previous snapshot that is not a local file; both snapshots of an
    // outcome have to be local.
    failure.previousSnapshot->url = QUrl("data:,x");
    EXPECT_TRUE(invalid([&] { validateFailureOutcome(failure); }));

    struct MoveCase {
        const char* name;
        std::function<void(MoveEntry&)> change;
    };
    // A move is stricter than a save in one respect: its source baseline must be UTF-8, while the
    // baselines of an entry may hold any bytes. C0 80 is an overlong form of U+0000 and so not
    // valid UTF-8.
    const MoveCase moveCases[] = {
        {"web destination", [](MoveEntry& e) { e.destinationURL = QUrl("https://example.com/b.md"); }},
        {"web source", [](MoveEntry& e) { e.sourceBaseline.url = QUrl("https://example.com/a.md"); }},
        {"web folder", [](MoveEntry& e) { e.assetDirectories.append(QUrl("https://example.com/a.assets")); }},
        {"source not UTF-8", [](MoveEntry& e) { e.sourceBaseline.data = "\xFF"; }},
        {"text not UTF-8", [](MoveEntry& e) { e.attemptedData = "\xC0\x80"; }},
        {"mark claimed, absent", [](MoveEntry& e) { e.hasUTF8BOM = true; }},
        {"CR LF CR", [](MoveEntry& e) { e.fallbackLineEnding = "\r\n\r"; }},
        {"infinite date", [](MoveEntry& e) { e.createdAt = -std::numeric_limits<double>::infinity(); }},
    };
    EXPECT_FALSE(invalid([] { validateMoveEntry(moveEntry({url("/a.assets")})); }));
    for (const MoveCase& c : moveCases) {
        MoveEntry entry = moveEntry({url("/a.assets")});
        c.change(entry);
        EXPECT_TRUE(invalid([&] { validateMoveEntry(entry); })) << c.name;
        MoveLocation location = moveLocation();
        // A location is only as valid as the attempt inside it, so each broken attempt must be
        // refused at this level too.
        location.attempt = entry;
        EXPECT_TRUE(invalid([&] { validateMoveLocation(location); })) << c.name;
    }

    EXPECT_FALSE(invalid([] { validateMoveLocation(moveLocation()); }));
    MoveLocation location = moveLocation();
    // A move has to lead somewhere else, so equal actual URLs are refused even though each is a
    // valid local file.
    location.actualDestinationURL = location.actualSourceURL;
    EXPECT_TRUE(invalid([&] { validateMoveLocation(location); }));
    location = moveLocation();
    location.actualSourceURL = QUrl("https://example.com/a.md");
    EXPECT_TRUE(invalid([&] { validateMoveLocation(location); }));

    EXPECT_FALSE(invalid([] { validateMoveFailureOutcome(moveFailure(true)); }));
    EXPECT_FALSE(invalid([] { validateMoveFailureOutcome(moveFailure(false)); }));
    MoveFailureOutcome moveOutcome = moveFailure(true);
    // A local path alone is not enough: a snapshot must belong to the actual URL of its side. The
    // source's snapshot is tried next with the destination's path.
    moveOutcome.observedSnapshot->url = url("/home/writer/elsewhere.md");
    EXPECT_TRUE(invalid([&] { validateMoveFailureOutcome(moveOutcome); }));
    moveOutcome = moveFailure(true);
    moveOutcome.sourceObservedSnapshot->url = url("/home/writer/b.md");
    EXPECT_TRUE(invalid([&] { validateMoveFailureOutcome(moveOutcome); }));
    // Starts without snapshots, so the equal URLs are the only thing left to refuse.
    moveOutcome = moveFailure(false);
    moveOutcome.actualSourceURL = moveOutcome.actualDestinationURL;
    EXPECT_TRUE(invalid([&] { validateMoveFailureOutcome(moveOutcome); }));
}

TEST(PendingSaveJournalRecords, EqualityTellsEveryFieldApart)
{
    // Each function alters one field of the full entry, and the date moves by the smallest
    // possible step, about 0.00000012 at this size. Equality is therefore exact, with no tolerance
    // for times.
    const std::function<void(Entry&)> entryChanges[] = {
        [](Entry& e) { e.requestID = QUuid::createUuid(); },
        [](Entry& e) { e.documentID = QUuid::createUuid(); },
        [](Entry& e) { e.revision -= 1; },
        [](Entry& e) { e.createdAt = std::nextafter(e.createdAt, 0.0); },
        [](Entry& e) { e.attemptedData.append('x'); },
        [](Entry& e) { e.hasUTF8BOM = false; },
        [](Entry& e) { e.fallbackLineEnding = "\n"; },
        [](Entry& e) { e.destinationURL = url("/other.md"); },
        [](Entry& e) { e.purpose = Purpose::save; },
        [](Entry& e) { e.sourceBaseline.reset(); },
        [](Entry& e) { e.sourceBaseline->url = url("/other.md"); },
        [](Entry& e) { e.sourceBaseline->data = "other"; },
        [](Entry& e) { e.sourceBaseline->modificationDate.reset(); },
        [](Entry& e) { e.sourceBaseline->fileSize = 43; },
        [](Entry& e) { e.destinationBaseline.reset(); },
        [](Entry& e) { e.sourceNeedsDiskReconciliation = false; },
    };
    for (const auto& change : entryChanges) {
        Entry entry = fullEntry();
        change(entry);
        // Shows just the first 200 bytes, enough to recognise the record in the output.
        EXPECT_FALSE(entry == fullEntry()) << encodeRecord(entry).left(200).toStdString();
    }
    // Includes reversing the folders, so two moves with the same folders in another order are
    // different records.
    const std::function<void(MoveEntry&)> moveChanges[] = {
        [](MoveEntry& e) { e.requestID = QUuid::createUuid(); },
        [](MoveEntry& e) { e.documentID = QUuid::createUuid(); },
        [](MoveEntry& e) { e.revision += 1; },
        [](MoveEntry& e) { e.createdAt += 1; },
        [](MoveEntry& e) { e.attemptedData.chop(1); },
        [](MoveEntry& e) { e.hasUTF8BOM = true; },
        [](MoveEntry& e) { e.fallbackLineEnding = "\n"; },
        [](MoveEntry& e) { e.sourceBaseline.data = "other"; },
        [](MoveEntry& e) { e.destinationURL = url("/other.md"); },
        [](MoveEntry& e) { e.assetDirectories.append(url("/more.assets")); },
        [](MoveEntry& e) { std::reverse(e.assetDirectories.begin(), e.assetDirectories.end()); },
    };
    // Two distinct folders are needed: with one or none, reversing the list would change nothing
    // and the last case would fail.
    const MoveEntry move = moveEntry({url("/a.assets"), url("/b.assets")});
    for (const auto& change : moveChanges) {
        MoveEntry entry = move;
        change(entry);
        EXPECT_FALSE(entry == move);
    }
    MoveLocation location = moveLocation();
    location.actualSourceURL = url("/home/writer/c.md");
    EXPECT_FALSE(location == moveLocation());
    MoveFailureOutcome outcome = moveFailure(true);
    outcome.observedSnapshot.reset();
    EXPECT_FALSE(outcome == moveFailure(true));
    outcome = moveFailure(true);
    outcome.actualDestinationURL = url("/home/writer/c.md");
    EXPECT_FALSE(outcome == moveFailure(true));

    // URLs compare by their full string: a trailing slash or a case difference is another URL.
    EXPECT_FALSE(bareBaseline("/a/b") == bareBaseline("/a/b/"));
    EXPECT_FALSE(bareBaseline("/a/B") == bareBaseline("/a/b"));
    EXPECT_TRUE(bareBaseline("/a/b c") == (Baseline{QUrl("file:///a/b%20c"), {}, {}, {}}));
}

TEST(PendingSaveJournalRecords, RecordNamesAreTheCanonicalUpperCaseIdentifierAndTheSuffix)
{
    // The same identifier as requestID, in the upper case that file names use.
    const QByteArray upper = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    EXPECT_EQ(canonicalUuidString(requestID), upper);
    EXPECT_EQ(recordFileName(requestID, moveLocationSuffix), upper + ".move-location.json");

    // canonicalRequestID wants the exact name that would be written for the identifier, whereas
    // requestIDFromFileName below also takes lower case and works out the suffix itself.
    EXPECT_EQ(canonicalRequestID(upper + ".json", attemptSuffix), requestID);
    EXPECT_EQ(canonicalRequestID(upper + ".failure.json", failureSuffix), requestID);
    // Some of these hold text that a lenient parser would take as the identifier, such as lower
    // case, braces or missing hyphens, so parsing alone is not enough. The name ending in
    // ".failure.json" also ends in ".json", but what remains before that is no identifier.
    const QByteArray refused[] = {
        upper.toLower() + ".json",
        "{" + upper + "}.json",
        QByteArray(upper).replace("-", "") + ".json",
        upper + ".JSON",
        upper + "x.json",
        " " + upper + ".json",
        upper + ".failure.json",
        ".json",
        "not a uuid.json",
    };
    for (const QByteArray& name : refused)
        EXPECT_EQ(canonicalRequestID(name, attemptSuffix), std::nullopt) << name.toStdString();
    // The null identifier is still a well-formed name, so the result is an optional that holds it
    // and not an empty optional.
    EXPECT_EQ(canonicalRequestID("00000000-0000-0000-0000-000000000000.json", attemptSuffix), QUuid());

    // The identity a name claims, in either letter case, for every entry that has one.
    EXPECT_EQ(requestIDFromFileName(upper.toLower() + ".json"), requestID);
    EXPECT_EQ(requestIDFromFileName(upper + ".move-location.json"), requestID);
    EXPECT_EQ(requestIDFromFileName(upper + ".failure.json"), requestID);
    EXPECT_EQ(requestIDFromFileName(".pending-" + upper), std::nullopt);
    EXPECT_EQ(requestIDFromFileName(upper + ".txt"), std::nullopt);
    // The byte 0xFF cannot occur in UTF-8, yet such a file name can exist on disk; it must give no
    // identifier rather than an error.
    EXPECT_EQ(requestIDFromFileName("\xFF.json"), std::nullopt);
    // "x.move.json" is tried as ".move.json" first, so its identifier is "x", not "x.move".
    EXPECT_EQ(requestIDFromFileName(upper + ".move.json"), requestID);
}

// Builds a snapshot as if its file had been read, with neither an entry nor an outcome. The digest
// matters by being present: without one nothing can be exported or removed, as the unread case
// shows.
RecordSnapshot snapshotWith(RecordKind kind, bool regularFile = true)
{
    RecordSnapshot snapshot;
    snapshot.fileName = "x";
    snapshot.kind = kind;
    // Octal file modes with the type bits included: 0100600 is a regular file, 0120777 a symbolic
    // link. The kind does not choose between them, so the caller has to pass a matching flag.
    snapshot.fileIdentity.mode = regularFile ? 0100600 : 0120777;
    snapshot.contentSHA256 = QString(64, QLatin1Char('0'));
    return snapshot;
}

TEST(PendingSaveJournalRecords, SnapshotsOfferWhatTheirRecordHolds)
{
    using Parts = QList<ExportPart>;
    RecordSnapshot attempt = snapshotWith(RecordKind::attempt);
    attempt.entry = bareEntry();
    // The lists are compared in order, so the sequence in which parts are offered is pinned along
    // with their presence.
    EXPECT_EQ(attempt.exportParts(), (Parts{ExportPart::record, ExportPart::attempted}));
    ASSERT_TRUE(attempt.recoveryContent());
    // A bare entry has no source baseline, so the source URL falls back to the destination.
    EXPECT_EQ(attempt.recoveryContent()->sourceURL, bareEntry().destinationURL);

    attempt.entry = fullEntry();
    EXPECT_EQ(attempt.exportParts(), (Parts{ExportPart::record, ExportPart::attempted, ExportPart::sourceBaseline,
                                            ExportPart::destinationBaseline}));
    // With a source baseline present its URL becomes the source, which here differs from the
    // destination.
    EXPECT_EQ(attempt.recoveryContent(), (RecoveryContent{
                                             .data = attemptedText,
                                             .hasUTF8BOM = true,
                                             .fallbackLineEnding = "\r\n",
                                             .requestID = requestID,
                                             .documentID = documentID,
                                             .revision = std::numeric_limits<quint64>::max(),
                                             .createdAt = 759999999.5,
                                             .sourceURL = url("/home/writer/source.md"),
                                             .destinationURL = fullEntry().destinationURL,
                                         }));

    RecordSnapshot failure = snapshotWith(RecordKind::outcome);
    failure.outcome = failureOf(fullEntry(), true);
    // A snapshot of an outcome carries the attempt as its entry too, and the parts drawn from the
    // attempt are expected alongside those of the outcome.
    failure.entry = failure.outcome->attempt;
    EXPECT_EQ(failure.exportParts(),
              (Parts{ExportPart::record, ExportPart::attempted, ExportPart::observed, ExportPart::sourceBaseline,
                     ExportPart::destinationBaseline, ExportPart::previousBaseline}));

    RecordSnapshot move = snapshotWith(RecordKind::moveAttempt);
    move.moveEntry = moveEntry({});
    EXPECT_EQ(move.exportParts(), (Parts{ExportPart::record, ExportPart::attempted, ExportPart::sourceBaseline}));
    EXPECT_EQ(move.recoveryContent()->sourceURL, url("/home/writer/a.md"));

    RecordSnapshot moveOutcome = snapshotWith(RecordKind::moveOutcome);
    moveOutcome.moveOutcome = moveFailure(true);
    moveOutcome.moveEntry = moveOutcome.moveOutcome->attempt;
    EXPECT_EQ(moveOutcome.exportParts(), (Parts{ExportPart::record, ExportPart::attempted, ExportPart::observed,
                                                ExportPart::sourceObserved, ExportPart::sourceBaseline}));
    // Swapping in an outcome without snapshots removes the two observed parts, while the source
    // baseline remains, as a move attempt is required to have one.
    moveOutcome.moveOutcome = moveFailure(false);
    EXPECT_EQ(moveOutcome.exportParts(),
              (Parts{ExportPart::record, ExportPart::attempted, ExportPart::sourceBaseline}));

    // The save's entry is looked at before the move's.
    RecordSnapshot both = move;
    // The bare entry's text is empty and the move's is not, so the empty result shows which of the
    // two was used.
    both.entry = bareEntry();
    EXPECT_EQ(both.recoveryContent()->data, QByteArray());

    // A link can be removed and exported as a record, but it has no decoded record and so no
    // content to recover.
    RecordSnapshot link = snapshotWith(RecordKind::symbolicLink, false);
    EXPECT_TRUE(link.isRemovable());
    EXPECT_EQ(link.exportParts(), Parts{ExportPart::record});
    EXPECT_EQ(link.recoveryContent(), std::nullopt);

    // The copy still holds a full entry, so the empty list results from the missing digest alone.
    RecordSnapshot unread = attempt;
    unread.contentSHA256.reset();
    EXPECT_FALSE(unread.isRemovable());
    EXPECT_TRUE(unread.exportParts().isEmpty());
    RecordSnapshot folder = snapshotWith(RecordKind::directory, false);
    // Replaces the link mode that the helper sets for anything but a regular file with that of a
    // directory. The digest is still set, so its absence cannot be why the folder is not
    // removable.
    folder.fileIdentity.mode = 040700;
    EXPECT_FALSE(folder.isRemovable());
}

TEST(PendingSaveJournalRecords, RawValuesAreTheCaseNames)
{
    EXPECT_EQ(recordKindRawValue(RecordKind::moveLocation), "moveLocation");
    EXPECT_EQ(recordKindRawValue(RecordKind::symbolicLink), "symbolicLink");
    EXPECT_EQ(exportPartRawValue(ExportPart::sourceObserved), "sourceObserved");
    EXPECT_EQ(exportPartRawValue(ExportPart::previousBaseline), "previousBaseline");
    EXPECT_EQ(purposeRawValue(Purpose::copy), "copy");
    // The count makes a new export part fail here until the list and this number are brought into
    // line.
    EXPECT_EQ(std::size(allExportParts), 7u);
}

} // namespace
} // namespace lumaroo
