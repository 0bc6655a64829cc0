/*
 * Turns the loosely typed body of a click message into a checked structure, and formats such a
 * structure as one line of diagnostic text. The body is either a map with a line and optional
 * details or just the line itself. A missing or unusable line rejects the message, while an
 * unusable detail only leaves its own field empty.
 */
#include "preview/web/PreviewSourceLineMessage.h"

#include <QVariantMap>

#include <cmath>
#include <cstdio>
#include <limits>

namespace lumaroo {

namespace {

// An optional sign and digits only; blanks, fractions and overflow give none.
std::optional<int> decimalInteger(const QString& text)
{
    qsizetype index = 0;
    if (text.startsWith(u'+') || text.startsWith(u'-')) {
        index = 1;
    }
    // Covers the empty text as well as a sign alone.
    if (index == text.size()) {
        return std::nullopt;
    }
    for (qsizetype at = index; at < text.size(); ++at) {
        if (text[at] < u'0' || text[at] > u'9') {
            return std::nullopt;
        }
    }
    bool ok = false;
    // Digits alone can still be too large: 99999999999 clears ok and gives none.
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

bool isNumber(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// The integer part of a number; a value outside the int range or not finite gives none rather than an
// undefined conversion.
std::optional<int> integerOfNumber(const QVariant& value)
{
    const double number = value.toDouble();
    if (!std::isfinite(number)) {
        return std::nullopt;
    }
    // Truncating before the range check lets 2147483647.9 pass as 2147483647. The fraction goes
    // towards zero, so 0.9 becomes 0, which the parser then refuses as a line.
    const double truncated = std::trunc(number);
    if (truncated < double(std::numeric_limits<int>::min()) || truncated > double(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    return int(truncated);
}

// Text takes the strict path: the number 12.7 gives 12, but the string "12.7" gives none. An
// absent map key arrives as an invalid variant and also gives none.
std::optional<int> integerOf(const QVariant& value)
{
    if (isNumber(value)) {
        return integerOfNumber(value);
    }
    if (value.metaType().id() == QMetaType::QString) {
        return decimalInteger(value.toString());
    }
    return std::nullopt;
}

QString optionalText(const std::optional<int>& value)
{
    return value ? QString::number(*value) : QStringLiteral("nil");
}

} // namespace

std::optional<PreviewSourceLineMessage> parsePreviewSourceLineMessage(const QVariant& body)
{
    PreviewSourceLineMessage message;
    if (body.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap map = body.toMap();
        const std::optional<int> line = integerOf(map.value(QStringLiteral("line")));
        if (!line) {
            return std::nullopt;
        }
        message.line = *line;
        const QVariant alignment = map.value(QStringLiteral("verticalAlignment"));
        // isNumber accepts booleans, which are no position, so they are excluded here.
        if (isNumber(alignment) && alignment.metaType().id() != QMetaType::Bool) {
            message.verticalAlignment = alignment.toDouble();
        }
        message.textOffset = integerOf(map.value(QStringLiteral("textOffset")));
        message.textLength = integerOf(map.value(QStringLiteral("textLength")));
    } else {
        const std::optional<int> line = integerOf(body);
        if (!line) {
            return std::nullopt;
        }
        message.line = *line;
    }
    // Lines count from 1; this check serves both forms of the body.
    if (message.line < 1) {
        return std::nullopt;
    }
    return message;
}

QString previewSourceLineDiagnostic(const PreviewSourceLineMessage& message)
{
    QString vertical = QStringLiteral("nil");
    if (message.verticalAlignment) {
        char text[64];
        // The size limit matters for huge values, whose digits would not fit and are cut off.
        std::snprintf(text, sizeof text, "%.3f", *message.verticalAlignment);
        vertical = QString::fromLatin1(text);
    }
    // For example: web.click line=12 vertical=nil textOffset=5 textLength=40.
    return QStringLiteral("web.click line=") + QString::number(message.line) + QStringLiteral(" vertical=") + vertical +
           QStringLiteral(" textOffset=") + optionalText(message.textOffset) + QStringLiteral(" textLength=") +
           optionalText(message.textLength);
}

} // namespace lumaroo
