/*
 * Shows text that can be selected and copied but not edited, and reports a height that follows its
 * wrapped lines. setText applies font, colours and text together. When the document's size
 * changes, updateGeometry makes the layout ask again, and heightForWidth measures the text at the
 * width on offer.
 */
#include "ui/sheets/SelectableText.h"

#include <QAbstractTextDocumentLayout>

#include <cmath>

namespace lumaroo {

SelectableText::SelectableText(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Layouts consult heightForWidth for an item whose size policy says that its height depends on
    // its width.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The panel under it shows through; a wheel over it scrolls that panel.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    // A new text, or a new font, needs another height.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateGeometry(); });
}

void SelectableText::setText(const QString& text, const QFont& font, const QColor& color)
{
    setFont(font);
    document()->setDefaultFont(font);
    QPalette colors = palette();
    // The transparent base is set for each group, so the panel also shows through in an inactive
    // window or a disabled widget.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colors.setColor(group, QPalette::Text, color);
        colors.setColor(group, QPalette::Base, Qt::transparent);
    }
    setPalette(colors);
    setPlainText(text);
    updateGeometry();
}

QString SelectableText::text() const
{
    QString raw = document()->toRawText();
    // toRawText keeps characters such as no-break spaces, which toPlainText would replace, but it
    // ends paragraphs with U+2029.
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw;
}

int SelectableText::heightForWidth(int width) const
{
    // Lays the text out at that width once, on a copy, so that asking never disturbs what is shown.
    const int inner = qMax(1, width - 2 * frameWidth());
    QTextDocument* shown = document();
    // Text already laid out at this width gives its size directly, without the cost of a clone.
    if (qFuzzyCompare(shown->textWidth(), qreal(inner)))
        return int(std::ceil(shown->size().height())) + 2 * frameWidth();
    std::unique_ptr<QTextDocument> copy(shown->clone());
    copy->setTextWidth(inner);
    return int(std::ceil(copy->size().height())) + 2 * frameWidth();
}

QSize SelectableText::sizeHint() const
{
    // A widget that has no width yet is measured as if it were 240 pixels wide.
    const int width = this->width() > 0 ? this->width() : 240;
    return {width, heightForWidth(width)};
}

QSize SelectableText::minimumSizeHint() const
{
    return {0, QFontMetrics(font()).lineSpacing()};
}

} // namespace lumaroo
