#include "editor/visual/ProjectionAttributedString.h"

#include "document/editing/MarkdownEditorContentBoundaryError.h"

#include <QFontMetricsF>
#include <QHash>
#include <QTextCharFormat>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

namespace lumaroo {

namespace {

using Run = MarkdownVisualProjection::Run;
using RunStyle = MarkdownVisualProjection::RunStyle;

constexpr qreal bodySize = VisualDisplayAttributes::baseFontSize;
constexpr qreal sourceSize = 14;
constexpr qreal lineSpacing = 4;
constexpr qreal paragraphSpacing = 8;
constexpr qreal listParagraphSpacing = 3;
constexpr qreal listIndentStep = 12;
constexpr qreal quoteIndentStep = 18;
constexpr qreal minimumMarkerIndent = 24;

// The 16-point system font and no colour: text follows the view's palette unless a run says otherwise.
QTextCharFormat baseFormat()
{
    QTextCharFormat format;
    VisualFormats::setStyledFont(format, VisualFonts::system(bodySize));
    return format;
}

qreal headingSize(int level)
{
    // A level below 1 would give a heading larger than the first level's.
    return std::max(30.0 - 2.0 * std::max(level, 1), 18.0);
}

bool isBoldStyle(RunStyle style)
{
    return style == RunStyle::strong || style == RunStyle::heading || style == RunStyle::strongHeading;
}

QFont runFont(const Run& run)
{
    QFont font;
    switch (run.style) {
    case RunStyle::heading:
    case RunStyle::strongHeading:
        font = VisualFonts::boldSystem(headingSize(run.headingLevel));
        break;
    case RunStyle::strong:
        font = VisualFonts::boldSystem(bodySize);
        break;
    case RunStyle::source:
        font = VisualFonts::monospaced(sourceSize);
        break;
    case RunStyle::body:
    case RunStyle::listMarker:
    case RunStyle::separator:
        font = VisualFonts::system(bodySize);
        break;
    }
    if (run.isInlineCode)
        font = VisualFonts::monospaced(VisualFonts::exactSize(font), isBoldStyle(run.style));
    if (run.isItalic)
        font = VisualFonts::italic(font);
    return font;
}

// Measures list markers in the font they are shown in, each distinct marker once per styling call: a list repeats
// the same few markers on every item.
class MarkerWidths final {
public:
    qreal width(const QString& marker)
    {
        if (const auto found = m_widths.constFind(marker); found != m_widths.cend())
            return *found;
        if (!m_metrics) {
            QFont shown = VisualFonts::system(bodySize);
            shown.setPixelSize(int(bodySize));
            m_metrics.emplace(shown);
        }
        const qreal width = m_metrics->horizontalAdvance(marker);
        m_widths.insert(marker, width);
        return width;
    }

private:
    std::optional<QFontMetricsF> m_metrics;
    QHash<QString, qreal> m_widths;
};

VisualParagraphStyle runParagraphStyle(const Run& run, MarkerWidths& markerWidths)
{
    VisualParagraphStyle style;
    style.lineSpacing = lineSpacing;
    style.paragraphSpacing = paragraphSpacing;
    if (!run.listDepth)
        return style;
    const QString marker = run.listMarkerText.value_or(QStringLiteral("\u2022 "));
    style.firstLineHeadIndent = run.listIndentation * listIndentStep + run.quoteDepth.value_or(0) * quoteIndentStep;
    style.headIndent = style.firstLineHeadIndent + std::max(minimumMarkerIndent, std::ceil(markerWidths.width(marker)));
    style.paragraphSpacing = listParagraphSpacing;
    return style;
}

QTextCharFormat runFormat(const Run& run, const VisualDisplayPalette& palette, MarkerWidths& markerWidths)
{
    QTextCharFormat format;
    // The font first: setting a font writes its underline and strike-out too, which the run's own would lose.
    VisualFormats::setStyledFont(format, runFont(run));
    if (run.isInlineCode || run.style == RunStyle::source)
        format.setBackground(palette.quaternaryLabel);
    if (run.isStrikethrough)
        format.setFontStrikeOut(true);
    if (run.linkDestination) {
        format.setForeground(palette.link);
        format.setFontUnderline(true);
        format.setToolTip(*run.linkDestination);
    }
    VisualFormats::setParagraphStyle(format, runParagraphStyle(run, markerWidths));
    return format;
}

// The formats of one styling call by what decides them: a display has many runs but few kinds, so each kind is built
// once and its format shared by every run of that kind.
class RunFormats final {
public:
    explicit RunFormats(const VisualDisplayPalette& palette) : m_palette(palette), m_base(baseFormat()) {}

