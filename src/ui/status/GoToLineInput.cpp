#include "ui/status/GoToLineInput.h"

#include <limits>

namespace lumaroo {

namespace {

// Space separators and the tab; a line break is not padding but part of what was typed.
bool isPadding(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QStringView trimmedPadding(QStringView text)
{
    while (!text.isEmpty() && isPadding(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && isPadding(text.back()))
        text.chop(1);
    return text;
}

// An optional sign, then ASCII digits only, within the signed 64-bit range; none below 1.
std::optional<qint64> positiveNumber(QStringView part)
{
    part = trimmedPadding(part);
    bool negative = false;
    if (!part.isEmpty() && (part.front() == QLatin1Char('+') || part.front() == QLatin1Char('-'))) {
        negative = part.front() == QLatin1Char('-');
        part = part.mid(1);
    }
    if (part.isEmpty())
        return std::nullopt;
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (const QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - '0';
        // Beyond the 64-bit range; the most negative value is refused below with every other negative one.
        if (value > (largest - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (negative || value < 1)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::pair<qint64, qint64>> parseGoToLineInput(const QString& text)
{
    QString normalized = text;
    normalized.replace(QChar(0xFF1A), QLatin1Char(':'));
    const QStringView trimmed = trimmedPadding(normalized);
    if (trimmed.isEmpty())
        return std::nullopt;
    const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
    const std::optional<qint64> line = positiveNumber(colon < 0 ? trimmed : trimmed.left(colon));
    if (!line)
        return std::nullopt;
    if (colon < 0)
        return std::pair<qint64, qint64>(*line, 1);
    const std::optional<qint64> column = positiveNumber(trimmed.mid(colon + 1));
    if (!column)
        return std::nullopt;
    return std::pair<qint64, qint64>(*line, *column);
}

} // namespace lumaroo
