#include "ui/sheets/SheetTextStyle.h"

#include "editor/source/EditorFont.h"

#include <QFontInfo>

#include <algorithm>

namespace lumaroo {

namespace {

double scale(SheetTextStyle style)
{
    switch (style) {
    case SheetTextStyle::title2:
        return 1.5;
    case SheetTextStyle::title3:
        return 1.3;
    case SheetTextStyle::headline:
    case SheetTextStyle::body:
        return 1.0;
    case SheetTextStyle::callout:
        return 0.95;
    case SheetTextStyle::caption:
        return 0.85;
    case SheetTextStyle::caption2:
        return 0.8;
    }
    return 1.0;
}

} // namespace

QFont sheetFont(SheetTextStyle style, const QFont& body, QFont::Weight weight, bool monospaced)
{
    // Desktops without settings of their own give a small body font; the captions below it must stay
    // readable.
    const double bodySize = std::max(body.pointSizeF() > 0 ? body.pointSizeF() : 10.0, 10.0);
    QFont font = body;
    font.setPointSizeF(bodySize * scale(style));
    // The editor's monospaced choice: a family that really is fixed pitch, even where the desktop's fixed
    // font is not reported so.
    if (monospaced)
        font = makeFont(EditorFontChoice::monospaced, QFontInfo(font).pixelSize());
    font.setWeight(style == SheetTextStyle::headline && weight == QFont::Normal ? QFont::DemiBold : weight);
    return font;
}

} // namespace lumaroo
