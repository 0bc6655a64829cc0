/*
 * Turns editor settings into what the text view shows: a theme becomes a palette, font settings
 * become a typography, and the visible area becomes insets around the text column. The colour and
 * font steps each build a signature string and skip their work when the view already holds the
 * same one. updateGeometrySettings only stores the width limit and modes on the view;
 * updateContainerGeometry reads them from there, so new values have to be stored before the insets
 * are computed.
 */
#include "editor/source/EditorTypography.h"

#include "editor/source/EditorFont.h"
#include "editor/source/MarkdownNSTextView.h"

#include "platform/defaults/UserDefaults.h"

#include <QPalette>
#include <QScrollBar>

#include <cmath>

namespace lumaroo {

namespace {

struct ThemeInks {
    const char* text;
    const char* caret;
};

ThemeInks themeInks(InterfaceTheme theme)
{
    switch (theme) {
    case InterfaceTheme::obsidianJade:
        return {"#F2F1EC", "#00A887"};
    case InterfaceTheme::arcticFrost:
        return {"#24272A", "#2F7FDB"};
    case InterfaceTheme::sapphireNight:
        return {"#F2F1EC", "#75D6F0"};
    case InterfaceTheme::warmQuartz:
        return {"#24272A", "#B96076"};
    case InterfaceTheme::crystal:
        return {"#24272A", "#36A3C9"};
    }
    // Reached only by a value outside the listed themes, which gets the same pair as arcticFrost.
    // The switch has no default, so a compiler can warn when a new theme is not handled.
    return {"#24272A", "#2F7FDB"};
}

QString describe(const QColor& color)
{
    // The alpha is kept in the string, so the focus fade alone changes the signature: #FFF2F1EC
    // becomes #F0F2F1EC.
    return color.name(QColor::HexArgb);
}

// A fixed-line-height font places its glyphs itself; the caret is the editor's, so the view's own is hidden.
void setRole(QPalette& palette, QPalette::ColorRole role, const QColor& color)
{
    palette.setColor(QPalette::Active, role, color);
    palette.setColor(QPalette::Inactive, role, color);
    palette.setColor(QPalette::Disabled, role, color);
}

} // namespace

EditorThemeColors editorThemeColors(InterfaceTheme theme, const UserDefaults* defaults)
{
    static const UserDefaults fallback;
    const ThemeInks inks = themeInks(theme);
    return EditorThemeColors{colorFromHex(QString::fromLatin1(inks.text)),
                             interfaceThemeEditorBackgroundColor(theme, defaults ? *defaults : fallback),
                             interfaceThemeSelectionColor(theme), colorFromHex(QString::fromLatin1(inks.caret))};
}

EditorContainerGeometry editorContainerGeometry(qreal width, qreal height, qreal maxWidth, bool isFocusMode,
                                                bool isTypewriterMode)
{
    const qreal base = isFocusMode ? 54 : 24;
    qreal side = base;
    // Both candidates are at least base, so the smaller one is too. With base 24 and a maximum of
    // 760, a width of 1200 gives min(288, 220) = 220 and a column of 760. At 2000 it gives
    // min(480, 620) = 480: the 24% cap wins and the column grows to 1040.
    if (maxWidth > 0)
        side = std::min(std::max(base, 0.24 * width), std::max(base, (width - maxWidth) / 2));
    const qreal vertical =
        isTypewriterMode ? std::clamp<qreal>(height * 0.34, 128, 220) : std::clamp<qreal>(height * 0.12, 56, 96);
    return EditorContainerGeometry{side, vertical, std::max<qreal>(0, width - 2 * side)};
}

QString editorTypographySignature(const MarkdownTextView::Fields& fields)
{
    // Two decimals set how fine a change counts: sizes 15.001 and 15.004 both read 15.00.
    return QStringList{editorFontChoiceRawValue(fields.editorFontChoice),
                       QString::asprintf("%.2f", double(fields.editorFontSize)),
                       QString::asprintf("%.2f", double(fields.editorLineHeight)),
                       QString::asprintf("%.2f", double(fields.editorParagraphSpacing))}
        .join(u'|');
}

qreal editorLineHeightPixels(qreal fontSize, qreal lineHeightMultiple)
{
    // Example: 15 × 1.5 = 22.5 becomes 23.
    return std::round(fontSize * lineHeightMultiple);
}

void applyInterfaceTheme(MarkdownNSTextView& view, const MarkdownTextView::Fields& fields, const UserDefaults* defaults)
{
    EditorThemeColors colors = editorThemeColors(fields.interfaceTheme, defaults);
    // Focus mode fades the text, not the background or the caret.
    colors.text.setAlphaF(fields.isFocusMode ? 0.94f : 1.0f);
    // The resolved colours are part of the signature, not just the theme, so a background that
    // changes under the same theme is still applied.
    const QString signature =
        QStringList{interfaceThemeRawValue(fields.interfaceTheme), describe(colors.text), describe(colors.background),
                    describe(colors.selection), describe(colors.caret)}
            .join(u'|');
    if (view.interfaceThemeSignature == signature)
        return;
    QPalette palette = view.palette();
    setRole(palette, QPalette::Text, colors.text);
    setRole(palette, QPalette::Base, colors.background);
    setRole(palette, QPalette::Window, colors.background);
    setRole(palette, QPalette::Highlight, colors.selection);
    setRole(palette, QPalette::HighlightedText, colors.text);
    view.setPalette(palette);
    view.viewport()->setPalette(palette);
    // The view paints the background under the side insets and the text alike. An opaque one is painted by the
    // text area too (so that scrolling can move pixels); a translucent one only once, or it would be doubled
    // behind the text.
    view.viewport()->setAutoFillBackground(colors.background.alphaF() >= 0.999);
    view.caretColor = colors.caret;
    view.setCaretWidth(0);
    // Stored last, once everything is in place. Code that changes these colours by another route
    // has to change this string too, or the next call returns early.
    view.interfaceThemeSignature = signature;
}

bool applyTypography(MarkdownNSTextView& view, bool force, const MarkdownTextView::Fields& fields)
{
    const QString signature = editorTypographySignature(fields);
    if (!force && view.typographySignature == signature)
        return false;
    // Starts from the current typography because the insets live in the same struct and have to
    // survive a font change.
    MarkdownPlatformTextView::Typography typography = view.typography();
    typography.font = makeFont(fields.editorFontChoice, fields.editorFontSize);
    typography.lineHeight = editorLineHeightPixels(fields.editorFontSize, fields.editorLineHeight);
    typography.paragraphSpacing = fields.editorParagraphSpacing;
    view.setTypography(typography);
    updateContainerGeometry(view, std::nullopt, std::nullopt, false);
    view.typographySignature = signature;
    return true;
}

bool updateGeometrySettings(MarkdownNSTextView& view, bool isFocusMode, bool isTypewriterMode, qreal editorMaxWidth)
{
    // Compared before the fields are overwritten. A width that moves by half a pixel or less is
    // stored but not reported. The insets are not touched here, so the caller has to refresh them.
    const bool changed = std::abs(view.editorMaxWidth - editorMaxWidth) > 0.5 || view.isFocusMode != isFocusMode ||
                         view.isTypewriterMode != isTypewriterMode;
    view.editorMaxWidth = editorMaxWidth;
    view.isFocusMode = isFocusMode;
    view.isTypewriterMode = isTypewriterMode;
    return changed;
}

void updateContainerGeometry(MarkdownNSTextView& view, std::optional<qreal> width, std::optional<qreal> height,
                             bool force)
{
    if (view.isUpdatingContainerGeometry)
        return;
    view.isUpdatingContainerGeometry = true;
    // A given size of zero or less counts as not given, and the visible area is measured instead.
    qreal w = width && *width > 0 ? *width : std::max(0, view.visibleAreaSize().width());
    qreal h = height && *height > 0 ? *height : std::max(0, view.visibleAreaSize().height());
    // New insets can show or hide the scroll bar, which resizes the visible area while this runs (its own
    // notification is then refused as re-entrant): one more pass follows the area's final size.
    for (int pass = 0; pass < 2; ++pass) {
        const EditorContainerGeometry geometry =
            editorContainerGeometry(w, h, view.editorMaxWidth, view.isFocusMode, view.isTypewriterMode);
        const QMarginsF current = view.typography().insets;
        const bool sideChanged = std::abs(current.left() - geometry.sideInset) > 0.5;
        const bool verticalChanged = std::abs(current.top() - geometry.verticalInset) > 0.5;
        if (!sideChanged && !verticalChanged && !force)
            break;
        view.setTextInsets(
            QMarginsF(geometry.sideInset, geometry.verticalInset, geometry.sideInset, geometry.verticalInset));
        // Example: 1000 wide with a maximum of 700 gives sides of 150; if a 15-pixel scroll bar
        // then appears, the second pass works with 985 and sets 142.5.
        const QSize area = view.visibleAreaSize();
        if (std::abs(area.width() - w) <= 0.5 && std::abs(area.height() - h) <= 0.5)
            break;
        w = area.width();
        h = area.height();
        force = false;
    }
    // Both breaks lead here. A return inside the loop would leave the flag set and block every
    // later update.
    view.isUpdatingContainerGeometry = false;
}

} // namespace lumaroo
