#pragma once

#include "editor/source/MarkdownTextView.h"

#include <QColor>
#include <QString>

#include <optional>

namespace lumaroo {

class MarkdownNSTextView;
class UserDefaults;

// The editor's colours for a theme. Text and caret are opaque; background and selection come from the theme.
struct EditorThemeColors {
    QColor text;
    QColor background;
    QColor selection;
    QColor caret;

    bool operator==(const EditorThemeColors&) const = default;
};

EditorThemeColors editorThemeColors(InterfaceTheme theme, const UserDefaults* defaults);

// Side and top/bottom insets of the text column for a visible area of W × H pixels.
struct EditorContainerGeometry {
    qreal sideInset = 0;
    qreal verticalInset = 0;
    qreal containerWidth = 0;

    bool operator==(const EditorContainerGeometry&) const = default;
};

EditorContainerGeometry editorContainerGeometry(qreal width, qreal height, qreal maxWidth, bool isFocusMode,
                                                bool isTypewriterMode);

// "choice|size|lineHeight|paragraphSpacing", numbers with two decimals.
QString editorTypographySignature(const MarkdownTextView::Fields& fields);
// The fixed line height in whole pixels, halves rounded away from zero.
qreal editorLineHeightPixels(qreal fontSize, qreal lineHeightMultiple);

// Palette, caret colour and selection of the theme; the text fades to 0.94 in focus mode. Does nothing when the
// colours are already in place.
void applyInterfaceTheme(MarkdownNSTextView& view, const MarkdownTextView::Fields& fields,
                         const UserDefaults* defaults);
// Font, line height and paragraph spacing; true when they were applied.
bool applyTypography(MarkdownNSTextView& view, bool force, const MarkdownTextView::Fields& fields);
// Stores the settings the geometry follows; true when one of them changed.
bool updateGeometrySettings(MarkdownNSTextView& view, bool isFocusMode, bool isTypewriterMode, qreal editorMaxWidth);
// Sets the insets for the visible area (its own size unless given).
void updateContainerGeometry(MarkdownNSTextView& view, std::optional<qreal> width, std::optional<qreal> height,
                             bool force);

} // namespace lumaroo
