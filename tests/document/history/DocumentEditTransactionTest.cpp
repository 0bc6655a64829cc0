/*
 * Checks that edit origins, transactions, committed edits and retention diagnostics keep a fixed
 * JSON form. A test builds a value, compares its toJson output with literal keys and values, then
 * passes it through reparsed and fromJson and expects an equal value back. The refusal tests start
 * from a JSON object that is known to be good, damage one part of a copy and expect
 * DocumentJSONError. The tests share only the fixed UUIDs and sampleTransaction, so a change to
 * the sample also changes the numbers expected further down.
 */
#include "document/history/DocumentEditTransaction.h"
#include "document/history/DocumentEditOrigin.h"
#include "document/history/DocumentJSON.h"
#include "document/history/DocumentTransactionHistory.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <limits>

using namespace lumaroo;

namespace {

const QUuid transactionID(QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"));
const QUuid documentID(QStringLiteral("{ffeeddcc-bbaa-4998-8776-655443322110}"));
const QUuid groupID(QStringLiteral("{12345678-9abc-4def-8123-456789abcdef}"));

// The parts of the sample agree with each other. The range {3, 2} covers "ab", and the replacement
// is five UTF-16 units long: two for the emoji and one each for the slash, the quote and the
// newline. So the cursor stands at 3 + 2 = 5 before the edit, and {3, 5} selects the new text
// after it. The quote and the newline have to be escaped in JSON, which puts the round trips to
// work.
DocumentEditTransaction sampleTransaction()
{
    DocumentEditTransaction transaction;
    transaction.id = transactionID;
    transaction.documentID = documentID;
    transaction.baseRevision = 41;
    transaction.patch = {{3, 2}, QStringLiteral("ab"), QString::fromUtf8("\xF0\x9F\x98\x80/\"\n")};
    transaction.selectionBefore = {5, 0};
    transaction.selectionAfter = {3, 5};
    transaction.origin = DocumentEditOrigin::findReplace;
    transaction.undoGroupID = groupID;
    transaction.retainedPayloadByteCount = 12;
    return transaction;
}

// Through text and back, as a stored record would go.
QJsonObject reparsed(const QJsonObject& object)
{
    // If the text did not parse, object() would give an empty object, and the fromJson call that
    // follows would miss its required keys.
    return QJsonDocument::fromJson(QJsonDocument(object).toJson(QJsonDocument::Compact)).object();
}

} // namespace

TEST(DocumentEditOrigin, RawValuesAreTheCaseNamesAndUnknownNamesGiveNothing)
{
    // The loop checks only the origins listed here, so a new origin needs its own row.
    const std::pair<DocumentEditOrigin, const char*> origins[] = {
        {DocumentEditOrigin::source, "source"},
        {DocumentEditOrigin::visual, "visual"},
        {DocumentEditOrigin::inputMethod, "inputMethod"},
        {DocumentEditOrigin::paste, "paste"},
        {DocumentEditOrigin::formatting, "formatting"},
        {DocumentEditOrigin::findReplace, "findReplace"},
        {DocumentEditOrigin::projectReplace, "projectReplace"},
        {DocumentEditOrigin::table, "table"},
        {DocumentEditOrigin::ai, "ai"},
        {DocumentEditOrigin::assetRewrite, "assetRewrite"},
        {DocumentEditOrigin::recovery, "recovery"},
        {DocumentEditOrigin::resynchronization, "resynchronization"},
    };
    for (const auto& [origin, raw] : origins) {
        EXPECT_EQ(documentEditOriginRawValue(origin), QLatin1String(raw));
        EXPECT_EQ(documentEditOriginFromRawValue(QString::fromLatin1(raw)), origin);
        // An origin hashes like its raw name under the same seed; 7 is just a seed that is not the
        // default.
        EXPECT_EQ(qHash(origin, 7), qHash(QString::fromLatin1(raw), 7));
    }
    // Lookup is exact in case: "source" and "ai" are known names, but "Source" and "AI" are not.
    for (const char* unknown : {"", "Source", "AI", "typing"}) {
        EXPECT_FALSE(documentEditOriginFromRawValue(QString::fromLatin1(unknown))) << unknown;
    }
}

TEST(DocumentEditTransaction, JsonFormUsesTheFieldNamesAndSurvivesARoundTrip)
{
    const DocumentEditTransaction transaction = sampleTransaction();
    const QJsonObject object = transaction.toJson();
    // QJsonObject returns its keys sorted, so this list must stay in alphabetical order, whatever
    // order toJson inserts them in.
    EXPECT_EQ(object.keys(),
              (QStringList{"baseRevision", "documentID", "id", "origin", "patch", "retainedPayloadByteCount",
                           "selectionAfter", "selectionBefore", "undoGroupID"}));
    // UUIDs are written in upper case without braces, while the constants above are in lower case
    // with braces.
    EXPECT_EQ(object["id"].toString(), QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));
    EXPECT_EQ(object["undoGroupID"].toString(), QStringLiteral("12345678-9ABC-4DEF-8123-456789ABCDEF"));
    EXPECT_EQ(object["origin"].toString(), QStringLiteral("findReplace"));
    EXPECT_EQ(object["selectionAfter"].toArray(), (QJsonArray{3, 5}));
    EXPECT_EQ(object["patch"].toObject().keys(), (QStringList{"expectedText", "range", "replacementText"}));
    EXPECT_EQ(DocumentEditTransaction::fromJson(reparsed(object)), transaction);