    const QTextCharFormat& base() const { return m_base; }

    // The run's own properties (first) and the base attributes with them on top (second).
    const std::pair<QTextCharFormat, QTextCharFormat>& formats(const Run& run)
    {
        const auto [found, added] = m_formats.try_emplace(key(run));
        if (added) {
            found->second.first = runFormat(run, m_palette, m_markerWidths);
            found->second.second = m_base;
            found->second.second.merge(found->second.first);
        }
        return found->second;
    }

private:
    using Key = std::tuple<RunStyle, int, bool, bool, bool, std::optional<QString>, bool, std::optional<QString>, int,
                           std::optional<int>>;

    // Only what the styling reads, so that runs that differ elsewhere (their ranges, a list's depth) share a format.
    static Key key(const Run& run)
    {
        const bool heading = run.style == RunStyle::heading || run.style == RunStyle::strongHeading;
        const bool list = run.listDepth.has_value();
        return Key{run.style,
                   heading ? std::max(run.headingLevel, 1) : 0,
                   run.isInlineCode,
                   run.isItalic,
                   run.isStrikethrough,
                   run.linkDestination,
                   list,
                   list ? run.listMarkerText : std::nullopt,
                   list ? run.listIndentation : 0,
                   list ? run.quoteDepth : std::nullopt};
    }

    const VisualDisplayPalette& m_palette;
    QTextCharFormat m_base;
    MarkerWidths m_markerWidths;
    std::map<Key, std::pair<QTextCharFormat, QTextCharFormat>> m_formats;
};

} // namespace

void applyRunAttributes(VisualAttributedString& text, ProjectionRange range,
                        const QList<MarkdownVisualProjection::Run>& runs, qsizetype displayOffset,
                        const VisualDisplayPalette& palette)
{
    if (range.length < 1)
        return;
    RunFormats formats(palette);
    text.setFormat(range, formats.base());
    const ProjectionRange displayRange = range.shifted(displayOffset);
    // Past this display position the text still holds the base attributes only, so a run there can take its
    // finished format at once; a run reaching back over an earlier one adds its properties to what is there.
    qsizetype styledEnd = displayRange.location;
    for (const Run& run : runs) {
        const qsizetype start = std::max(run.displayRange.location, displayRange.location);
        const qsizetype end = std::min(run.displayRange.end(), displayRange.end());
        if (end <= start)
            continue;
        const ProjectionRange target{start - displayOffset, end - start};
        const auto& [own, onBase] = formats.formats(run);
        if (start >= styledEnd)
            text.setFormat(target, onBase);
        else
            text.mergeFormat(target, own);
        styledEnd = std::max(styledEnd, end);
    }
}

VisualAttributedString projectionAttributedString(const MarkdownVisualProjection& projection,
                                                  const VisualDisplayPalette& palette)
{
    const ProjectionRange whole{0, projection.displayUTF16Count};
    VisualAttributedString text(projection.displayText.flat(), baseFormat());
    applyRunAttributes(text, whole, projection.runsIntersecting(whole), 0, palette);
    return text;
}

VisualAttributedString projectionAttributedSubstring(const MarkdownVisualProjection& projection,
                                                     ProjectionRange displayRange, const VisualDisplayPalette& palette)
{
    // Written so that a huge length cannot overflow the end.
    if (displayRange.location < 0 || displayRange.length < 0 || displayRange.location > projection.displayUTF16Count ||
        displayRange.length > projection.displayUTF16Count - displayRange.location)
        throw MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::invalidSelection);
    VisualAttributedString text(projection.displayText.sliced(displayRange.location, displayRange.length),
                                baseFormat());
    applyRunAttributes(text, ProjectionRange{0, displayRange.length}, projection.runsIntersecting(displayRange),
                       displayRange.location, palette);
    return text;
}

} // namespace lumaroo
