/*
 * Pins down the bytes and limits of a history record: a context is validated and turned into JSON,
 * joined with a header and a checkpoint into a payload, hashed, and wrapped in an envelope that
 * decodes back to the same parts. Expected JSON is spelled out byte for byte, because the digest
 * is taken over exactly those bytes. The early encoder and the split decoding are held to the
 * results of the plain one-step functions. Refusals arrive as two exception types:
 * HistoryStoreError for limits and context rules, JsonError for JSON that cannot be encoded or
 * decoded.
 */
#include "persistence/history/HistoryRecord.h"

#include "persistence/json/CanonicalJson.h"
#include "persistence/json/Sha256.h"
#include "persistence/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace lumaroo {
namespace {

using Kind = HistoryStoreError::Kind;

// Turns the exception into a value so that cases can be compared in a table; nullopt means the
// context was accepted. An exception of another type passes through and fails the test.
std::optional<Kind> contextErrorOf(const HistoryRecordContext& context)
{
    try {
        historyRecord::validateContext(context);
    } catch (const HistoryStoreError& error) {
        return error.kind();
    }
    return std::nullopt;
}

// The URL is given in encoded form and parsed strictly, so Qt does not repair a malformed one
// before validation sees it.
HistoryRecordContext withURL(const char* url)
{
    HistoryRecordContext context;
    context.recoverySourceURL = QUrl::fromEncoded(url, QUrl::StrictMode);
    return context;
}

TEST(HistoryRecord, ContextLimitsAreInclusive)
{
    HistoryRecordContext context;
    context.displayName = QString(4096, QLatin1Char('a'));
    EXPECT_EQ(contextErrorOf(context), std::nullopt);
    // A limit counted in UTF-16 units would let this name through.
    context.displayName = QString(4095, QLatin1Char('a')) + QChar(0x00E9); // 4097 UTF-8 bytes, 4096 units
    EXPECT_EQ(contextErrorOf(context), Kind::storageLimit);

    context = {};
    context.sourceBookmark = QByteArray(1'048'576, 'b');
    EXPECT_EQ(contextErrorOf(context), std::nullopt);
    context.sourceBookmark = QByteArray(1'048'577, 'b');
    EXPECT_EQ(contextErrorOf(context), Kind::storageLimit);

    const QByteArray longPath = "file:///" + QByteArray(4096 - 8, 'p');
    EXPECT_EQ(contextErrorOf(withURL(longPath.constData())), std::nullopt);
    EXPECT_EQ(contextErrorOf(withURL((longPath + "p").constData())), Kind::storageLimit);
}

TEST(HistoryRecord, RecoverySourceMustBeAPlainLocalFile)
{
    struct Case {
        const char* url;
        std::optional<Kind> error;
    };
    // Only a file URL with an empty host or "localhost" passes. A user, port, query or fragment is
    // refused even when the path itself is fine, and so is a relative URL, which has no scheme.
    const Case cases[] = {
        {"file:///home/writer/Draft.md", std::nullopt},
        {"file://localhost/home/writer/Draft.md", std::nullopt},
        {"file:///home/writer/With%20Space.md", std::nullopt},
        {"file://server/home/writer/Draft.md", Kind::invalidRecord},
        {"https://example.com/Draft.md", Kind::invalidRecord},
        {"file:///home/writer/Draft.md#part", Kind::invalidRecord},
        {"file:///home/writer/Draft.md?version=2", Kind::invalidRecord},
        {"file://user@localhost/home/writer/Draft.md", Kind::invalidRecord},
        {"file://localhost:8080/home/writer/Draft.md", Kind::invalidRecord},
        {"Draft.md", Kind::invalidRecord},
    };
    for (const Case& c : cases)
        EXPECT_EQ(contextErrorOf(withURL(c.url)), c.error) << c.url;
}

TEST(HistoryRecord, ContextRoundTripsWithEscapedSlashesAndLeavesAbsentValuesOut)
{
    HistoryRecordContext context;
    context.shouldRestoreOnLaunch = true;
    context.displayName = QStringLiteral("Notes/2024 ✓");
    // The length is passed explicitly because the data starts with a zero byte, which would
    // otherwise end it at once. The two bytes 00 and FF also show that the bookmark is carried as
    // raw data rather than text.
    context.sourceBookmark = QByteArray("\x00\xff bookmark", 11);
    context.recoverySourceURL = QUrl::fromLocalFile(QStringLiteral("/home/writer/Notes.md"));
    context.typedEvidence = QByteArray("{\"kind\":1}");
    context.recoveryRequestID = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));

    const QByteArray encoded = encodeSortedKeysJSON(context.toJson());
    EXPECT_EQ(encoded, QByteArray("{\"displayName\":\"Notes\\/2024 \xE2\x9C\x93\","
                                  "\"recoveryRequestID\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\","
                                  "\"recoverySourceURL\":\"file:\\/\\/\\/home\\/writer\\/Notes.md\","
                                  "\"shouldRestoreOnLaunch\":true,"
                                  "\"sourceBookmark\":\"AP8gYm9va21hcms=\","
                                  "\"typedEvidence\":\"eyJraW5kIjoxfQ==\"}"));
    EXPECT_EQ(HistoryRecordContext::fromJson(decodeJSON(encoded)), context);

    // Empty optional values are left out rather than written as null, while the launch flag is
    // written even when false.
    EXPECT_EQ(encodeSortedKeysJSON(HistoryRecordContext{}.toJson()), QByteArray("{\"shouldRestoreOnLaunch\":false}"));
    // Reading is more lenient than writing: a null counts as absent and an unknown key is ignored.
    const HistoryRecordContext withNulls = HistoryRecordContext::fromJson(
        decodeJSON("{\"displayName\":null,\"shouldRestoreOnLaunch\":false,\"unknown\":[1]}"));
    EXPECT_EQ(withNulls, HistoryRecordContext{});
    // The launch flag is the one member that must be present, and it must be a real boolean; the
    // number 1 is not converted.
    EXPECT_THROW(HistoryRecordContext::fromJson(decodeJSON("{\"displayName\":\"x\"}")), JsonError);
    EXPECT_THROW(HistoryRecordContext::fromJson(decodeJSON("{\"shouldRestoreOnLaunch\":1}")), JsonError);
}

