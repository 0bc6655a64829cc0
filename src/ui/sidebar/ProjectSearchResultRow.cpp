/*
 * Shows one search hit as a button: a title line and a wrapped snippet on a rounded tile.
 * setResult stores the hit and puts the title into the button's text, which paintEvent reads back.
 * Measuring and painting both go through snippetLines with the same font and padding, so the
 * height a layout reserves matches the lines drawn.
 */
#include "ui/sidebar/ProjectSearchResultRow.h"

#include "ui/sidebar/SidebarFonts.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>

namespace lumaroo {

namespace {

constexpr int verticalPadding = 5;
constexpr int horizontalPadding = 7;
constexpr int lineSpacing = 3;
constexpr int maximumSnippetLines = 2;
constexpr double cornerRadius = 6;
constexpr double tileOpacity = 0.36;

} // namespace

ProjectSearchResultRow::ProjectSearchResultRow(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The height depends on the width, since a narrower row may wrap the snippet onto a second
    // line.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ProjectSearchResultRow::setResult(const ProjectSearchResult& result, const QString& helpText)
{
    // The help text is compared too, because it can change with the language while the hit stays
    // the same.
    if (m_result == result && toolTip() == helpText)
        return;
    m_result = result;
    // Qt gives a button's text to screen readers as its name, so the title serves there too and
    // the snippet follows as the description.
    setText(locationText(result));
    setAccessibleDescription(result.snippet);
    setToolTip(helpText);
    // The new snippet may take another number of lines, so the layout has to ask for the height
    // again.
    updateGeometry();
    update();
}

void ProjectSearchResultRow::setSidebarPalette(const SidebarPalette& palette)
{
    if (m_palette == palette)
        return;
    m_palette = palette;
    update();
}

QString ProjectSearchResultRow::locationText(const ProjectSearchResult& result)
{
    return result.url.fileName() + u':' + QString::number(result.lineNumber);
}

QString ProjectSearchResultRow::fileTitle(const QUrl& url)
{
    const QString name = url.fileName();
    // "notes.v2.md" gives "notes.v2", while "README", where no dot is found, stays whole.
    const qsizetype dot = name.lastIndexOf(u'.');
    // A name that is only an extension (".md") keeps it, or nothing would be left to name.
    return dot > 0 ? name.left(dot) : name;
}

QStringList ProjectSearchResultRow::snippetLines(const QString& snippet, const QFont& font, int width)
{
    // A row narrower than its padding asks for a negative width: heightForWidth(10) passes 10 - 14
    // = -4, which becomes 1 here.
    width = std::max(width, 1);
    QTextLayout layout(snippet, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set first: it decides how much text the line takes, and so where the
        // next one starts.
        line.setLineWidth(width);
        if (lines.size() == maximumSnippetLines - 1) {
            // The last line takes all that is left and shows that it goes on.
            const QString rest = snippet.mid(line.textStart());
            lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // Drops the space left at the break and, on the first line, the indentation of the matched
        // text.
        lines.append(snippet.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // At least one entry comes back, so the height includes one snippet line even when there is no
    // text.
    if (lines.isEmpty())
        lines.append(QString());
    return lines;
}

QFont ProjectSearchResultRow::titleFont() const
{
    return sidebarFonts::caption(font(), true);
}

QFont ProjectSearchResultRow::snippetFont() const
{
    return sidebarFonts::caption(font());
}

int ProjectSearchResultRow::heightForWidth(int width) const
{
    // A width of 200 leaves 200 - 2 * 7 = 186 for text, the same width as the content rectangle in
    // paintEvent.
    const int textWidth = width - 2 * horizontalPadding;
    const qsizetype lines = snippetLines(m_result.snippet, snippetFont(), textWidth).size();
    return 2 * verticalPadding + QFontMetrics(titleFont()).height() + lineSpacing +
           int(lines) * QFontMetrics(snippetFont()).lineSpacing();
}

QSize ProjectSearchResultRow::sizeHint() const
{
    // A modest width: a long snippet wraps instead of widening the sidebar.
    constexpr int preferredWidth = 200;
    // Once the row has a width, the height is the one for that width, though the preferred width
    // stays 200.
    return {preferredWidth, heightForWidth(width() > 0 ? width() : preferredWidth)};
}

QSize ProjectSearchResultRow::minimumSizeHint() const
{
    // 4 * 7 = 28 pixels, of which 14 remain for text.
    return {4 * horizontalPadding, heightForWidth(4 * horizontalPadding)};
}

void ProjectSearchResultRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    QColor fill = m_palette.tile;
    // Scales the palette's own alpha instead of replacing it: an opaque tile colour is drawn at
    // 0.36, a half transparent one at 0.18.
    fill.setAlphaF(fill.alphaF() * float(tileOpacity));
    painter.fillPath(tile, fill);
    painter.setClipPath(tile);

    const QRect content = rect().adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    const QFontMetrics titleMetrics(titleFont());
    painter.setFont(titleFont());
    painter.setPen(m_palette.primary);
    painter.drawText(QRect(content.left(), content.top(), content.width(), titleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(text(), Qt::ElideRight, content.width()));

    const QFontMetrics snippetMetrics(snippetFont());
    painter.setFont(snippetFont());
    painter.setPen(m_palette.secondary);
    int top = content.top() + titleMetrics.height() + lineSpacing;
    for (const QString& line : snippetLines(m_result.snippet, snippetFont(), content.width())) {
        painter.drawText(QRect(content.left(), top, content.width(), snippetMetrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        top += snippetMetrics.lineSpacing();
    }
}

} // namespace lumaroo
