/*
 * Turns projection blocks into the maps and lists sent to the page, and checks numbers and ranges
 * that come back. Outgoing run offsets are counted from the start of their block's text, not of
 * the document. Incoming numbers go through decimal text, so that integers and doubles pass the
 * same strict parser; a value that fails a check gives nullopt, not a clamped or default number.
 */
#include "editor/alternate/WebVisualBlockPayload.h"

#include <QLocale>

#include <algorithm>
#include <limits>

namespace lumaroo {

namespace {

using Projection = MarkdownVisualProjection;

QString kindName(Projection::BlockKind kind)
{
    switch (kind) {
    case Projection::BlockKind::paragraph:
        return QStringLiteral("paragraph");
    case Projection::BlockKind::heading:
        return QStringLiteral("heading");
    case Projection::BlockKind::unorderedList:
        return QStringLiteral("unorderedList");
    case Projection::BlockKind::orderedList:
        return QStringLiteral("orderedList");
    case Projection::BlockKind::blockquote:
        return QStringLiteral("blockquote");
    case Projection::BlockKind::source:
        return QStringLiteral("source");
    case Projection::BlockKind::table:
        return QStringLiteral("table");
    }
    // Reached just for a value outside the enumeration; the cases above each return.
    return QStringLiteral("paragraph");
}

QVariantMap runObject(const Projection::Run& run, qsizetype from, qsizetype to)
{
    QVariantMap object{
        {QStringLiteral("from"), qlonglong(from)},
        {QStringLiteral("to"), qlonglong(to)},
        {QStringLiteral("strong"),
         run.style == Projection::RunStyle::strong || run.style == Projection::RunStyle::strongHeading},
        {QStringLiteral("italic"), run.isItalic},
        {QStringLiteral("strikethrough"), run.isStrikethrough},
        {QStringLiteral("isInlineCode"), run.isInlineCode},
    };
    // The key is left out when there is no link, so the page sees an absent field, not an empty
    // destination.
    if (run.linkDestination)
        object.insert(QStringLiteral("linkDestination"), *run.linkDestination);
    return object;
}

// Splits a block into its text and at most one trailing newline, then clips the runs to the text.
// For a block at 10 with the text "Hi\n", the text is "Hi", the separator "\n" and end is 12; a
// run covering 8 to 11 is sent as 0 to 1.
QVariantMap blockObject(qsizetype index, const Projection& projection)
{
    const Projection::Block block = projection.blocks[index];
    const qsizetype start = block.displayRange.location;
    QString text = projection.displayText.sliced(start, block.displayRange.length);
    QString separator;
    if (text.endsWith(u'\n')) {
        text.chop(1);
        separator = QStringLiteral("\n");
    }
    const qsizetype end = start + text.size();
    QVariantList runs;
    for (const Projection::Run& run : projection.runsIntersecting(block.displayRange)) {
        // Stopping here relies on the runs coming in ascending order. A run that starts at end
        // covers no more than the separator.
        if (run.displayRange.location >= end)
            break;
        const qsizetype from = std::max(run.displayRange.location, start);
        const qsizetype to = std::min(run.displayRange.end(), end);
        // A run left empty by the clipping is dropped.
        if (from < to)
            runs.append(runObject(run, from - start, to - start));
    }
    return {
        {QStringLiteral("id"), qlonglong(index)},      {QStringLiteral("kind"), kindName(block.kind)},
        {QStringLiteral("level"), block.headingLevel}, {QStringLiteral("text"), text},
        {QStringLiteral("separator"), separator},      {QStringLiteral("runs"), runs},
    };
}

// An optional sign and decimal digits only, within a signed 64-bit integer.
std::optional<qint64> parseDecimal(const QString& text)
{
    qsizetype at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    // Empty text and a lone sign have no digits and are refused.
    if (at == text.size())
        return std::nullopt;
    // Accumulated as a negative number, so that the smallest integer fits too.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; at < text.size(); ++at) {
        const char16_t unit = text[at].unicode();
        if (unit < u'0' || unit > u'9')
            return std::nullopt;
        const int digit = unit - u'0';
        // Tests before multiplying, since signed overflow is undefined. With -922337203685477580
        // so far, a digit 8 still fits and gives the smallest integer; a digit 9 makes the limit
        // -922337203685477579, and the number is refused.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // The smallest integer has no positive counterpart: 9223372036854775808 without a minus sign
    // is one too large.
    if (value == lowest)
        return std::nullopt;
    return -value;
}

// A channel number's decimal text, free of locale and exponent: a double that holds a whole number reads as one.
std::optional<QString> decimalText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QString::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        // 3.0 becomes "3" and parses; 2.5 becomes "2.5", which the parser refuses at the point.
        return QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest);
    // Booleans, strings and invalid values end here, so true is not read as 1 and "5" is not read
    // as a number.
    default:
        return std::nullopt;
    }
}

} // namespace

QVariantList WebVisualBlockPayload::blockPayload(MarkdownVisualProjection::BlockIndexRange blocks,
                                                 const MarkdownVisualProjection& projection)
{
    QVariantList payload;
    payload.reserve(blocks.upperBound - blocks.lowerBound);
    // Each object's id is its index in the whole projection, not its place in this list: the range
    // 3 to 5 gives the ids 3 and 4.
    for (qsizetype index = blocks.lowerBound; index < blocks.upperBound; ++index)
        payload.append(blockObject(index, projection));
    return payload;
}

std::optional<qint64> WebVisualBlockPayload::readNonNegativeInteger(const QVariant& value)
{
    const std::optional<QString> text = decimalText(value);
    if (!text || text->isEmpty())
        return std::nullopt;
    const std::optional<qint64> number = parseDecimal(*text);
    if (!number || *number < 0)
        return std::nullopt;
    return number;
}

std::optional<ProjectionRange> WebVisualBlockPayload::readRange(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap range = value.toMap();
    // A missing key yields an invalid QVariant, which is refused like a value of the wrong type.
    const std::optional<qint64> location = readNonNegativeInteger(range.value(QStringLiteral("location")));
    const std::optional<qint64> length = readNonNegativeInteger(range.value(QStringLiteral("length")));
    // The sum is checked by subtraction, which cannot overflow because location is already known
    // to be 0 or more.
    if (!location || !length || *length > std::numeric_limits<qint64>::max() - *location)
        return std::nullopt;
    return ProjectionRange{*location, *length};
}

} // namespace lumaroo