TEST(HistoryRecord, EnvelopeIsTheCanonicalEncodingOfPayloadAndDigest)
{
    const historyRecord::Header header{
        .formatVersion = 1,
        .id = QUuid::fromString(QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}")),
        .persistenceID = QUuid::fromString(QStringLiteral("{7C9E6679-7425-40DE-944B-E07FC1F90AE7}")),
        .generation = 12,
    };
    const JsonValue checkpoint(JsonValue::Object{{"text", "a/b"}});
    const JsonValue payload = historyRecord::payloadJson(header, checkpoint, HistoryRecordContext{});
    const QByteArray encodedPayload = encodeSortedKeysJSON(payload);
    const QByteArray file = historyRecord::envelopeBytes(encodedPayload);

    const QString digest = sha256HexDigest(encodedPayload);
    // The digest covers the encoded payload alone. It cannot cover the envelope, since it is
    // itself a member of it.
    EXPECT_EQ(file, encodeSortedKeysJSON(JsonValue::Object{{"payload", payload}, {"sha256", JsonValue(digest)}}));
    EXPECT_EQ(encodedPayload, QByteArray("{\"checkpoint\":{\"text\":\"a\\/b\"},"
                                         "\"context\":{\"shouldRestoreOnLaunch\":false},\"formatVersion\":1,"
                                         "\"generation\":12,\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\","
                                         "\"persistenceID\":\"7C9E6679-7425-40DE-944B-E07FC1F90AE7\"}"));

    // Decoding must give back the header, the checkpoint and the stored digest, the last as
    // Latin-1 bytes instead of a QString.
    const historyRecord::DecodedEnvelope decoded = historyRecord::decodeEnvelope(file);
    EXPECT_EQ(decoded.header, header);
    EXPECT_EQ(decoded.checkpoint, checkpoint);
    EXPECT_EQ(decoded.sha256, digest.toLatin1());
    // The name is built as persistence ID, generation, record ID. The persistence ID has to come
    // first, because persistenceIDOfName reads it from the start of the name.
    EXPECT_EQ(historyRecord::recordFileName(header),
              QByteArray("7C9E6679-7425-40DE-944B-E07FC1F90AE7-12-0F8FAD5B-D9CB-469F-A165-70867728950E.history.json"));
}

