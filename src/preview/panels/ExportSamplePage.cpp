/*
 * Paints a miniature page from the appearance values of one export template. metrics turns the
 * appearance into sizes, and both sizeHint and paintEvent work from them, so a block added to or
 * removed from the painting needs the same change in the height sum. setSample replaces the
 * template, texts and border colour, then asks for a new layout and a repaint.
 */
#include "preview/panels/ExportSamplePage.h"

#include "platform/localization/Localization.h"
#include "workspace/core/InterfaceTheme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace lumaroo {

namespace {

const QColor accentColor(0x2f, 0x6f, 0xed);

QFont systemFont(double pointSize, bool bold)
{
    QFont font;
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

} // namespace

// The title and section sizes depend only on the base: 16 gives a title of 16 * 2.08 * 0.5 =
// 16.64, the compact 15 gives 15.6. The margin adds half of what maxWidth leaves of the page to
// the side padding: a padding of 40 and a maxWidth of 714 would give (40 + 40) * 0.36 = 28.8,
// rounded to 29.
ExportSamplePage::Metrics ExportSamplePage::metrics(ExportTemplate exportTemplate)
{
    const ExportTemplateAppearance a = exportTemplateAppearance(exportTemplate);
    const double base = exportTemplate == ExportTemplate::compact ? 15 : 16;
    const double s = a.bodyFontSize * 0.75;
    Metrics m;
    m.titleSize = base * 2.08 * 0.5;
    m.bodySize = s;
    // Only the part of the line height above 1.2 becomes extra gap: at size 12, a line height of
    // 1.7 gives 12 * 0.5 = 6.
    m.lineGap = s * (a.lineHeight - 1.2);
    m.sectionSize = base * 1.55 * 0.55;
    m.quoteSize = s * 0.95;
    m.blockSpacing = s * a.blockSpacing * 0.8;
    m.paddingTop = a.paddingTop * 0.36;
    m.paddingBottom = a.paddingTop * 0.36 * 0.6;
    // std::round rounds halves away from zero. 794 points is the page width of PDF and printed pages.
    m.margin = int(std::round((a.paddingHorizontal + (794 - a.maxWidth) * 0.5) * 0.36));
    return m;
}

ExportSamplePage::ExportSamplePage(QWidget* parent) : QWidget(parent)
{
    // The page takes the width it is given, while its height is held to sizeHint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ExportSamplePage::setSample(ExportTemplate exportTemplate, const QString& title, const QString& bodyText,
                                 const QColor& borderColor)
{
    m_template = exportTemplate;
    m_title = title;
    m_bodyText = bodyText;
    m_borderColor = borderColor;
    setAccessibleName(title + QStringLiteral(". ") + bodyText);
    // The height depends on the template, so the parent layout has to ask sizeHint again; update
    // alone would only repaint at the old size.
    updateGeometry();
    update();
}

QSize ExportSamplePage::sizeHint() const
{
    const Metrics m = metrics(m_template);
    // Adds up the blocks in painting order with estimated line heights instead of measured fonts.
    // The three body lines are two of prose and the link. The 3 + 1.5 for the title rule is
    // counted for every template, drawn or not.
    const double height = m.paddingTop + m.titleSize * 1.4 + 3 + 1.5 + m.blockSpacing * 3 +
                          (m.bodySize * 1.3 + m.lineGap) * 3 + m.sectionSize * 1.4 + m.quoteSize * 1.4 + 8 +
                          m.paddingBottom;
    // The factor 4/3 turns points into pixels at 96 per inch, so 300 points ask for 400 pixels; a
    // fraction is rounded up.
    return {240, int(std::ceil(height * 4.0 / 3.0))};
}

void ExportSamplePage::paintEvent(QPaintEvent*)
{
    const ExportTemplateAppearance a = exportTemplateAppearance(m_template);
    const Metrics m = metrics(m_template);
    const QColor text = colorFromHex(a.textHex);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath page;
    // The half-pixel inset keeps the one-pixel border stroke inside the widget.
    page.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(page, Qt::white);
    painter.setClipPath(page);

    const double left = m.margin;
    // Keeps the text boxes valid in a very narrow widget: with a margin of 29 and a width of 50,
    // 50 - 58 is negative and 10 is used.
    const double width = std::max(10.0, double(this->width()) - 2 * m.margin);
    double y = m.paddingTop;
    // Draws at the running y and then moves y down by the room for maxLines lines, even if the
    // text fills fewer, so a short body does not pull up what follows. A single line is elided, a
    // longer text wraps.
    const auto drawLine = [&](const QString& line, const QFont& font, const QColor& color, int maxLines,
                              bool underline = false) {
        QFont used = font;
        used.setUnderline(underline);
        painter.setFont(used);
        painter.setPen(color);
        const QFontMetricsF fm(used);
        const double height = fm.lineSpacing() * maxLines + (maxLines - 1) * m.lineGap;
        const QRectF box(left, y, width, height);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         maxLines == 1 ? fm.elidedText(line, Qt::ElideRight, width) : line);
        y += height;
    };

    drawLine(m_title, systemFont(m.titleSize, true), text, 1);
    if (a.accentTitleRule) {
        y += 3;
        painter.fillRect(QRectF(left, y, width, 1.5), accentColor);
        y += 1.5;
    }
    y += m.blockSpacing;
    drawLine(m_bodyText, systemFont(m.bodySize, false), text, 2);
    y += m.lineGap;
    drawLine(localizedString(QStringLiteral("exportPreview.link")), systemFont(m.bodySize, false),
             a.linksUseAccent ? accentColor : text, 1, true);
    y += m.blockSpacing;
    drawLine(localizedString(QStringLiteral("exportPreview.section")), systemFont(m.sectionSize, true),
             a.accentSectionHeadings ? accentColor : text, 1);
    y += m.blockSpacing;

    const QFont quoteFont = systemFont(m.quoteSize, false);
    // One line of quote text with 4 pixels above and below it.
    const QRectF band(left, y, width, QFontMetricsF(quoteFont).lineSpacing() + 8);
    QPainterPath quote;
    quote.addRoundedRect(band, 4, 4);
    painter.fillPath(quote, QColor(120, 128, 140, int(std::round(0.08 * 255))));
    double textLeft = band.left() + 7;
    if (a.quoteBar) {
        painter.fillRect(QRectF(band.left(), band.top(), 2, band.height()), QColor(0x8a, 0x92, 0x9f));
        // Moves the text by the bar's width, so the gap of 7 stays the same with or without a bar.
        textLeft += 2;
    }
    painter.setFont(quoteFont);
    painter.setPen(colorFromHex(a.mutedHex));
    painter.drawText(QRectF(textLeft, band.top() + 4, band.right() - textLeft - 7, band.height() - 8),
                     Qt::AlignLeft | Qt::AlignVCenter, localizedString(QStringLiteral("exportPreview.quote")));

    // The clip path runs along the middle of the border stroke and would cut off its outer half,
    // so clipping ends first.
    painter.setClipping(false);
    painter.setPen(QPen(m_borderColor, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(page);
}

} // namespace lumaroo
