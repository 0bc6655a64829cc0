/*
 * Compares the direct JSON conversions of history groups and raw edits with the model's own toJson
 * and fromJson, which serve as the reference. An input goes down both routes and the outcomes are
 * compared, errors included, so a refusal must match as closely as a value. For decoding, a sample
 * is encoded, the paths of its members are collected, and edited() makes faulty variations from
 * them for expectAlike. The functions that append bytes are held to the sorted-key encoding of the
 * same value.
 */
#include "persistence/history/HistoryGroupJson.h"

#include "document/history/DocumentJSON.h"
#include "persistence/json/CanonicalJson.h"
#include "persistence/json/JsonValueQtBridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

namespace lumaroo {
namespace {

using Group = DocumentTransactionHistoryCheckpoint::Group;
using RawEdit = MarkdownEditingCheckpoint::RawEdit;

// Builds an edit whose inverse swaps the two texts over the range the replacement fills. Lengths
// are in UTF-16 units: at location 7, replacing 7 units with an emoji and a newline (3 units)
// gives the patch range {7, 7}, the inverse range {7, 3} and a selection starting at 10.
// Identifiers are new on each call, so two calls never give equal edits.
DocumentCommittedEdit committedEdit(qint64 location, const QString& expected, const QString& replacement)
{
    DocumentCommittedEdit edit;
    edit.transaction.id = QUuid::createUuid();
    edit.transaction.documentID = QUuid::createUuid();
    edit.transaction.baseRevision = 41;
    edit.transaction.patch = {{location, expected.size()}, expected, replacement};
    edit.transaction.selectionBefore = {location, 0};
    edit.transaction.selectionAfter = {location + replacement.size(), -3};
    edit.transaction.origin = DocumentEditOrigin::paste;
    // The two byte counts sit at the ends of the signed 64-bit range. A conversion that passed
    // through a double could not keep the largest one.
    edit.transaction.retainedPayloadByteCount = std::numeric_limits<qint64>::min();
    edit.revision = 42;
    edit.inversePatch = {{location, replacement.size()}, replacement, expected};
    edit.retainedByteCount = std::numeric_limits<qint64>::max();
    return edit;
}

// What converting the model's own form gives: the value, or the error's text.
std::variant<JsonValue, std::string> viaModelForm(const std::function<QJsonObject()>& toJson)
{
    // Both steps are inside the try, because a value may be refused by toJson or by the conversion
    // that follows it.
    try {
        return jsonValueFromQt(toJson());
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

// Gives the same variant as viaModelForm, so one comparison covers values and refusals. Just the
// error's text is kept here; the decoding tests below compare its type as well.
std::variant<JsonValue, std::string> direct(const std::function<JsonValue()>& make)
{
    try {
        return make();
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

TEST(HistoryGroupJson, GroupsAreTheValuesOfTheModelsOwnForm)
{
    DocumentCommittedEdit grouped =
        committedEdit(7, QStringLiteral("a/b \"c\""), QString::fromUtf8("\xF0\x9F\x98\x80\n"));
    grouped.transaction.undoGroupID = QUuid::createUuid();
    grouped.transaction.origin = DocumentEditOrigin::ai;
    DocumentCommittedEdit largest = committedEdit(0, QString(), QStringLiteral("x"));
    // The largest signed 64-bit number is the last revision that has a JSON form. The edit after
    // this one goes one further and is refused.
    largest.transaction.baseRevision = quint64(std::numeric_limits<qint64>::max());
    largest.revision = quint64(std::numeric_limits<qint64>::max());
    DocumentCommittedEdit tooLarge = committedEdit(0, QString(), QStringLiteral("x"));
    tooLarge.revision = quint64(std::numeric_limits<qint64>::max()) + 1;
    // Half of a surrogate pair is a legal QString but has no UTF-8 form, so the text cannot be
    // encoded.
    DocumentCommittedEdit loneSurrogate = committedEdit(3, QString(QChar(0xDC00)), QStringLiteral("y"));
    const Group groups[] = {
        {},
        {{committedEdit(0, QString(), QStringLiteral("word "))}},
        {{grouped, largest, committedEdit(9, QStringLiteral("\t"), QString())}},
        {{tooLarge}},
        {{loneSurrogate}},
        // A text that has no JSON form and a number that has none: the number is refused first.
        {{loneSurrogate, tooLarge}},
    };
    for (const Group& group : groups) {
        const auto expected = viaModelForm([&] { return group.toJson(); });
        EXPECT_EQ(direct([&] { return historyGroupJson(group); }), expected) << group.edits.size();
    }
}

TEST(HistoryGroupJson, RawEditsAreTheValuesOfTheModelsOwnForm)
{
    RawEdit plain{QUuid::createUuid(), {}};
    plain.patch.rawByteRange = {3, 5};
    // These bytes are not valid UTF-8, so they can reach JSON only in an encoded form. The length
    // is given explicitly here and in the other byte samples, as a zero byte would otherwise end
    // them.
    plain.patch.expectedBytes = QByteArray("\xFF\xFE", 2);
    plain.patch.replacementBytes = QByteArray("word ");
    RawEdit withMark = plain;
    withMark.patch.hasUTF8BOM = true;
    withMark.patch.fallbackLineEnding = MarkdownDocumentBuffer::LineEnding::crlf;
    // Empty bytes must still give the same member as the model's form, not a missing one.
    withMark.patch.expectedBytes.clear();
    for (const RawEdit& edit : {plain, withMark, RawEdit{}})
        EXPECT_EQ(direct([&] { return rawEditJson(edit); }), viaModelForm([&] { return edit.toJson(); }));
}

// What a decoding gives: the value, or the error's type and text.
template <typename T> using Decoded = std::variant<T, std::pair<std::string, std::string>>;

// The exception is caught by reference, so typeid names its actual class. Two errors with the same
// text but different classes therefore count as different outcomes.
template <typename T> Decoded<T> decoded(const std::function<T()>& decode)
{
    try {
        return decode();
    } catch (const std::exception& error) {
        return std::pair{std::string(typeid(error).name()), std::string(error.what())};
    }
}

// Serves the failure messages alone. A successful outcome is not printed, so two differing values
// both read "a value" and the label has to tell which variation it was.
template <typename T> std::string describe(const Decoded<T>& outcome)
{
    if (const auto* error = std::get_if<1>(&outcome))
        return error->first + ": " + error->second;
    return "a value";
}

// The conversion to a Qt object is inside the decoding, so a value that is no object fails as part
// of the model's outcome and is compared like other errors. The four wrappers share one signature,
// which lets expectAlike take them as plain function pointers.
Decoded<Group> groupViaModel(const JsonValue& value)
{
    return decoded<Group>([&] { return Group::fromJson(qtJsonObjectFromJsonValue(value)); });
}

Decoded<Group> groupDirectly(const JsonValue& value)
{
    return decoded<Group>([&] { return historyGroupFromJson(value); });
}

Decoded<RawEdit> rawEditViaModel(const JsonValue& value)
{
    return decoded<RawEdit>([&] { return RawEdit::fromJson(qtJsonObjectFromJsonValue(value)); });
}

Decoded<RawEdit> rawEditDirectly(const JsonValue& value)
{
    return decoded<RawEdit>([&] { return rawEditFromJson(value); });
}

// A member's place in a value: object keys, and array indexes written as numbers.
using Path = std::vector<std::string>;

// The steps "edits" and "0" become "/edits/0".
std::string pathText(const Path& path)
{
    std::string text;
    for (const std::string& step : path)
        text += "/" + step;
    return text;
}

// The value with the member at the path replaced, added, or removed when `replacement` is empty;
// unchanged when an earlier edit took the path away.
JsonValue edited(const JsonValue& value, const Path& path, const std::optional<JsonValue>& replacement,
                 size_t depth = 0)
{
    // Each level copies its container, changes one member and returns the copy, so the value
    // passed in stays usable for the next variation. A path must have at least one step.
    const bool last = depth + 1 == path.size();
    const std::string& step = path[depth];
    if (value.type() == JsonValue::Type::array) {
        JsonValue::Array elements = value.array();
        const size_t index = std::stoul(step);
        // An earlier edit may have shortened the array. With two elements, removing /edits/0
        // leaves one, and a second edit at /edits/1 then finds nothing and changes nothing.
        if (index >= elements.size())
            return value;
        // Erasing moves the later elements down by one, so a path collected before the removal may
        // now name its former neighbour.
        if (last && !replacement)
            elements.erase(elements.begin() + std::ptrdiff_t(index));
        else
            elements[index] = last ? *replacement : edited(elements[index], path, replacement, depth + 1);
        return JsonValue(std::move(elements));
    }
    if (value.type() != JsonValue::Type::object)
        return value;
    JsonValue::Object members = value.object();
    const QByteArray key = QByteArray::fromStdString(step);
    // A missing key in the middle of a path ends the walk. A missing last key does not, which is
    // how an unknown member gets added.
    if (!last && !members.contains(key))
        return value;
    if (last && !replacement) {
        members.erase(key);
    } else {
        const auto found = members.find(key);
        const JsonValue member = found != members.end() ? found->second : JsonValue();
        members.insert_or_assign(key, last ? *replacement : edited(member, path, replacement, depth + 1));
    }
    return JsonValue(std::move(members));
}

// Every member of the value at any depth, arrays' elements included.
void collectPaths(const JsonValue& value, Path& prefix, std::vector<Path>& paths)
{
    // One prefix is shared by the whole walk: each step is pushed, recorded and popped again after
    // its members. A container's path therefore comes before the paths inside it.
    if (value.type() == JsonValue::Type::object) {
        for (const auto& [key, member] : value.object()) {
            prefix.push_back(key.toStdString());
            paths.push_back(prefix);
            collectPaths(member, prefix, paths);
            prefix.pop_back();
        }
    } else if (value.type() == JsonValue::Type::array) {
        for (size_t i = 0; i < value.array().size(); ++i) {
            prefix.push_back(std::to_string(i));
            paths.push_back(prefix);
            collectPaths(value.array()[i], prefix, paths);
            prefix.pop_back();
        }
    }
}

// The value itself has no path, so replacing it as a whole is left to the callers of expectAlike.
// Each path returned has at least one step, which edited() and the use of back() depend on.
std::vector<Path> pathsOf(const JsonValue& value)
{
    Path prefix;
    std::vector<Path> paths;
    collectPaths(value, prefix, paths);
    return paths;
}

// Equal paths count as prefixes of each other. The size check comes first because std::equal reads
// as many steps from b as a has.
bool isPrefix(const Path& a, const Path& b)
{
    return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Values put in place of every member: each type, numbers that are and are not exact integers
// (doubles, negatives, beyond 64 bits), UUIDs and Base64 in and out of their canonical forms, and
// known and unknown raw values.
std::vector<JsonValue> probeValues()
{
    // One more than the largest signed value is computed as quint64, since adding to it as qint64
    // would overflow. Among the doubles, 9007199254740993.0 is 2^53 + 1 and rounds to 2^53, while
    // 9223372036854775808.0 is 2^63, just beyond qint64, although its negative is exactly the
    // smallest qint64.
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    constexpr qint64 smallest = std::numeric_limits<qint64>::min();
    return {
        JsonValue(),
        JsonValue(true),
        JsonValue(false),
        JsonValue(0),
        JsonValue(1),
        JsonValue(-1),
        JsonValue(5),
        JsonValue(largest),
        JsonValue(smallest),
        JsonValue(quint64(largest) + 1),
        JsonValue(std::numeric_limits<quint64>::max()),
        JsonValue(2.0),
        JsonValue(-0.0),
        JsonValue(-3.0),
        JsonValue(1.5),
        JsonValue(9007199254740993.0),
        JsonValue(1e18),
        JsonValue(9223372036854775808.0),
        JsonValue(-9223372036854775808.0),
        JsonValue(1e300),
        JsonValue(""),
        JsonValue("x"),
        JsonValue("source"),
        JsonValue("findReplace"),
        JsonValue("Source"),
        JsonValue("\n"),
        JsonValue("\r\n"),
        JsonValue("\r"),
        JsonValue("\n\r"),
        JsonValue("0C0E4A4B-6A86-4C4A-9C1D-5B0C1E3A2F10"),
        JsonValue("0c0e4a4b-6a86-4c4a-9c1d-5b0c1e3a2f10"),
        JsonValue("{0C0E4A4B-6A86-4C4A-9C1D-5B0C1E3A2F10}"),
        JsonValue("0C0E4A4B6A864C4A9C1D5B0C1E3A2F10"),
        JsonValue("0C0E4A4B-6A86-4C4A-9C1D-5B0C1E3A2F1G"),
        JsonValue("0C0E4A4B-6A86-4C4A-9C1D-5B0C1E3A2F1\u00c4"),
        JsonValue("00000000-0000-0000-0000-000000000000"),
        JsonValue("QQ=="),
        JsonValue("QUI="),
        JsonValue("QUJD"),
        JsonValue("QQ"),
        JsonValue("QUI"),
        JsonValue("QR=="),
        JsonValue("QUJ="),
        JsonValue("Q"),
        JsonValue("QQ="),
        JsonValue("Q==="),
        JsonValue("===="),
        JsonValue("QQ==QQ=="),
        JsonValue("QU I="),
        JsonValue("QUJD\n"),
        JsonValue("-_8="),
        JsonValue("+/8="),
        JsonValue::fromUtf8("\xC3\x80\xC3\x80\xC3\x80\xC3\x80"),
        JsonValue(JsonValue::Array{}),
        JsonValue(JsonValue::Array{JsonValue(1)}),
        JsonValue(JsonValue::Array{JsonValue(1), JsonValue(2)}),
        JsonValue(JsonValue::Array{JsonValue(2), JsonValue(1)}),
        JsonValue(JsonValue::Array{JsonValue(-4), JsonValue(-1)}),
        JsonValue(JsonValue::Array{JsonValue(1.0), JsonValue(2.0)}),
        JsonValue(JsonValue::Array{JsonValue("1"), JsonValue(2)}),
        JsonValue(JsonValue::Array{JsonValue(1), JsonValue(2), JsonValue(3)}),
        JsonValue(JsonValue::Array{JsonValue(), JsonValue(1)}),
        JsonValue(JsonValue::Object{}),
        JsonValue(JsonValue::Object{{"edits", JsonValue(JsonValue::Array{})}}),
    };
}

// Decodes the value and every variation of it both ways: each member replaced by every probe
// value or removed, an unknown member added, and every pair of members removed or nulled at once
// (the error of the first fault a decoding in order meets).
template <typename T>
void expectAlike(const JsonValue& value, Decoded<T> (*viaModel)(const JsonValue&),
                 Decoded<T> (*directly)(const JsonValue&))
{
    // The model's outcome is the expected one even when it is an error. The label names the path
    // and the change, which is what makes one failure among so many variations traceable.
    const auto check = [&](const JsonValue& variation, const std::string& label) {
        const Decoded<T> expected = viaModel(variation);
        const Decoded<T> actual = directly(variation);
        EXPECT_TRUE(actual == expected) << label << "\n  model:  " << describe(expected)
                                        << "\n  direct: " << describe(actual);
    };
    check(value, "as encoded");
    const std::vector<Path> paths = pathsOf(value);
    const std::vector<JsonValue> probes = probeValues();
    for (const Path& path : paths) {
        check(edited(value, path, std::nullopt), pathText(path) + " removed");
        for (size_t i = 0; i < probes.size(); ++i)
            check(edited(value, path, probes[i]),
                  pathText(path) + " replaced by " + encodeSortedKeysJSON(probes[i]).toStdString());
    }
    for (const Path& path : paths) {
        // A path ending in a digit names an array element. Adding a named member beside it would
        // make edited() parse "unknownMember" as an index, and std::stoul would throw. This relies
        // on object keys not starting with a digit.
        if (std::isdigit(static_cast<unsigned char>(path.back().front())))
            continue;
        // Changing the last step names a sibling in the same object. Members with the same parent
        // lead to the same variation, which is merely repeated.
        Path extra = path;
        extra.back() = "unknownMember";
        check(edited(value, extra, JsonValue(1)), pathText(extra) + " added");
    }
    // Pairs are taken in both orders, so each member takes each of the two roles below. Two faults
    // at once show whether both decoders meet members in the same order, since the first fault
    // decides the error.
    for (const Path& first : paths) {
        for (const Path& second : paths) {
            // Once a container is gone, nothing inside it can be edited, so pairs where one path
            // holds the other are left out. This also drops a path paired with itself.
            if (isPrefix(first, second) || isPrefix(second, first))
                continue;
            check(edited(edited(value, first, std::nullopt), second, std::nullopt),
                  pathText(first) + " and " + pathText(second) + " removed");
            check(edited(edited(value, first, JsonValue()), second, JsonValue("x")),
                  pathText(first) + " null and " + pathText(second) + " a string");
        }
    }
}

// Two edits in one undo group, so that the optional member is present and the array has a second
// element for variations to reach.
Group sampleGroup()
{
    // The length is passed because the text holds a zero character and would otherwise be cut
    // there. The 8 bytes are four for the emoji, CR, LF, the written zero and the literal's own
    // terminator.
    DocumentCommittedEdit grouped =
        committedEdit(7, QStringLiteral("a/b \"c\""), QString::fromUtf8("\xF0\x9F\x98\x80\r\n\0", 8));
    grouped.transaction.undoGroupID = QUuid::createUuid();
    grouped.transaction.origin = DocumentEditOrigin::ai;
    DocumentCommittedEdit largest = committedEdit(0, QString(), QStringLiteral("x"));
    largest.transaction.baseRevision = quint64(std::numeric_limits<qint64>::max());
    largest.transaction.undoGroupID = grouped.transaction.undoGroupID;
    // The revision is below the base revision here. The conversions carry both numbers as they are
    // and do not compare them.
    largest.revision = 0;
    largest.retainedByteCount = std::numeric_limits<qint64>::min();
    return {{grouped, largest}};
}

// The bytes include one that is not valid in UTF-8 and a zero, so neither a text conversion nor a
// zero-terminated copy could carry them unchanged.
RawEdit sampleRawEdit()
{
    RawEdit edit{QUuid::createUuid(), {}};
    edit.patch.rawByteRange = {3, 5};
    edit.patch.expectedBytes = QByteArray("\xFF\xFE\x00", 3);
    edit.patch.replacementBytes = QByteArray("word\r\n");
    edit.patch.hasUTF8BOM = true;
    edit.patch.fallbackLineEnding = MarkdownDocumentBuffer::LineEnding::crlf;
    return edit;
}

TEST(HistoryGroupJson, GroupsReadBackAsTheyWereWritten)
{
    DocumentCommittedEdit extremes = committedEdit(0, QString(), QStringLiteral("x"));
    extremes.transaction.baseRevision = quint64(std::numeric_limits<qint64>::max());
    extremes.revision = 0;
    // A range this extreme is impossible in a document, but both numbers must come back exactly,
    // from the value and from parsed text.
    extremes.transaction.patch.range = {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()};
    for (DocumentEditOrigin origin :
         {DocumentEditOrigin::source, DocumentEditOrigin::inputMethod, DocumentEditOrigin::resynchronization}) {
        extremes.transaction.origin = origin;
        for (const Group& group : {Group{}, sampleGroup(), Group{{extremes}}}) {
            // The first check stays in memory. The second goes through bytes and the parser, where
            // numbers and escapes are read anew.
            EXPECT_EQ(historyGroupFromJson(historyGroupJson(group)), group);
            const QByteArray bytes = encodeSortedKeysJSON(historyGroupJson(group));
            EXPECT_EQ(historyGroupFromJson(decodeJSON(bytes)), group);
        }
    }
}

TEST(HistoryGroupJson, RawEditsReadBackAsTheyWereWritten)
{
    RawEdit empty = sampleRawEdit();
    empty.patch.expectedBytes.clear();
    // Repeated FB bytes give "+/v7" in Base64, so both signs outside letters and digits occur.
    // 1000 bytes leave a remainder of 1 when divided by 3, so the text also ends in two padding
    // signs.
    empty.patch.replacementBytes = QByteArray(1000, '\xFB');
    empty.patch.rawByteRange = {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min()};
    empty.patch.fallbackLineEnding = MarkdownDocumentBuffer::LineEnding::cr;
    for (const RawEdit& edit : {RawEdit{}, sampleRawEdit(), empty}) {
        EXPECT_EQ(rawEditFromJson(rawEditJson(edit)), edit);
        EXPECT_EQ(rawEditFromJson(decodeJSON(encodeSortedKeysJSON(rawEditJson(edit)))), edit);
    }
}

TEST(HistoryGroupJson, GroupsDecodeAsTheModelDecodesThem)
{
    expectAlike<Group>(historyGroupJson(sampleGroup()), groupViaModel, groupDirectly);
    // An empty group is varied as well, because its array has no elements and mistakes there take
    // another course.
    expectAlike<Group>(historyGroupJson(Group{}), groupViaModel, groupDirectly);
    // Here the whole value is replaced, which the paths inside expectAlike cannot do.
    for (const JsonValue& notAGroup : probeValues())
        EXPECT_TRUE(groupDirectly(notAGroup) == groupViaModel(notAGroup));
}

TEST(HistoryGroupJson, RawEditsDecodeAsTheModelDecodesThem)
{
    expectAlike<RawEdit>(rawEditJson(sampleRawEdit()), rawEditViaModel, rawEditDirectly);
    for (const JsonValue& notARawEdit : probeValues())
        EXPECT_TRUE(rawEditDirectly(notARawEdit) == rawEditViaModel(notARawEdit));
}

// A record's long strings may be left in its text with their escapes; they read as the strings.
TEST(HistoryGroupJson, StringsLeftInTheRecordTextDecodeAlike)
{
    const QByteArray group = encodeSortedKeysJSON(historyGroupJson(sampleGroup()));
    const QByteArray rawEdit = encodeSortedKeysJSON(rawEditJson(sampleRawEdit()));
    // Names string members of both kinds of record, short ones such as origin and id included, so
    // identifiers and raw values are also read from their escaped form.
    const JsonEscapedStrings everything{{"expectedText", "replacementText", "expectedBytes", "replacementBytes",
                                         "origin", "id", "transactionID", "fallbackLineEnding"},
                                        0};
    const JsonValue groupValue = decodeJSON(group, {}, everything);
    const JsonValue rawEditValue = decodeJSON(rawEdit, {}, everything);
    EXPECT_TRUE(groupDirectly(groupValue) == groupViaModel(groupValue));
    EXPECT_TRUE(rawEditDirectly(rawEditValue) == rawEditViaModel(rawEditValue));
    // The comparison above would also pass if both routes failed alike. This one needs a real
    // value, equal to that of an ordinary decoding.
    EXPECT_EQ(historyGroupFromJson(groupValue), historyGroupFromJson(decodeJSON(group)));
    EXPECT_EQ(rawEditFromJson(rawEditValue), rawEditFromJson(decodeJSON(rawEdit)));
}

// What writing gives: the bytes, or the error's type and text.
Decoded<QByteArray> written(const std::function<void(QByteArray&)>& write)
{
    // The buffer starts with some bytes because the writers append: clearing or overwriting it
    // would show in the result. When a writer throws, the error alone is compared, not what it had
    // appended by then.
    return decoded<QByteArray>([&] {
        QByteArray out("prefix");
        write(out);
        return out;
    });
}

TEST(HistoryGroupJson, GroupsAreWrittenAsTheirValuesAre)
{
    // Gathers the characters that JSON writers tend to treat differently: quote, both slashes,
    // short escapes, other controls, DEL, U+0080, the line separator U+2028 and U+FFFF. The
    // replacement starts with a zero, hence its explicit length, and ends with the last code
    // point, U+10FFFF.
    DocumentCommittedEdit escapes =
        committedEdit(1, QString::fromUtf8("\"\\/\b\f\n\r\t\x01\x1F\x7F\xC2\x80\xE2\x80\xA8\xEF\xBF\xBF"),
                      QString::fromUtf8("\0\xF4\x8F\xBF\xBF", 5));
    escapes.transaction.undoGroupID = QUuid();
    DocumentCommittedEdit extremes = committedEdit(0, QString(), QStringLiteral("x"));
    extremes.transaction.baseRevision = quint64(std::numeric_limits<qint64>::max());
    extremes.transaction.patch.range = {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()};
    extremes.revision = 0;
    DocumentCommittedEdit tooLargeBase = extremes;
    // The two numbers without a JSON form sit in different fields, one at the unsigned maximum and
    // one just past the signed one, so each field's own check is reached.
    tooLargeBase.transaction.baseRevision = std::numeric_limits<quint64>::max();
    DocumentCommittedEdit tooLargeRevision = extremes;
    tooLargeRevision.revision = quint64(std::numeric_limits<qint64>::max()) + 1;
    // One half pair ends its text and the other begins it, so a writer must notice a missing
    // partner both at the end and at the start.
    const QString loneHigh = QStringLiteral("a") + QChar(0xD800);
    const QString loneLow = QString(QChar(0xDC00)) + QStringLiteral("b");
    // The group with three edits has two faults, a text and then a number in a later edit, and
    // both routes must report the same one. The last group is about size: 10000 two-byte letters
    // make 20000 bytes, followed by 70000 slashes.
    std::vector<Group> groups = {
        {},
        sampleGroup(),
        {{escapes, extremes}},
        {{tooLargeBase}},
        {{tooLargeRevision}},
        {{committedEdit(0, loneHigh, QString())}},
        {{committedEdit(0, QString(), loneLow)}},
        {{escapes, committedEdit(0, loneLow, QString()), tooLargeRevision}},
        {{committedEdit(0, QString(10000, QChar(0xE9)), QString(70000, QLatin1Char('/')))}},
    };
    // Covers the origins by number, which needs them to run without gaps from 0 and
    // resynchronization to stay the last. One added after it would go untested.
    for (int origin = 0; origin <= int(DocumentEditOrigin::resynchronization); ++origin) {
        DocumentCommittedEdit edit = committedEdit(2, QStringLiteral("x"), QStringLiteral("y"));
        edit.transaction.origin = DocumentEditOrigin(origin);
        groups.push_back({{edit}});
    }
    for (const Group& group : groups) {
        // The expected bytes come from building the value and encoding it with sorted keys, so the
        // appending writer must produce the same member order and escapes without building that
        // value.
        const auto expected = written([&](QByteArray& out) { out += encodeSortedKeysJSON(historyGroupJson(group)); });
        const auto actual = written([&](QByteArray& out) { appendHistoryGroupJSON(out, group); });
        EXPECT_TRUE(actual == expected) << describe(expected) << "\n" << describe(actual);
    }
}

TEST(HistoryGroupJson, RawEditsAreWrittenAsTheirValuesAre)
{
    std::vector<RawEdit> edits = {RawEdit{}, sampleRawEdit()};
    for (const auto ending : MarkdownDocumentBuffer::allLineEndings) {
        RawEdit edit = sampleRawEdit();
        edit.patch.fallbackLineEnding = ending;
        edit.patch.hasUTF8BOM = ending == MarkdownDocumentBuffer::LineEnding::cr;
        // The ending's number shifts both lengths, and Base64 padding depends on the length modulo
        // 3: 200000 bytes leave 2 and need one padding sign, while 200001 would leave 0 and need
        // none.
        edit.patch.expectedBytes = QByteArray(int(ending) + 1, '\xFF');
        edit.patch.replacementBytes = QByteArray(200000 + int(ending), '\xFC');
        edit.patch.rawByteRange = {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()};
        edits.push_back(edit);
    }
    for (const RawEdit& edit : edits) {
        const auto expected = written([&](QByteArray& out) { out += encodeSortedKeysJSON(rawEditJson(edit)); });
        EXPECT_TRUE(written([&](QByteArray& out) { appendRawEditJSON(out, edit); }) == expected) << describe(expected);
    }
}

// A patch that also changes the document's form (a disk version loaded in another form) keeps that change
// through every way a record is written and read.
TEST(HistoryGroupJson, RawEditsThatChangeTheFormKeepTheChangeThroughEveryForm)
{
    for (const auto ending : MarkdownDocumentBuffer::allLineEndings) {
        // The messages from expectAlike name a path but not the line ending, so the trace adds it.
        SCOPED_TRACE(int(ending));
        RawEdit edit = sampleRawEdit();
        // The mark is set for each ending except LF, so the resulting form is tried with and
        // without it.
        edit.patch.resultingFormat =
            MarkdownDocumentBuffer::Format{ending != MarkdownDocumentBuffer::LineEnding::lf, ending};
        EXPECT_EQ(direct([&] { return rawEditJson(edit); }), viaModelForm([&] { return edit.toJson(); }));
        EXPECT_EQ(rawEditFromJson(rawEditJson(edit)), edit);
        EXPECT_EQ(rawEditFromJson(decodeJSON(encodeSortedKeysJSON(rawEditJson(edit)))), edit);
        expectAlike<RawEdit>(rawEditJson(edit), rawEditViaModel, rawEditDirectly);
        const auto expected = written([&](QByteArray& out) { out += encodeSortedKeysJSON(rawEditJson(edit)); });
        EXPECT_TRUE(written([&](QByteArray& out) { appendRawEditJSON(out, edit); }) == expected) << describe(expected);
    }
    // Half a resulting form is no form.
    QJsonObject half = sampleRawEdit().toJson();
    // toObject() gives a copy, so the changed patch has to be inserted back into the record below.
    QJsonObject patch = half.value(QStringLiteral("patch")).toObject();
    patch.insert(QStringLiteral("resultingHasUTF8BOM"), true);
    half.insert(QStringLiteral("patch"), patch);
    // With the mark given but no line ending beside it, the model refuses the record rather than
    // filling in the other half. The direct reader must fail with the same type and text.
    EXPECT_THROW(RawEdit::fromJson(half), DocumentJSONError);
    EXPECT_TRUE(rawEditDirectly(jsonValueFromQt(half)) == rawEditViaModel(jsonValueFromQt(half)));
}

} // namespace
} // namespace lumaroo
