#include "ui/status/GoToLinePrompt.h"

#include "editor/source/PasteFriendlyTextField.h"
#include "platform/localization/Localization.h"
#include "ui/status/StatusBar.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

struct PromptFixture {
    test::WorkspaceFixture w;
    std::unique_ptr<QWidget> window;
    StatusBar* bar = nullptr;

    explicit PromptFixture(const QString& text)
    {
        DocumentSession tab(text);
        w.tabs().setSessions({tab});
        w.tabs().setActiveSessionID(tab.id);
        // A window with room above the bar, as the main window has, inside the test platform's screen.
        window = std::make_unique<QWidget>();
        window->resize(760, 300);
        bar = new StatusBar({w.tabs(), w.status(), w.sheets(), w.find(), w.derivedState(), w.formattedEdits(),
                             w.saving(), w.documentSaves(), w.history(), w.fileRecovery(), w.announcements(),
                             w.defaults, w.localization, w.build},
                            window.get());
        bar->setGeometry(0, 300 - StatusBar::barHeight, 760, StatusBar::barHeight);
        window->show();
        QCoreApplication::processEvents();
    }

    GoToLinePrompt* prompt() const { return bar->goToLinePrompt(); }
    PasteFriendlyTextField* field() const { return prompt()->field(); }

    void openWithTheButton()
    {
        QTest::mouseClick(bar->cursorButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    void submit(const QString& input)
    {
        // The test's key table knows only ASCII; other characters come as the text of a key.
        for (const QChar c : input) {
            if (c.unicode() < 0x80)
                QTest::keyClick(field(), c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, field(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        QTest::keyClick(field(), Qt::Key_Return);
        QCoreApplication::processEvents();
    }

    std::optional<qint64> requestedOffset()
    {
        const std::optional<TextSelectionRequest>& request = w.tabs().activeSession().selectionRequest;
        if (!request)
            return std::nullopt;
        EXPECT_EQ(request->range.length, 0);
        return request->range.location;
    }
};

} // namespace

TEST(GoToLinePrompt, EachOpeningStartsEmptyAndFocused)
{
    PromptFixture f(QStringLiteral("a\nb\n"));
    f.openWithTheButton();
    ASSERT_TRUE(f.prompt()->isVisible());
    EXPECT_TRUE(f.w.sheets().isGoToLinePromptVisible());
    EXPECT_EQ(QApplication::focusWidget(), f.field());
    EXPECT_EQ(f.field()->placeholderText(), localizedString("goToLine.placeholder"));
    EXPECT_EQ(f.prompt()->hintLabel()->text(), localizedString("goToLine.hint"));
    EXPECT_EQ(f.field()->width(), GoToLinePrompt::fieldWidth);
    // Hung under the button, or over it when the screen has no room below; the test platform adds a frame of
    // a few pixels around every window.
    const QRect button(f.bar->cursorButton()->mapToGlobal(QPoint(0, 0)), f.bar->cursorButton()->size());
    const QRect shown = f.prompt()->geometry();
    EXPECT_TRUE(std::abs(shown.top() - (button.bottom() + 1)) <= 2 || std::abs(shown.bottom() + 1 - button.top()) <= 2)
        << shown.top() << " " << button.bottom();
    EXPECT_LE(std::abs(shown.center().x() - button.center().x()), 2);

    QTest::keyClicks(f.field(), QStringLiteral("12"));
    QTest::keyClick(f.field(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.prompt()->isVisible());
    EXPECT_FALSE(f.w.sheets().isGoToLinePromptVisible());

    // The menu's command opens it through the workspace alone.
    f.w.sheets().setIsGoToLinePromptVisible(true);
    QCoreApplication::processEvents();
    ASSERT_TRUE(f.prompt()->isVisible());
    EXPECT_EQ(f.field()->text(), QString());
    EXPECT_EQ(QApplication::focusWidget(), f.field());

    // A click outside dismisses it, and the workspace hears of it.
    QTest::mouseClick(f.window->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.prompt()->isVisible());
    EXPECT_FALSE(f.w.sheets().isGoToLinePromptVisible());
}

// A text the prompt cannot read only beeps: it stays open with the text as typed and nothing is reported.
TEST(GoToLinePrompt, ARefusedTextKeepsThePromptOpen)
{
    PromptFixture f(QStringLiteral("a\nb\n"));
    f.w.status().setStatusMessage(QStringLiteral("before"));
    f.openWithTheButton();
    for (const QString& input : {QString(), QStringLiteral("abc"), QStringLiteral("0:1")}) {
        f.field()->clear();
        f.submit(input);
        EXPECT_TRUE(f.prompt()->isVisible()) << input.toStdString();
        EXPECT_TRUE(f.w.sheets().isGoToLinePromptVisible());
        EXPECT_EQ(f.field()->text(), input);
        EXPECT_EQ(f.w.status().statusMessage(), "before");
        EXPECT_FALSE(f.requestedOffset());
    }
}

// The jump clamps the line to the document and the column to the line, never inside a character, and closes
// the prompt.
TEST(GoToLinePrompt, ReturnJumpsAndCloses)
{
    struct Case {
        const char* name;
        QString text;
        QString input;
        qint64 offset;
        int line;
    };
    const Case cases[] = {
        {"beyond the last line", QStringLiteral("ab\ncd\nef"), QStringLiteral("10"), 6, 3},
        {"beyond it, with a column", QStringLiteral("ab\ncd\nef"), QStringLiteral("10:2"), 7, 3},
        {"after a final line break", QStringLiteral("ab\ncd\nef\n"), QStringLiteral("10"), 9, 4},
        {"column past the end", QStringLiteral("ab\nhello\nz"), QStringLiteral("2:999"), 8, 2},
        {"inside a surrogate pair", QStringLiteral("x\U0001F600y"), QStringLiteral("1:3"), 1, 1},
        {"inside a combining sequence", QStringLiteral("e\u0301z"), QStringLiteral("1:2"), 0, 1},
        {"beyond 2^31", QStringLiteral("a\nb\nc"), QStringLiteral("4294967296"), 4, 3},
        {"beyond int in both", QStringLiteral("ab\ncd"), QStringLiteral("9223372036854775807:9223372036854775807"), 5,
         2},
        {"full-width colon", QStringLiteral("ab\ncd"), QStringLiteral("2：2"), 4, 2},
    };
    for (const Case& c : cases) {
        PromptFixture f(c.text);
        f.openWithTheButton();
        ASSERT_TRUE(f.prompt()->isVisible()) << c.name;
        f.submit(c.input);
        EXPECT_EQ(f.requestedOffset(), c.offset) << c.name;
        EXPECT_EQ(f.w.status().statusMessage(),
                  f.w.localization.localizedFormat(QStringLiteral("status.jumpedToLine"), {c.line}))
            << c.name;
        EXPECT_FALSE(f.w.sheets().isGoToLinePromptVisible()) << c.name;
        EXPECT_FALSE(f.prompt()->isVisible()) << c.name;
    }
}

} // namespace lumaroo
