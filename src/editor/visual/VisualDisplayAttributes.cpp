#include "editor/visual/VisualDisplayAttributes.h"

#include "editor/visual/VisualAttributedString.h"

#include <QFontDatabase>
#include <QTextCharFormat>

#include <cmath>
#include <vector>

namespace lumaroo {

namespace VisualDisplayAttributes {

qreal clampedFontSize(qreal size)
{
    if (!std::isfinite(size))
        return baseFontSize;
    return std::min(std::max(size, minimumFontSize), maximumFontSize);
}

} // namespace VisualDisplayAttributes

namespace {

// The display steps from one font size to the next by their quotient, so products of quotients (12/16, 13/12, ...)
// pile up rounding errors: after 16, 12, 13 and back to 16 a length would be a hair off the one a fresh build makes,
// compare unequal with it and, near a half pixel, even round to another whole pixel. Whole font sizes give lengths in
// sixteenths of the base lengths; a grid finer than that brings them back exactly.
qreal scaledLength(qreal length, qreal ratio)
{
    constexpr qreal grid = 1024;
    return std::round(length * ratio * grid) / grid;
}

} // namespace

VisualParagraphStyle VisualParagraphStyle::scaled(qreal ratio) const
{
    VisualParagraphStyle result = *this;
    for (qreal* metric : {&result.firstLineHeadIndent, &result.headIndent, &result.tailIndent, &result.lineSpacing,
                          &result.paragraphSpacing, &result.paragraphSpacingBefore, &result.minimumLineHeight,
                          &result.maximumLineHeight, &result.defaultTabInterval})
        *metric = scaledLength(*metric, ratio);
    for (TabStop& stop : result.tabStops)
        stop.location = scaledLength(stop.location, ratio);
    return result;
}

namespace {

QColor withAlpha(QColor color, qreal factor)
{
    color.setAlphaF(float(color.alphaF() * factor));
    return color;
}

} // namespace

VisualDisplayPalette VisualDisplayPalette::fromPalette(const QPalette& palette)
{
    VisualDisplayPalette result;
    const QColor placeholder = palette.color(QPalette::Active, QPalette::PlaceholderText);
    result.tertiaryLabel = withAlpha(placeholder, 0.8);
    result.quaternaryLabel = withAlpha(placeholder, 0.22);
    result.link = palette.color(QPalette::Active, QPalette::Link);
    result.accent = palette.color(QPalette::Active, QPalette::Highlight);
    result.separator = palette.color(QPalette::Active, QPalette::Mid);
    return result;
}

namespace VisualFonts {

QFont resized(const QFont& font, qreal size)
{
    QFont result = font;
    result.setPointSizeF(size);
    return result;
}

qreal exactSize(const QFont& font)
{
    if (font.pointSizeF() > 0)
        return font.pointSizeF();
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return VisualDisplayAttributes::baseFontSize;
}

QFont system(qreal size)
{
    return resized(QFontDatabase::systemFont(QFontDatabase::GeneralFont), size);
}

QFont boldSystem(qreal size)
{
    return bold(system(size));
}

QFont monospaced(qreal size, bool isBold)
{
    QFont font = resized(QFontDatabase::systemFont(QFontDatabase::FixedFont), size);
    font.setWeight(isBold ? QFont::Bold : QFont::Normal);
    return font;
}

QFont italic(const QFont& font)
{
    QFont result = font;
    result.setItalic(true);
    return result;
}

QFont bold(const QFont& font)
{
    QFont result = font;
    result.setWeight(QFont::Bold);
    return result;
}

QFont italicSerifSystemFont(qreal size)
{
    // A family of its own: the serif hint alone is ignored while a family is named.
    QFont font = resized(QFont(QStringLiteral("serif")), size);
    font.setStyleHint(QFont::Serif);
    font.setItalic(true);
    return font;
}

std::array<QFont, 4> styleFonts(qreal size)
{
    return {system(size), boldSystem(size), monospaced(size, false), monospaced(size, true)};
}

} // namespace VisualFonts

namespace VisualFormats {

void setStyledFont(QTextCharFormat& format, const QFont& font)
{
    // Setting a font also writes its underline, overline and strike-out; those are the format's own (links, struck
    // text), and a rescale that wiped them would lose them from the display.
    const int lineProperties[] = {QTextFormat::TextUnderlineStyle, QTextFormat::FontOverline,
                                  QTextFormat::FontStrikeOut};
    QVariant lines[std::size(lineProperties)];
    for (size_t i = 0; i < std::size(lineProperties); ++i)
        lines[i] = format.property(lineProperties[i]);
    QFont shown = font;
    shown.setPixelSize(std::max(1, int(std::lround(VisualFonts::exactSize(font)))));
    format.setFont(shown, QTextCharFormat::FontPropertiesAll);
    format.setProperty(VisualDisplayAttributes::fontToken, font);
    for (size_t i = 0; i < std::size(lineProperties); ++i) {
        if (lines[i].isValid())
            format.setProperty(lineProperties[i], lines[i]);
    }
}

QFont styledFont(const QTextCharFormat& format)
{
    if (format.hasProperty(VisualDisplayAttributes::fontToken))
        return format.property(VisualDisplayAttributes::fontToken).value<QFont>();
    if (format.hasProperty(QTextFormat::FontFamilies) || format.hasProperty(QTextFormat::FontPixelSize) ||
        format.hasProperty(QTextFormat::FontPointSize))
        return format.font();
    return VisualFonts::system(VisualDisplayAttributes::baseFontSize);
}

namespace {

std::array<qreal VisualParagraphStyle::*, 9> paragraphMetricMembers()
{
    return {&VisualParagraphStyle::firstLineHeadIndent, &VisualParagraphStyle::headIndent,
            &VisualParagraphStyle::tailIndent,          &VisualParagraphStyle::lineSpacing,
            &VisualParagraphStyle::paragraphSpacing,    &VisualParagraphStyle::paragraphSpacingBefore,
            &VisualParagraphStyle::minimumLineHeight,   &VisualParagraphStyle::maximumLineHeight,
            &VisualParagraphStyle::defaultTabInterval};
}

} // namespace

std::optional<VisualParagraphStyle> paragraphStyle(const QTextCharFormat& format)
{
    if (!format.boolProperty(VisualDisplayAttributes::paragraphStyle))
        return std::nullopt;
    VisualParagraphStyle style;
    int key = VisualDisplayAttributes::paragraphMetrics;
    for (qreal VisualParagraphStyle::*metric : paragraphMetricMembers())
        style.*metric = format.doubleProperty(key++);
    const QString stops = format.stringProperty(VisualDisplayAttributes::paragraphTabStops);
    for (const QString& stop : stops.split(u';', Qt::SkipEmptyParts)) {
        const QStringList parts = stop.split(u':');
        if (parts.size() == 2)
            style.tabStops.append({parts[0].toDouble(), parts[1].toInt()});
    }
    return style;
}

void setParagraphStyle(QTextCharFormat& format, const VisualParagraphStyle& style)
{
    format.setProperty(VisualDisplayAttributes::paragraphStyle, true);
    int key = VisualDisplayAttributes::paragraphMetrics;
    for (qreal VisualParagraphStyle::*metric : paragraphMetricMembers())
        format.setProperty(key++, double(style.*metric));
    QStringList stops;
    for (const VisualParagraphStyle::TabStop& stop : style.tabStops)
        stops.append(QString::number(stop.location, 'g', 17) + u':' + QString::number(stop.alignment));
    if (stops.isEmpty())
        format.clearProperty(VisualDisplayAttributes::paragraphTabStops);
    else
        format.setProperty(VisualDisplayAttributes::paragraphTabStops, stops.join(u';'));
}

} // namespace VisualFormats

void scaleDisplayFonts(VisualAttributedString& text, qreal ratio)
{
    if (ratio == 1 || text.length() == 0)
        return;
    const auto scale = [ratio](const QTextCharFormat& current) {
        QTextCharFormat scaled = current;
        const bool hasFont = current.hasProperty(VisualDisplayAttributes::fontToken) ||
                             current.hasProperty(QTextFormat::FontPixelSize) ||
                             current.hasProperty(QTextFormat::FontPointSize);
        if (hasFont) {
            const QFont font = VisualFormats::styledFont(current);
            VisualFormats::setStyledFont(scaled,
                                         VisualFonts::resized(font, scaledLength(VisualFonts::exactSize(font), ratio)));
        }
        if (const std::optional<VisualParagraphStyle> style = VisualFormats::paragraphStyle(current))
            VisualFormats::setParagraphStyle(scaled, style->scaled(ratio));
        return scaled;
    };
    // A long display repeats a few formats over thousands of runs; each is scaled once. Formats compare by their
    // cached hash first, so looking through the few remembered ones costs little.
    constexpr std::size_t remembered = 32;
    std::vector<std::pair<QTextCharFormat, QTextCharFormat>> scaledFormats;
    std::size_t next = 0;
    text.transformFormats(ProjectionRange{0, text.length()}, [&](const QTextCharFormat& current) {
        for (const auto& [original, scaled] : scaledFormats) {
            if (original == current)
                return scaled;
        }
        QTextCharFormat scaled = scale(current);
        if (scaledFormats.size() < remembered)
            scaledFormats.emplace_back(current, scaled);
        else
            scaledFormats[next++ % remembered] = {current, scaled};
        return scaled;
    });
}

} // namespace lumaroo
