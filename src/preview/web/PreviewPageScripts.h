#pragma once

#include <QString>

namespace lumaroo {

// A JavaScript string literal for any text: JSON-escaped, with "<", U+2028 and U+2029 escaped too, so
// that no text can close the surrounding script element or break a line of the script.
QString javaScriptStringLiteral(const QString& text);

// The script installed in every preview page (once per load): expandable images, and a click on the
// text posting the "sourceLine" message with the clicked element's source line and text position.
// The two labels are the image hints for showing the original size and for fitting the image.
QString previewPageScript(const QString& showOriginalLabel, const QString& fitLabel);

// Scrolls so that the last element starting at or before `line` sits 20 % below the top of the window,
// or to `progress` of the page when there is no such element.
QString previewScrollScript(int line, double progress);

// Returns {"text", "html"} of the page's selection, the HTML without the marks of expandable images;
// null without a selection.
QString previewSelectionCopyScript();

// Runs in the page's own world before its scripts: a query for the preferred colour scheme alone is
// answered by the scheme the page's root element declares ("light" or "dark"), so the page's diagram and
// code styles follow the application's theme as its style rules do.
QString previewColorSchemeScript();

} // namespace lumaroo
