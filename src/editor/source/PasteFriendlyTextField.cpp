#include "editor/source/PasteFriendlyTextField.h"

#include "editor/source/MarkdownPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QTimer>

namespace lumaroo {

PasteFriendlyTextField::PasteFriendlyTextField(QWidget* parent) : QLineEdit(parent)
{
    // Gives way first when the bar is short of room.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text == m_boundText)
            return;
        m_boundText = text;
        if (onTextChange)
            onTextChange(text);
    });
}

void PasteFriendlyTextField::updateFields(const Fields& fields)
{
    setPlaceholderText(fields.placeholder);
    setEnabled(fields.isEnabled);
    m_boundText = fields.text;
    if (text() != fields.text)
        setText(fields.text);
    if (!fields.focusRequestID || fields.focusRequestID == m_lastFocusRequestID)
        return;
    m_lastFocusRequestID = fields.focusRequestID;
    const bool selectText = fields.selectTextOnFocus;
    // At once when the field shows: a key typed right after the request belongs to it, not to the editor that
    // held the focus until now.
    if (isVisible()) {
        takeFocus(selectText);
        return;
    }
    // A field made or shown in this very update is in its window on the next turn.
    QTimer::singleShot(0, this, [this, selectText] { takeFocus(selectText); });
}

void PasteFriendlyTextField::takeFocus(bool selectText)
{
    if (!isVisible() || !isEnabled())
        return;
    setFocus(Qt::OtherFocusReason);
    if (selectText)
        selectAll();
}

bool PasteFriendlyTextField::isOwnShortcut(const QKeyEvent* event) const
{
    if (event->modifiers() != Qt::ControlModifier || !hasFocus())
        return false;
    const int key = event->key();
    return key == Qt::Key_X || key == Qt::Key_C || key == Qt::Key_V || key == Qt::Key_A;
}

bool PasteFriendlyTextField::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride && isOwnShortcut(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void PasteFriendlyTextField::keyPressEvent(QKeyEvent* event)
{
    if (!isOwnShortcut(event)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_X:
        cut();
        break;
    case Qt::Key_C:
        copy();
        break;
    case Qt::Key_A:
        selectAll();
        break;
    case Qt::Key_V:
        // Nothing to paste: the key goes on to whoever else wants it.
        if (!pastePlainText()) {
            event->ignore();
            return;
        }
        break;
    }
    event->accept();
}

bool PasteFriendlyTextField::pastePlainText()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    const std::optional<QString> text = data ? readPlainTextFromPasteboard(*data) : std::nullopt;
    if (!text)
        return false;
    if (!isReadOnly())
        insert(*text);
    return true;
}

} // namespace lumaroo
