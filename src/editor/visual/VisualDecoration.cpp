#include "editor/visual/VisualDecoration.h"

#include "editor/visual/VisualDisplayAttributes.h"

#include <QBrush>
#include <QTextCharFormat>

#include <functional>

namespace lumaroo {

namespace {

// Rewrites every run of the range from its own styled font, so that a range holding several fonts (a bold word in
// a heading line) keeps each run's size and face under the decoration.
void decorate(VisualAttributedString& text, ProjectionRange range, const std::function<QFont(const QFont&)>& derive,
              const std::function<void(QTextCharFormat&)>& extra = {})
{
    text.transformFormats(range, [&](const QTextCharFormat& current) {
        QTextCharFormat decorated = current;
        VisualFormats::setStyledFont(decorated, derive(VisualFormats::styledFont(current)));
        decorated.setProperty(VisualDisplayAttributes::decoration, true);
        if (extra)
            extra(decorated);
        return decorated;
    });
}

} // namespace

void decorateBold(VisualAttributedString& text, ProjectionRange range)
{
    decorate(text, range, [](const QFont& font) { return VisualFonts::bold(font); });
}

void decorateItalic(VisualAttributedString& text, ProjectionRange range)
{
    decorate(text, range, [](const QFont& font) { return VisualFonts::italic(font); });
}

void decorateInlineCode(VisualAttributedString& text, ProjectionRange range, const QColor& background)
{
    decorate(
        text, range, [](const QFont& font) { return VisualFonts::monospaced(VisualFonts::exactSize(font)); },
        [&](QTextCharFormat& format) { format.setBackground(QBrush(background)); });
}

void decorateSerifItalic(VisualAttributedString& text, ProjectionRange range)
{
    decorate(text, range,
             [](const QFont& font) { return VisualFonts::italicSerifSystemFont(VisualFonts::exactSize(font)); });
}

void decorateColoredBold(VisualAttributedString& text, ProjectionRange range, const QColor& foreground)
{
    decorate(
        text, range, [](const QFont& font) { return VisualFonts::bold(font); },
        [&](QTextCharFormat& format) { format.setForeground(QBrush(foreground)); });
}

// The decorations already work run by run, so a span is styled by one call over its whole range.
void applyStrongSpan(VisualAttributedString& text, ProjectionRange range)
{
    decorateBold(text, range);
}

void applyItalicSpan(VisualAttributedString& text, ProjectionRange range)
{
    decorateItalic(text, range);
}

void applyCodeSpan(VisualAttributedString& text, ProjectionRange range, const QColor& background)
{
    decorateInlineCode(text, range, background);
}

void applyMathSpan(VisualAttributedString& text, ProjectionRange range)
{
    decorateSerifItalic(text, range);
}

void applyAlertMarkerSpan(VisualAttributedString& text, ProjectionRange range, const QColor& accent)
{
    decorateColoredBold(text, range, accent);
}

} // namespace lumaroo
