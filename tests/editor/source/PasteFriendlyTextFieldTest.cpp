/*
 * Drives the text field with key events and field updates, then checks its text, selection, focus
 * and what it reports through onTextChange. The fixture shows the field and a second line edit in
 * one window, so focus has somewhere else to rest. User edits travel out of the field into the
 * list of reported texts; the owner's values travel in through updateFields and are not reported
 * back.
 */
#include "editor/source/PasteFriendlyTextField.h"

#include "editor/source/SourceEditorTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

class PasteFriendlyTextFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(&field);
        layout->addWidget(&other);
        window.show();
        // Keyboard focus exists only in the active window, so the focus checks need this as well
        // as show().
        QApplication::setActiveWindow(&window);
        field.onTextChange = [this](const QString& text) { bound.append(text); };
        field.setFocus();
        QApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        // Adding the widgets to the layout made the window their parent, and a Qt parent deletes
        // its children. Detaching them leaves these member objects owned by the fixture alone.
        field.setParent(nullptr);
        other.setParent(nullptr);
    }

    // Sends a key press straight to the field; answers whether the field took it.
    bool press(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(&field, &event);
        return event.isAccepted();
    }

    QWidget window;
    PasteFriendlyTextField field;
    QLineEdit other;
    QStringList bound;
};

TEST_F(PasteFriendlyTextFieldTest, PasteTakesOnlyThePlainText)
{
    auto* formatted = new QMimeData;
    formatted->setHtml("<b>bold</b> words");
    // The line break is kept but normalised: the two characters "\r\n" become a single "\n", and
    // the HTML version is ignored.
    formatted->setText("plain\r\nwords");
    test::setClipboard(formatted);
    EXPECT_TRUE(press(Qt::Key_V, Qt::ControlModifier));
    EXPECT_EQ(field.text(), "plain\nwords");
    EXPECT_EQ(bound.last(), "plain\nwords");

    field.clear();
    auto* image = new QMimeData;
    image->setImageData(QImage(2, 2, QImage::Format_RGB32));
    test::setClipboard(image);
    // With no text on the clipboard the field must leave the key unaccepted.
    EXPECT_FALSE(press(Qt::Key_V, Qt::ControlModifier));
    EXPECT_EQ(field.text(), "");
}

TEST_F(PasteFriendlyTextFieldTest, OnlyExactlyControlWithTheFourLettersIsTheFieldsOwn)
{
    test::setClipboardText("clip");
    field.setText("abc");
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::ControlModifier | Qt::ShiftModifier, Qt::ControlModifier | Qt::AltModifier}) {
        press(Qt::Key_V, modifiers);
        EXPECT_EQ(field.text(), "abc");
    }
    EXPECT_TRUE(press(Qt::Key_A, Qt::ControlModifier));
    EXPECT_EQ(field.selectedText(), "abc");
    // Cut works on the selection made by Control+A just before, and replaces "clip" on the
    // clipboard.
    EXPECT_TRUE(press(Qt::Key_X, Qt::ControlModifier));
    EXPECT_EQ(QApplication::clipboard()->text(), "abc");
    EXPECT_EQ(field.text(), "");
}

TEST_F(PasteFriendlyTextFieldTest, TypingUpdatesTheBindingAndTheOwnerReplacesOnlyADifferentText)
{
    QTest::keyClicks(&field, "ab");
    EXPECT_EQ(bound, (QStringList{"a", "ab"}));

    // Setting a line edit's text moves the cursor to the end, here 2, so a cursor still at 1
    // proves the text was left alone.
    field.setCursorPosition(1);
    field.updateFields({"Find", "ab", true, std::nullopt, false});
    EXPECT_EQ(field.cursorPosition(), 1); // unchanged text is not set again
    EXPECT_EQ(field.placeholderText(), "Find");
    field.updateFields({"Find", "xyz", true, std::nullopt, false});
    EXPECT_EQ(field.text(), "xyz");
    EXPECT_EQ(bound, (QStringList{"a", "ab"})); // the owner's own text is not echoed back
}

// A shown field takes the keyboard at once, so that a key typed right after the request reaches it.
TEST_F(PasteFriendlyTextFieldTest, AFocusRequestIsHonouredOnceAndAtOnce)
{
    other.setFocus();
    const QUuid request = QUuid::createUuid();
    field.updateFields({"", "query", true, request, true});
    EXPECT_TRUE(field.hasFocus());
    QApplication::processEvents();
    EXPECT_TRUE(field.hasFocus());
    EXPECT_EQ(field.selectedText(), "query");

    other.setFocus();
    // The identifier is the one already honoured, so the repeated update must not pull focus back
    // from the other edit.
    field.updateFields({"", "query", true, request, true});
    QApplication::processEvents();
    EXPECT_FALSE(field.hasFocus());

    // A disabled field does not take it, and the request is not retried once enabled.
    const QUuid next = QUuid::createUuid();
    field.updateFields({"", "query", false, next, false});
    QApplication::processEvents();
    field.updateFields({"", "query", true, next, false});
    QApplication::processEvents();
    EXPECT_FALSE(field.hasFocus());

    // This field was never placed in a window or shown, so its request cannot give it focus.
    PasteFriendlyTextField loose;
    loose.updateFields({"", "", true, QUuid::createUuid(), false});
    QApplication::processEvents();
    EXPECT_FALSE(loose.hasFocus());
}

} // namespace
} // namespace lumaroo
