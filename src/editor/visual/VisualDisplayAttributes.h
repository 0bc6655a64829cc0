#pragma once

#include "markdown/projection/MarkdownVisualProjection.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QMetaType>
#include <QPalette>
#include <QTextFormat>

#include <array>
#include <optional>

class QTextCharFormat;

namespace lumaroo {

class VisualAttributedString;

// What the visual editor's styling writes into a character format beside Qt's own properties, and the fonts,
// colours and paragraph metrics it is made of. Sizes are given at the base size of 16 and scaled to the writer's
// font size afterwards; a length of 1 is one pixel.
namespace VisualDisplayAttributes {

// The keys of the display's own properties.
enum Property : int {
    // The font the styling chose, whose size is the exact (unrounded) styled size in its point size: the format's
    // font has a whole pixel size, so scaling works from the token and never drifts.
    fontToken = QTextFormat::UserProperty + 1,
    decoration = QTextFormat::UserProperty + 2,    // bool: inline decoration the typing format drops
    thematicBreak = QTextFormat::UserProperty + 3, // bool: the view draws a rule across this line
    quoteDepth = QTextFormat::UserProperty + 4,    // int: the view draws that many quote bars
    // The paragraph style of the line the character starts (see VisualFormats::paragraphStyle): a flag here, its
    // metrics as numbers from `paragraphMetrics` on and its tab stops as text. Qt tells formats apart by a hash that
    // sees numbers and text but not types of its own, so a style held as one value would make every styled format
    // look alike to it, and each insertion would compare the new format with all of them.
    paragraphStyle = QTextFormat::UserProperty + 5,
    paragraphMetrics = QTextFormat::UserProperty + 20, // nine numbers, in VisualParagraphStyle's order
    paragraphTabStops = QTextFormat::UserProperty + 29,
    imageRecord = QTextFormat::UserProperty + 6, // MarkdownVisualProjection::Image of an image character
    tableRecord = QTextFormat::UserProperty + 7, // MarkdownVisualProjection::Table of a table character
    // The record's Markdown as text, beside the record: Qt's format hash sees text but not the records, and without
    // it every image's format would look alike to it, making each insertion compare with all of them.
    objectSource = QTextFormat::UserProperty + 8,
};

// The object types of the one U+FFFC character that stands for an image or a table.
enum ObjectType : int {
    imageObject = QTextFormat::UserObject + 1,
    tableObject = QTextFormat::UserObject + 2,
};

constexpr qreal baseFontSize = 16;
constexpr qreal minimumFontSize = 12;
constexpr qreal maximumFontSize = 26;
// The writer's font size held to 12...26, 16 when it is not a number.
qreal clampedFontSize(qreal size);

} // namespace VisualDisplayAttributes

// A paragraph's metrics as the styling sets them; the install turns it into the block format of the block whose
// first character carries it (head indent = left margin, first line = text indent relative to it, tail indent =
// right margin, line spacing = extra line distance, spacing after/before = bottom/top margin).
struct VisualParagraphStyle {
    struct TabStop {
        qreal location = 0;
        int alignment = 0; // QTextOption::TabType
        bool operator==(const TabStop&) const = default;
    };
    qreal firstLineHeadIndent = 0;
    qreal headIndent = 0;
    qreal tailIndent = 0;
    qreal lineSpacing = 0;
    qreal paragraphSpacing = 0;
    qreal paragraphSpacingBefore = 0;
    qreal minimumLineHeight = 0;
    qreal maximumLineHeight = 0;
    qreal defaultTabInterval = 0;
    QList<TabStop> tabStops;
    bool operator==(const VisualParagraphStyle&) const = default;

    VisualParagraphStyle scaled(qreal ratio) const;
};

// The semantic colours of the display, read from the palette of the view they are shown in. The label colour is
// the palette's text colour and is never written as a property, so that text follows the theme by itself.
struct VisualDisplayPalette {
    QColor tertiaryLabel;   // markers, escapes, rule and contents lines
    QColor quaternaryLabel; // code backgrounds
    QColor link;
    QColor accent;    // footnote references and alert markers
    QColor separator; // quote bars and rules
    bool operator==(const VisualDisplayPalette&) const = default;

    static VisualDisplayPalette fromPalette(const QPalette& palette);
};

// The fonts of the display, from the system's fonts, at an exact size (see `fontToken`).
namespace VisualFonts {
QFont system(qreal size);
QFont boldSystem(qreal size);
QFont monospaced(qreal size, bool bold = false);
QFont italic(const QFont& font);
QFont bold(const QFont& font);
// The serif italic used for math; the system font made italic when no serif face is found.
QFont italicSerifSystemFont(qreal size);
// The exact size a font was made for (its token's size).
qreal exactSize(const QFont& font);
QFont resized(const QFont& font, qreal size);
// The four fonts whose change means the display was styled for another size.
std::array<QFont, 4> styleFonts(qreal size);
} // namespace VisualFonts

// Character-format helpers shared by every styling step.
namespace VisualFormats {
// Sets the format's font (whole pixels) and its token (exact size) to `font`.
void setStyledFont(QTextCharFormat& format, const QFont& font);
// The font a format was styled with: its token, else its font, else the 16-point system font.
QFont styledFont(const QTextCharFormat& format);
std::optional<VisualParagraphStyle> paragraphStyle(const QTextCharFormat& format);
void setParagraphStyle(QTextCharFormat& format, const VisualParagraphStyle& style);
} // namespace VisualFormats

// Rescales every font, token and paragraph metric of `text` by `ratio`, from the tokens where they exist; a ratio of
// exactly 1 changes nothing.
void scaleDisplayFonts(VisualAttributedString& text, qreal ratio);

} // namespace lumaroo

Q_DECLARE_METATYPE(lumaroo::MarkdownVisualProjection::Image)
Q_DECLARE_METATYPE(lumaroo::MarkdownVisualProjection::Table)