    DocumentEditTransaction ungrouped = transaction;
    ungrouped.undoGroupID.reset();
    // A missing group is written by leaving the key out, not as a null value.
    EXPECT_FALSE(ungrouped.toJson().contains(QStringLiteral("undoGroupID")));
    EXPECT_EQ(DocumentEditTransaction::fromJson(reparsed(ungrouped.toJson())), ungrouped);

    // Lower-case UUIDs are read as well.
    QJsonObject lower = object;
    lower["id"] = transactionID.toString(QUuid::WithoutBraces);
    EXPECT_EQ(DocumentEditTransaction::fromJson(lower).id, transactionID);
}

TEST(DocumentEditTransaction, LargeIntegersAreKeptExactly)
{
    DocumentEditTransaction transaction = sampleTransaction();
    // The largest revision JSON can carry here is that of a signed 64-bit integer,
    // 9223372036854775807, although the field itself is unsigned.
    transaction.baseRevision = quint64(std::numeric_limits<qint64>::max());
    // As a double, 9007199254740993 would round to 9007199254740992, so equality after the round
    // trip shows that the number stayed an integer.
    transaction.retainedPayloadByteCount = (qint64(1) << 53) + 1; // not representable as a double
    EXPECT_EQ(DocumentEditTransaction::fromJson(reparsed(transaction.toJson())), transaction);

    // One more is 2^63, which fits the unsigned field but not a signed JSON integer; toJson must
    // throw instead of writing a negative number.
    transaction.baseRevision += 1;
    EXPECT_THROW(transaction.toJson(), DocumentJSONError);
}

TEST(DocumentEditTransaction, MalformedJsonIsRefused)
{
    const QJsonObject valid = sampleTransaction().toJson();
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> spoil;
    };
    // Each row breaks one thing, so a missing throw points to one rule. The braces row matters
    // because QUuid itself would read that form, and the "41" row because text is not converted to
    // a number.
    const Case cases[] = {
        {"missing id", [](QJsonObject& o) { o.remove("id"); }},
        {"missing retained payload", [](QJsonObject& o) { o.remove("retainedPayloadByteCount"); }},
        {"missing patch text",
         [](QJsonObject& o) {
             // The nested object comes out as a copy, so it has to be put back after the change.
             QJsonObject patch = o["patch"].toObject();
             patch.remove("expectedText");
             o["patch"] = patch;
         }},
        {"unknown origin", [](QJsonObject& o) { o["origin"] = "keyboard"; }},
        {"origin not a string", [](QJsonObject& o) { o["origin"] = 3; }},
        {"UUID in braces", [](QJsonObject& o) { o["documentID"] = documentID.toString(); }},
        {"UUID garbage", [](QJsonObject& o) { o["undoGroupID"] = "not-a-uuid"; }},
        {"fractional revision", [](QJsonObject& o) { o["baseRevision"] = 1.5; }},
        {"negative revision", [](QJsonObject& o) { o["baseRevision"] = -1; }},
        {"revision as text", [](QJsonObject& o) { o["baseRevision"] = "41"; }},
        {"selection of three numbers",
         [](QJsonObject& o) {
             o["selectionBefore"] = QJsonArray{1, 2, 3};
         }},
        {"selection not an array", [](QJsonObject& o) { o["selectionBefore"] = 5; }},
        {"patch not an object", [](QJsonObject& o) { o["patch"] = "patch"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject object = valid;
        c.spoil(object);
        EXPECT_THROW(DocumentEditTransaction::fromJson(object), DocumentJSONError);
    }
}

TEST(DocumentCommittedEdit, JsonFormNestsTheTransactionAndSurvivesARoundTrip)
{
    // Revision 42 follows base revision 41. The inverse patch swaps the two texts and covers the
    // five units that the replacement occupies.
    const DocumentCommittedEdit edit{
        sampleTransaction(), 42, {{3, 5}, QString::fromUtf8("\xF0\x9F\x98\x80/\"\n"), QStringLiteral("ab")}, 30};
    const QJsonObject object = edit.toJson();
    EXPECT_EQ(object.keys(), (QStringList{"inversePatch", "retainedByteCount", "revision", "transaction"}));
    EXPECT_EQ(DocumentCommittedEdit::fromJson(reparsed(object)), edit);

    QJsonObject missing = object;
    missing.remove("inversePatch");
    EXPECT_THROW(DocumentCommittedEdit::fromJson(missing), DocumentJSONError);
}

TEST(DocumentHistoryRetentionDiagnostics, JsonFormHasTenRequiredNumbers)
{
    // The ten values all differ, so two fields exchanged in toJson would show up. The values are
    // given by position: 4096 is the third and the 3 checked below is the eighth.
    const DocumentHistoryRetentionDiagnostics diagnostics{512, 8'388'608, 4096, 37, 1234, 1, 2, 3, 4, 5};
    const QJsonObject object = diagnostics.toJson();
    EXPECT_EQ(object.size(), 10);
    EXPECT_EQ(object["maximumRemapEntries"].toInteger(), 4096);
    EXPECT_EQ(object["discardedOversizedGroupTransactions"].toInteger(), 3);
    EXPECT_EQ(DocumentHistoryRetentionDiagnostics::fromJson(reparsed(object)), diagnostics);
    // Taking the keys from the JSON itself means that a field added later is also tested as
    // required.
    for (const QString& key : object.keys()) {
        QJsonObject missing = object;
        missing.remove(key);
        EXPECT_THROW(DocumentHistoryRetentionDiagnostics::fromJson(missing), DocumentJSONError) << key.toStdString();
    }
}
