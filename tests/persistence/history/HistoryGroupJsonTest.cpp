#include "persistence/history/HistoryGroupJson.h"

#include "document/history/DocumentJSON.h"
#include "persistence/json/JsonValueQtBridge.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <variant>

namespace lumaroo {
namespace {

using Group = DocumentTransactionHistoryCheckpoint::Group;
using RawEdit = MarkdownEditingCheckpoint::RawEdit;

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
    edit.transaction.retainedPayloadByteCount = std::numeric_limits<qint64>::min();
    edit.revision = 42;
    edit.inversePatch = {{location, replacement.size()}, replacement, expected};
    edit.retainedByteCount = std::numeric_limits<qint64>::max();
    return edit;
}

// What converting the model's own form gives: the value, or the error's text.
std::variant<JsonValue, std::string> viaModelForm(const std::function<QJsonObject()>& toJson)
{
    try {
        return jsonValueFromQt(toJson());
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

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
    largest.transaction.baseRevision = quint64(std::numeric_limits<qint64>::max());
    largest.revision = quint64(std::numeric_limits<qint64>::max());
    DocumentCommittedEdit tooLarge = committedEdit(0, QString(), QStringLiteral("x"));
    tooLarge.revision = quint64(std::numeric_limits<qint64>::max()) + 1;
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
    plain.patch.expectedBytes = QByteArray("\xFF\xFE", 2);
    plain.patch.replacementBytes = QByteArray("word ");
    RawEdit withMark = plain;
    withMark.patch.hasUTF8BOM = true;
    withMark.patch.fallbackLineEnding = MarkdownDocumentBuffer::LineEnding::crlf;
    withMark.patch.expectedBytes.clear();
    for (const RawEdit& edit : {plain, withMark, RawEdit{}})
        EXPECT_EQ(direct([&] { return rawEditJson(edit); }), viaModelForm([&] { return edit.toJson(); }));
}

} // namespace
} // namespace lumaroo
