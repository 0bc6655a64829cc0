#include "support/Keyboard.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace lumaroo::test {

namespace {

struct KeyStroke {
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers;
    QString text;
};

KeyStroke strokeFor(QChar c)
{
    if (c == u'\n')
        return {Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")};
    if (c == u'\t')
        return {Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t")};
    if (c.isLetter() && c.unicode() < 0x80)
        return {Qt::Key(Qt::Key_A + (c.toUpper().unicode() - u'A')), c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier,
                QString(c)};
    // Qt's key codes for the other printable ASCII characters and for Latin-1 are their own code points; a
    // character beyond them has no key of its own on this keyboard and arrives as text alone.
    if (c.unicode() >= 0x20 && c.unicode() <= 0xff)
        return {Qt::Key(c.unicode()), Qt::NoModifier, QString(c)};
    return {Qt::Key_unknown, Qt::NoModifier, QString(c)};
}

} // namespace

QWindow* keyboardWindow()
{
    if (QWindow* focused = QGuiApplication::focusWindow())
        return focused;
    if (QWidget* active = QApplication::activeWindow())
        return active->windowHandle();
    return nullptr;
}

void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    QWindow* window = keyboardWindow();
    if (!window) {
        ADD_FAILURE() << "no window has the keyboard focus";
        return;
    }
    QTest::sendKeyEvent(QTest::Press, window, key, text, modifiers);
    // The press may have moved the focus to another window (a sheet, a dialog); the release belongs to it.
    if (QWindow* now = keyboardWindow())
        window = now;
    QTest::sendKeyEvent(QTest::Release, window, key, text, modifiers);
}

void pressKeys(const QString& text, int millisecondsPerKey)
{
    for (const QChar c : text) {
        const KeyStroke stroke = strokeFor(c);
        pressKey(stroke.key, stroke.modifiers, stroke.text);
        if (millisecondsPerKey > 0)
            QTest::qWait(millisecondsPerKey);
        else
            QCoreApplication::processEvents();
    }
}

} // namespace lumaroo::test
