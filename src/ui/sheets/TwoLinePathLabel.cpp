#include "ui/sheets/TwoLinePathLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>

namespace lumaroo {

namespace {

// How many characters of the text, from its start, fit in the width.
qsizetype fittingPrefix(const QString& text, const QFontMetrics& metrics, int width)
{
    qsizetype count = 0;
    while (count < text.size() && metrics.horizontalAdvance(text.left(count + 1)) <= width)
        ++count;
    return count;
}

} // namespace

TwoLinePathLabel::TwoLinePathLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void TwoLinePathLabel::setPath(const QString& path)
{
    m_path = path;
    setToolTip(path);
    layoutPath();
    updateGeometry();
}

QSize TwoLinePathLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int lines = text().contains(QLatin1Char('\n')) ? 2 : 1;
    return {metrics.horizontalAdvance(m_path) + 2, metrics.lineSpacing() * lines};
}

QSize TwoLinePathLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.averageCharWidth() * 12, metrics.lineSpacing()};
}

void TwoLinePathLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        layoutPath();
}

void TwoLinePathLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        layoutPath();
}

void TwoLinePathLabel::layoutPath()
{
    const QFontMetrics metrics(font());
    const int width = qMax(1, contentsRect().width() - 2);
    QString shown = m_path;
    if (metrics.horizontalAdvance(m_path) > width) {
        // Cut in the middle of the whole path to what two lines hold (less a little, since a line breaks
        // between characters), then break where the first line is full.
        QString candidate = m_path;
        if (metrics.horizontalAdvance(m_path) > 2 * width)
            candidate = metrics.elidedText(m_path, Qt::ElideMiddle, 2 * width - 2 * metrics.averageCharWidth());
        const qsizetype first = qMax<qsizetype>(1, fittingPrefix(candidate, metrics, width));
        QString second = candidate.mid(first);
        if (metrics.horizontalAdvance(second) > width)
            second = metrics.elidedText(second, Qt::ElideMiddle, width);
        shown = candidate.left(first) + QLatin1Char('\n') + second;
    }
    if (shown != text()) {
        setText(shown);
        updateGeometry();
    }
}

} // namespace lumaroo
