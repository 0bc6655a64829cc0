/*
 * Turns a list of tab drafts into one JSON array of bytes and reads it back. Writing joins two
 * parts per draft: the text and raw bytes go directly into the output, the smaller fields through
 * the general JSON codec. Reading first cuts the array into byte ranges without judging their
 * content, then decodes each range strictly on its own, so damage in one draft does not reach its
 * neighbours. Both directions must agree on the key names and on which fields may be absent. No
 * state is kept between calls.
 */
#include "workspace/tabs/AutosavedSessionDraft.h"

#include "persistence/json/CanonicalJson.h"
#include "persistence/json/JsonValue.h"

namespace lumaroo {

namespace {

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The byte ranges of the elements of a top-level JSON array, found by following strings and nesting
// only, so that an element the strict decoder refuses still has its bounds. Nothing when the data is
// not shaped as one array.
std::optional<QList<QByteArrayView>> arrayElements(QByteArrayView data)
{
    qsizetype i = 0;
    const qsizetype n = data.size();
    auto skipSpace = [&] {
        while (i < n && isJsonSpace(data[i]))
            ++i;
    };
    skipSpace();
    if (i >= n || data[i] != '[')
        return std::nullopt;
    ++i;
    QList<QByteArrayView> elements;
    skipSpace();
    // The empty array is handled apart because the loop below demands at least one element. Only
    // space may follow the closing bracket.
    if (i < n && data[i] == ']') {
        ++i;
        skipSpace();
        return i == n ? std::optional(elements) : std::nullopt;
    }
    // Each round takes one element up to a comma or closing bracket at depth 0. In `[{"a":"],"},
    // 1]` the bracket and comma inside the string are passed over, so the elements are
    // `{"a":"],"}` and `1`.
    while (true) {
        skipSpace();
        const qsizetype start = i;
        int depth = 0;
        bool inString = false;
        for (; i < n; ++i) {
            const char c = data[i];
            if (inString) {
                // Steps over the escaped character as well, so that `\"` does not end the string.
                // This can carry `i` past the end, which the check after the loop covers.
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    inString = false;
                continue;
            }
            // Both kinds of bracket share one depth count and are not matched against each other;
            // a wrong pairing is left for the strict decoder to refuse.
            if (c == '"')
                inString = true;
            else if (c == '[' || c == '{')
                ++depth;
            else if ((c == ']' || c == '}') && depth > 0)
                --depth;
            else if (depth == 0 && (c == ',' || c == ']'))
                break;
        }
        // The data ended before a comma or closing bracket, so a list cut short gives nothing, not
        // even the elements already found.
        if (i >= n)
            return std::nullopt;
        qsizetype end = i;
        while (end > start && isJsonSpace(data[end - 1]))
            --end;
        // An empty place, as in `[1,,2]` or `[1,]`, makes the whole array malformed.
        if (end == start)
            return std::nullopt;
        // The ranges are views into `data`, so they must not outlive the caller's bytes.
        elements.append(data.sliced(start, end - start));
        if (data[i] == ']') {
            ++i;
            skipSpace();
            return i == n ? std::optional(elements) : std::nullopt;
        }
        ++i; // the comma
    }
}

// Fields read with `member` are required, and a missing one fails the whole draft. Those read with
// `optionalMember` stay unset when absent, which keeps lists without them readable.
AutosavedSessionDraft decodeDraft(const JsonValue& value)
{
    AutosavedSessionDraft draft;
    if (const JsonValue* path = value.optionalMember("filePath"))
        draft.filePath = path->toString();
    draft.text = value.member("text").toString();
    draft.cursorLine = value.member("cursorLine").toInt64();
    draft.cursorColumn = value.member("cursorColumn").toInt64();
    draft.selectedLocation = value.member("selectedLocation").toInt64();
    draft.selectedLength = value.member("selectedLength").toInt64();
    draft.updatedAt = dateFromSecondsSinceReferenceDate(value.member("updatedAt").toDouble());
    if (const JsonValue* raw = value.optionalMember("rawData"))
        draft.rawData = raw->toData();
    if (const JsonValue* id = value.optionalMember("recoveryRequestID"))
        draft.recoveryRequestID = id->toUuid();
    if (const JsonValue* name = value.optionalMember("recoveryDisplayName"))
        draft.recoveryDisplayName = name->toString();
    if (const JsonValue* url = value.optionalMember("recoverySourceURL"))
        draft.recoverySourceURL = QUrl(url->toString());
    if (const JsonValue* bom = value.optionalMember("hasUTF8BOM"))
        draft.hasUTF8BOM = bom->toBool();
    if (const JsonValue* ending = value.optionalMember("fallbackLineEnding"))
        draft.fallbackLineEnding = ending->toString();
    if (const JsonValue* id = value.optionalMember("historyPersistenceID"))
        draft.historyPersistenceID = id->toUuid();
    if (const JsonValue* revision = value.optionalMember("historyRevision"))
        draft.historyRevision = revision->toUInt64();
    return draft;
}

} // namespace

QByteArray encodeAutosavedSessionDrafts(const QList<AutosavedSessionDraft>& drafts)
{
    // The text and the bytes, the bulk of every draft, are written straight into the output; the
    // other fields go through the codec as one small object that is spliced in after them.
    QList<QByteArray> others;
    others.reserve(drafts.size());
    // An estimate used to reserve the output once, starting with the two outer brackets. The 16
    // spare bytes per part cover the key and punctuation: `{"text":` takes 8 and `,"rawData":`
    // takes 11.
    qsizetype size = 2;
    for (const AutosavedSessionDraft& draft : drafts) {
        JsonValue::Object object;
        if (draft.filePath)
            object.emplace("filePath", JsonValue(*draft.filePath));
        object.emplace("cursorLine", JsonValue(draft.cursorLine));
        object.emplace("cursorColumn", JsonValue(draft.cursorColumn));
        object.emplace("selectedLocation", JsonValue(draft.selectedLocation));
        object.emplace("selectedLength", JsonValue(draft.selectedLength));
        object.emplace("updatedAt", JsonValue(secondsSinceReferenceDate(draft.updatedAt)));
        if (draft.recoveryRequestID)
            object.emplace("recoveryRequestID", JsonValue::fromUuid(*draft.recoveryRequestID));
        if (draft.recoveryDisplayName)
            object.emplace("recoveryDisplayName", JsonValue(*draft.recoveryDisplayName));
        if (draft.recoverySourceURL)
            object.emplace("recoverySourceURL", JsonValue(draft.recoverySourceURL->toString(QUrl::FullyEncoded)));
        if (draft.hasUTF8BOM)
            object.emplace("hasUTF8BOM", JsonValue(*draft.hasUTF8BOM));
        if (draft.fallbackLineEnding)
            object.emplace("fallbackLineEnding", JsonValue(*draft.fallbackLineEnding));
        if (draft.historyPersistenceID)
            object.emplace("historyPersistenceID", JsonValue::fromUuid(*draft.historyPersistenceID));
        if (draft.historyRevision)
            object.emplace("historyRevision", JsonValue(*draft.historyRevision));
        others.append(encodeSortedKeysJSON(JsonValue(std::move(object))));
        size += others.last().size() + textJSONStringSize(draft.text) + 16;
        if (draft.rawData)
            size += base64JSONStringSize(*draft.rawData) + 16;
    }

    QByteArray out;
    out.reserve(size + jsonStringAppendSlack);
    out.append('[');
    for (qsizetype i = 0; i < drafts.size(); ++i) {
        const AutosavedSessionDraft& draft = drafts[i];
        if (i > 0)
            out.append(',');
        out.append("{\"text\":");
        appendTextJSONString(out, draft.text);
        if (draft.rawData) {
            out.append(",\"rawData\":");
            appendBase64JSONString(out, *draft.rawData);
        }
        // The comma is right without a check because the small object always holds the cursor,
        // selection and date fields. `{"text":"hi"` is followed by `,` and then `"cursorColumn":1`
        // and the rest, including the closing brace. The small object must not contain `text` or
        // `rawData`, or the key would appear twice.
        out.append(',');
        out.append(QByteArrayView(others[i]).sliced(1)); // the small object without its opening brace
    }
    out.append(']');
    return out;
}

AutosavedSessionDraftList decodeAutosavedSessionDrafts(QByteArrayView data)
{
    AutosavedSessionDraftList list;
    const std::optional<QList<QByteArrayView>> elements = arrayElements(data);
    if (!elements) {
        // Tells unreadable data from a stored `[]`, which gives an empty list that is complete.
        // The draft writer relies on this flag to decide whether the stored bytes must be kept
        // aside.
        list.isComplete = false;
        return list;
    }
    for (QByteArrayView element : *elements) {
        try {
            const JsonValue value = decodeJSON(element);
            // A bare number or string is valid JSON but no draft, so it takes the same path as a
            // decoding error.
            if (value.type() != JsonValue::Type::object)
                throw JsonError(JsonError::Kind::typeMismatch);
            list.drafts.append(decodeDraft(value));
        } catch (const std::exception&) {
            // Reading goes on with the next element: if the second of three is bad, the first and
            // third are returned and the list is marked incomplete.
            list.isComplete = false;
        }
    }
    return list;
}

} // namespace lumaroo