// A write encodes and hashes its checkpoint on the thread pool, straight into the envelope, before
// it knows the record's identifier and generation; the finished bytes must be those of encoding
// the whole payload at once and putting it into its envelope.
TEST(HistoryRecord, AnEncoderStartedEarlyFinishesWithTheSameBytes)
{
    HistoryRecordContext large;
    large.shouldRestoreOnLaunch = true;
    // Three bytes of 3F become "Pz8/" in base64, so the 300,000 bytes give 400,000 characters with
    // 100,000 slashes, each of which needs an escape in the JSON.
    large.sourceBookmark = QByteArray(300'000, '\x3F');
    large.recoverySourceURL = QUrl::fromLocalFile(QStringLiteral("/home/writer/Draft.md"));
    const HistoryRecordContext contexts[] = {{}, large};
    // One checkpoint is empty and the other is large and awkward: its text ends in a slash, a
    // quote and a backslash, which all need escapes, and its last number, 9223372036854775808, is
    // one more than a signed 64-bit integer can hold.
    const JsonValue checkpoints[] = {
        JsonValue(JsonValue::Object{}),
        JsonValue(JsonValue::Object{{"data", JsonValue::fromData(QByteArray(3'000'000, '\xFC'))},
                                    {"text", JsonValue(QString(100'000, QChar(0x4E2D)) + "/\"\\")},
                                    {"numbers", JsonValue(JsonValue::Array{-1, 0.5, quint64(1) << 63})}}),
    };
    for (const HistoryRecordContext& context : contexts) {
        for (const JsonValue& checkpoint : checkpoints) {
            // The generation is the largest unsigned 64-bit value, so its 20 digits are the
            // longest this field can need.
            const historyRecord::Header header{1, QUuid::createUuid(), QUuid::createUuid(),
                                               18'446'744'073'709'551'615u};
            // The callback appends the checkpoint to the buffer it is handed and passes the
            // trailing count on unchanged. The header is not available here; it arrives only with
            // finish().
            historyRecord::RecordEncoder encoder(
                [&](QByteArray& out, qsizetype trailing, auto&) { appendSortedKeysJSON(out, checkpoint, trailing); },
                context);
            const historyRecord::RecordBytes early = encoder.finish(header);
            const QByteArray atOnce = historyRecord::envelopeBytes(
                encodeSortedKeysJSON(historyRecord::payloadJson(header, checkpoint, context)));
            EXPECT_EQ(early.bytes, atOnce);
            // This digest covers the whole file, unlike the sha256 member inside it, which covers
            // only the payload.
            EXPECT_EQ(early.digest, sha256HexDigest(atOnce));
        }
    }

    // An error of the checkpoint's encoding waits for finish(); an encoder never finished just stops.
    historyRecord::RecordEncoder failing(
        [](QByteArray&, qsizetype, auto&) { throw JsonError(JsonError::Kind::nonFiniteNumber); }, {});
    EXPECT_THROW(failing.finish({1, QUuid::createUuid(), QUuid::createUuid(), 1}), JsonError);
    // The callback refers to the checkpoints from a pool thread. They are declared before the
    // encoder, so they are destroyed after it.
    const historyRecord::RecordEncoder abandoned(
        [&](QByteArray& out, qsizetype trailing, auto&) { appendSortedKeysJSON(out, checkpoints[1], trailing); },
        large);
}

// A write decodes its checkpoint as soon as it is encoded, apart from the envelope around it that
// is finished later. The two parts must give exactly what decoding the whole file gives, and fail
// where it fails: nesting is counted from the file's top, not the checkpoint's.
TEST(HistoryRecord, ACheckpointDecodedApartGivesWhatTheWholeFileGives)
{
    HistoryRecordContext context;
    context.displayName = QStringLiteral("Draft.md");
    context.sourceBookmark = QByteArray(2'000'000, '\x01');
    const historyRecord::Header header{1, QUuid::createUuid(), QUuid::createUuid(), 7};
    // Header and context are the same for each call, so two records made here differ only through
    // their checkpoints. The callback's reference stays valid because finish() is called before
    // the lambda returns.
    const auto encode = [&](const JsonValue& checkpoint) {
        historyRecord::RecordEncoder encoder(
            [&](QByteArray& out, qsizetype trailing, auto&) { appendSortedKeysJSON(out, checkpoint, trailing); },
            context);
        return encoder.finish(header);
    };
    const JsonValue checkpoint(JsonValue::Object{{"data", JsonValue::fromData(QByteArray(3'000'000, '\xFC'))},
                                                 {"list", JsonValue(JsonValue::Array(600, JsonValue("a/b")))},
                                                 {"text", JsonValue(QString(400'000, QChar(0x4E2D)))}});
    const historyRecord::RecordBytes record = encode(checkpoint);
    const historyRecord::DecodedEnvelope whole = historyRecord::decodeEnvelope(record.bytes);
    // checkpointEnd is the offset just past the checkpoint within the file, and both partial
    // decoders need it to find their share.
    EXPECT_EQ(historyRecord::decodeCheckpointJSON(record.bytes, record.checkpointEnd), whole.checkpoint);
    const historyRecord::DecodedEnvelope around =
        historyRecord::decodeEnvelopeAroundCheckpoint(record.bytes, record.checkpointEnd);
    EXPECT_EQ(around.header, whole.header);
    EXPECT_EQ(around.context, whole.context);
    EXPECT_EQ(around.sha256, whole.sha256);
    // The part around the checkpoint reports it as null instead of decoding it a second time.
    EXPECT_EQ(around.checkpoint.type(), JsonValue::Type::null);
    // A listener set while the checkpoint is being encoded is told every byte up to its end, in order.
    historyRecord::RecordEncoder encoder(
        [&](QByteArray& out, qsizetype trailing, const historyRecord::FinalBytes& finalUpTo) {
            const qsizetype start = out.size();
            appendSortedKeysJSON(out, checkpoint, trailing);
            // Only half of the new bytes are announced as final: 100 bytes appended at offset 20
            // would be announced up to 70. The listener must still receive the other half once the
            // encoding is done.
            finalUpTo(start + (out.size() - start) / 2);
        },
        context);
    QByteArray told;
    QByteArray toCheckpointEnd;
    // The first callback gets successive pieces, which are joined here; the second gets everything
    // up to the checkpoint's end in one view, which is copied because a view does not own its
    // bytes.
    encoder.setCheckpointListener({
        .piece = [&](QByteArrayView piece) { told.append(piece); },
        .checkpointFinal = [&](QByteArrayView bytes) { toCheckpointEnd = bytes.toByteArray(); },
    });
    const historyRecord::RecordBytes listened = encoder.finish(header);
    // The listener refers to the two byte arrays above, which are declared after the encoder and
    // so destroyed before it. Clearing it leaves the encoder without dangling references.
    encoder.setCheckpointListener({});
    EXPECT_EQ(told, listened.bytes.first(listened.checkpointEnd));
    EXPECT_EQ(toCheckpointEnd, told);
    // Listening must not change what is written.
    EXPECT_EQ(listened.bytes.first(listened.checkpointEnd), record.bytes.first(record.checkpointEnd));

    // An end that is not the checkpoint's leaves neither part whole.
    for (const qsizetype end : {record.checkpointEnd - 1, record.checkpointEnd + 1, qsizetype(3)}) {
        EXPECT_THROW(historyRecord::decodeCheckpointJSON(record.bytes, end), JsonError) << end;
        EXPECT_THROW(historyRecord::decodeEnvelopeAroundCheckpoint(record.bytes, end), JsonError) << end;
    }

    // Builds the given number of arrays, one inside the other, with the innermost empty: depth 3
    // gives [[[]]]. The object around them is the checkpoint itself.
    const auto nested = [](int depth) {
        JsonValue value(JsonValue::Array{});
        for (int i = 1; i < depth; ++i)
            value = JsonValue(JsonValue::Array{value});
        return JsonValue(JsonValue::Object{{"deep", value}});
    };
    // The checkpoint object stands at depth 3 of the file, so 509 arrays inside it are the most.
    const historyRecord::RecordBytes deepest = encode(nested(509));
    EXPECT_EQ(historyRecord::decodeCheckpointJSON(deepest.bytes, deepest.checkpointEnd),
              historyRecord::decodeEnvelope(deepest.bytes).checkpoint);
    // Encoding accepts level 513; only decoding refuses it. A checkpoint decoder that counted from
    // its own top would see just 511 levels and wrongly accept this record.
    const historyRecord::RecordBytes tooDeep = encode(nested(510));
    EXPECT_THROW(historyRecord::decodeEnvelope(tooDeep.bytes), JsonError);
    EXPECT_THROW(historyRecord::decodeCheckpointJSON(tooDeep.bytes, tooDeep.checkpointEnd), JsonError);
}

TEST(HistoryRecord, EnvelopeDecodingRefusesMissingOrMistypedMembers)
{
    // After the empty envelope and the empty payload, each case breaks one thing in turn: the
    // checkpoint is an array, the generation is negative, the id is not a UUID, and the context
    // lacks its launch flag. The last one has text after the closing brace as well as missing
    // members.
    const char* cases[] = {
        "{}",
        "{\"payload\":{},\"sha256\":\"x\"}",
        "{\"payload\":{\"checkpoint\":[],\"context\":{\"shouldRestoreOnLaunch\":false},\"formatVersion\":1,"
        "\"generation\":1,\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\","
        "\"persistenceID\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\"},\"sha256\":\"x\"}",
        "{\"payload\":{\"checkpoint\":{},\"context\":{\"shouldRestoreOnLaunch\":false},\"formatVersion\":1,"
        "\"generation\":-1,\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\","
        "\"persistenceID\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\"},\"sha256\":\"x\"}",
        "{\"payload\":{\"checkpoint\":{},\"context\":{\"shouldRestoreOnLaunch\":false},\"formatVersion\":1,"
        "\"generation\":1,\"id\":\"not a uuid\",\"persistenceID\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\"},"
        "\"sha256\":\"x\"}",
        "{\"payload\":{\"checkpoint\":{},\"context\":{},\"formatVersion\":1,\"generation\":1,"
        "\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"persistenceID\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\"},"
        "\"sha256\":\"x\"}",
        "{\"payload\":{\"checkpoint\":{}}} trailing",
    };
    for (const char* text : cases)
        EXPECT_THROW(historyRecord::decodeEnvelope(QByteArray(text)), JsonError) << text;
}

TEST(HistoryRecord, PersistenceIdentityComesFromTheFirst36Characters)
{
    const QUuid expected = QUuid::fromString(QStringLiteral("{7C9E6679-7425-40DE-944B-E07FC1F90AE7}"));
    EXPECT_EQ(historyRecord::persistenceIDOfName("7C9E6679-7425-40DE-944B-E07FC1F90AE7-3-x.history.json"), expected);
    // Lower case is accepted, and nothing needs to follow the identifier.
    EXPECT_EQ(historyRecord::persistenceIDOfName("7c9e6679-7425-40de-944b-e07fc1f90ae7"), expected);
    // The prefix shifts the identifier, so the first 36 characters are no UUID; the name is not
    // searched for one further on.
    EXPECT_EQ(historyRecord::persistenceIDOfName(".checkpoint-7C9E6679-7425-40DE-944B-E07FC1F90AE7"), std::nullopt);
    // This is one character short, with 35 in all.
    EXPECT_EQ(historyRecord::persistenceIDOfName("7C9E6679-7425-40DE-944B-E07FC1F90AE"), std::nullopt);
    // A brace stands where the first digit belongs, so the first 36 characters have the length of
    // a UUID but not its form.
    EXPECT_EQ(historyRecord::persistenceIDOfName("{C9E6679-7425-40DE-944B-E07FC1F90AE7}"), std::nullopt);
}

// Long texts are measured only when they might not fit; the answer must be that of counting every
// text exactly, whatever the order of texts and bytes, right at the limit and one byte past it.
TEST(HistoryRecord, TheBudgetRefusesExactlyWhatExactCountsRefuse)
{
    const QString ascii(5000, QLatin1Char('a'));                                // 5000 bytes
    const QString wide(5000, QChar(0x4E2D));                                    // 15000 bytes
    // Each of these characters takes two UTF-16 units and four bytes. The three long texts
    // therefore have equal unit counts but one, three and two bytes per unit, so the unit count
    // alone cannot give the answer.
    const QString pairs = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(2500); // 10000 bytes in 5000 units
    const QString shortText(10, QChar(0xE9));                                   // 20 bytes
    // A step adds either a text or, when the pointer is null, a plain number of bytes.
    struct Step {
        const QString* text;
        qint64 bytes;
    };
    // The exact totals are 20,007 for the first two orders, which hold the same steps arranged
    // differently, then 15,027 and 35,000.
    const std::vector<std::vector<Step>> orders{
        {{&ascii, 0}, {nullptr, 7}, {&wide, 0}},
        {{&wide, 0}, {&ascii, 0}, {nullptr, 7}},
        {{nullptr, 7}, {&pairs, 0}, {&shortText, 0}, {&ascii, 0}},
        {{&ascii, 0}, {&ascii, 0}, {&wide, 0}, {&pairs, 0}},
    };
    for (const std::vector<Step>& order : orders) {
        qint64 exact = 0;
        for (const Step& step : order)
            exact += step.text ? historyRecord::utf8Length(*step.text) : step.bytes;
        // For a total of 20,007 the limits 20,007 and 20,008 must accept, while 20,006 and 10,003
        // must refuse.
        for (const qint64 limit : {exact, exact - 1, exact + 1, exact / 2}) {
            historyRecord::Budget budget(limit);
            bool refused = false;
            try {
                for (const Step& step : order) {
                    if (step.text)
                        budget.addUTF8(*step.text);
                    else
                        budget.add(step.bytes);
                }
                // Whatever is left unmeasured must fit: one more byte where exactly none is left fails.
                if (limit == exact) {
                    // EXPECT_THROW catches this exception itself, so it never reaches the handler
                    // below and refused stays false.
                    EXPECT_THROW(budget.add(1), HistoryStoreError);
                }
            } catch (const HistoryStoreError& error) {
                EXPECT_EQ(error.kind(), Kind::storageLimit);
                refused = true;
            }
            // The refusal may come at any step, since only the outcome for the whole order is
            // compared.
            EXPECT_EQ(refused, limit < exact) << limit << " of " << exact;
        }
    }
}

TEST(HistoryRecord, Utf8LengthCountsWithoutConverting)
{
    // The samples cover a null string and characters of one to four bytes: the third is 2 + 3 = 5
    // bytes long, and the last is 4 + 6 = 10, its surrogate pair counting as one character.
    const QString samples[] = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("é中"),
        QString::fromUtf8("\xF0\x9F\x98\x80 emoji"),
    };
    for (const QString& text : samples)
        EXPECT_EQ(historyRecord::utf8Length(text), text.toUtf8().size()) << text.toStdString();
}

} // namespace
} // namespace lumaroo
