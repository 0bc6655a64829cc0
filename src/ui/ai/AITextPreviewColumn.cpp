/*
 * Shows a titled, read-only text that can grow while it is streamed in. setText compares the new
 * text with m_text, the last one shown, and inserts just the added tail when canAppend allows it,
 * otherwise replacing the document. The rounded background is not the text view's own: the view is
 * transparent, and the column paints the wash on the panel beneath it through an event filter.
 */
#include "ui/ai/AITextPreviewColumn.h"

#include "ui/ai/AISheetColors.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

constexpr int titleSpacing = 6;
constexpr int textPadding = 8;
constexpr qreal cornerRadius = 6;
constexpr double washOpacity = 0.08;

} // namespace

AITextPreviewColumn::AITextPreviewColumn(QWidget* parent)
    : QWidget(parent), m_title(new QLabel(this)), m_panel(new QWidget(this)), m_view(new QPlainTextEdit(m_panel))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(titleSpacing);
    m_title->setTextFormat(Qt::PlainText);
    column->addWidget(m_title);
    column->addWidget(m_panel, 1);

    auto* around = new QVBoxLayout(m_panel);
    around->setContentsMargins(0, 0, 0, 0);
    m_view->setReadOnly(true);
    // Without this, each appended part would be recorded for undo.
    m_view->setUndoRedoEnabled(false);
    m_view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that is always there keeps the wrapping width constant when the text outgrows
    // the view.
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_view->document()->setDocumentMargin(textPadding);
    // The panel's rounded wash shows through.
    m_view->viewport()->setAutoFillBackground(false);
    m_view->setAutoFillBackground(false);
    around->addWidget(m_view);
    m_panel->installEventFilter(this);
}

void AITextPreviewColumn::setTitle(const QString& title)
{
    m_title->setText(title);
    m_view->setAccessibleName(title);
}

QString AITextPreviewColumn::title() const
{
    return m_title->text();
}

void AITextPreviewColumn::setText(const QString& text)
{
    if (text == m_text)
        return;
    if (canAppend(text)) {
        // A separate cursor inserts at the end without replacing what the reader has selected.
        // Growing from "Hel" to "Hello" inserts "lo".
        QTextCursor end(m_view->document());
        end.movePosition(QTextCursor::End);
        end.insertText(text.sliced(m_text.size()));
    } else {
        m_view->setPlainText(text);
    }
    // Kept as received instead of read back from the view, since the document turns CR LF into a
    // single line break and the next prefix comparison would fail.
    m_text = text;
}

bool AITextPreviewColumn::canAppend(const QString& text) const
{
    // The empty check also protects back() below, which needs a character. A shortened or
    // rewritten text fails the other two tests and is replaced whole.
    if (m_text.isEmpty() || text.size() <= m_text.size() || !text.startsWith(m_text))
        return false;
    // A CR LF or a surrogate pair cut between two parts would be laid out as two line ends or two broken
    // characters; the whole text is laid out again instead.
    const QChar last = m_text.back();
    return last != QLatin1Char('\r') && !last.isHighSurrogate();
}

void AITextPreviewColumn::setColors(const QColor& text, const QColor& secondary)
{
    QPalette title = m_title->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        title.setColor(group, QPalette::WindowText, secondary);
    m_title->setPalette(title);
    QPalette body = m_view->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        body.setColor(group, QPalette::Text, text);
        // An opaque base would cover the wash.
        body.setColor(group, QPalette::Base, Qt::transparent);
    }
    m_view->setPalette(body);
    m_wash = AISheetColors::withAlpha(secondary, washOpacity);
    m_panel->update();
}

void AITextPreviewColumn::setFonts(const QFont& title, const QFont& body)
{
    m_title->setFont(title);
    m_view->setFont(body);
    m_view->document()->setDefaultFont(body);
}

bool AITextPreviewColumn::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true ends the panel's own paint handling; the text view is a child and gets its
    // paint event separately, on top of the wash.
    if (watched == m_panel && event->type() == QEvent::Paint) {
        QPainter painter(m_panel);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(m_panel->rect()), cornerRadius, cornerRadius);
        painter.fillPath(path, m_wash);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lumaroo
