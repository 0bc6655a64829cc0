/*
 * Builds the shortcut bar over a test workspace, presses its buttons and reads the outcome back
 * from the workspace: document text, status message, table request or capture state. The tests
 * cover when a button is enabled, what a click does to the active document, and how the bar lays
 * itself out as its pane narrows. The bar works on services that the fixture owns, so each test
 * declares the fixture before the bar. Optional services are added by a test itself, and most
 * changes of state are expected to show on the buttons at once.
 */
#include "ui/shortcuts/MarkdownShortcutBar.h"

#include "capture/geometry/ScreenCaptureOperations.h"
#include "platform/localization/Localization.h"
#include "ui/shortcuts/ShortcutButton.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/support/CommandFixture.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace lumaroo {

// The fixture's localisation installs the English table; later suites expect keys to stand for themselves.
struct KeysStandForThemselvesAfterwards {
    // Locals are destroyed in reverse order, so a test declares this guard before its fixture: the
    // table is then emptied after the bar and the fixture are gone.
    ~KeysStandForThemselvesAfterwards() { installLocalizedStringTable({}); }
};

namespace {

// The bar's parts of the fixture's workspace, over the fixture's own settings.
MarkdownShortcutBar::Components barParts(test::CommandFixture& f)
{
    // The values are matched to Components by position, so their order here must follow its order.
    return {f->tabs(),      f->editorContent(), f->formatting(),    f->formattedEdits(), f->commands(),
            f->assistant(), f->assets(),        f->announcements(), f.defaults};
}

} // namespace

TEST(MarkdownShortcutBar, ButtonsWithoutAServiceStandDisabledAndTheRestRefuseWithoutATab)
{
    KeysStandForThemselvesAfterwards keys;
    test::CommandFixture f;
    MarkdownShortcutBar bar(barParts(f));
    ASSERT_EQ(bar.buttons().size(), 18);
    // The fixture provides nothing for these three to call: the later tests bring the image button
    // to life with a dialog hook, and the screenshot button with a capture service and a tab.
    for (const char* key : {"ai.action.reviewTools", "toolbar.image", "toolbar.screenshot"})
        EXPECT_FALSE(bar.button(key)->isEnabled()) << key;
    // These two need no optional service, so they stay enabled without a tab and the click itself
    // answers with a message.
    for (const char* key : {"B", "slash.table"}) {
        ASSERT_TRUE(bar.button(key)->isEnabled()) << key;
        // Emptied on each pass, or the message left by the first button would let the second one
        // pass without saying anything.
        f->status().setStatusMessage(QString());
        bar.button(key)->click();
        EXPECT_EQ(f->status().statusMessage(), localizedString("status.noOpenDocument")) << key;
    }
    // The table button has refused before asking for an editor, not after.
    EXPECT_FALSE(f->sheets().tableEditorRequest());

    // Each of these buttons wears the style it stands for, in its own font.
    EXPECT_EQ(bar.button("B")->font().weight(), QFont::Bold);
    EXPECT_TRUE(bar.button("I")->font().italic());
    EXPECT_TRUE(bar.button("S")->font().strikeOut());
    EXPECT_EQ(bar.button("H1")->font().weight(), QFont::DemiBold);
}

TEST(MarkdownShortcutBar, TheImageButtonOpensTheInsertImageDialogWhereTheWorkspaceHasOne)
{
    KeysStandForThemselvesAfterwards keys;
    test::CommandFixture f;
    int dialogs = 0;
    // The hook is in place before the bar is built, and no tab is open: the hook alone is enough
    // to enable this button, unlike the screenshot button.
    f->commands().services().showInsertImageDialog = [&dialogs] { ++dialogs; };
    MarkdownShortcutBar bar(barParts(f));
    ASSERT_TRUE(bar.button("toolbar.image")->isEnabled());
    bar.button("toolbar.image")->click();
    EXPECT_EQ(dialogs, 1);
}

// A capture service that holds the one capture it was asked for until the test ends it.
class HeldScreenCapture final : public ScreenCaptureOperations {
public:
    int hides = 0;
    // Holds the completion and also serves as the running flag: a capture is under way exactly
    // while this is set.
    ScreenCaptureCompletion pending;

    bool preflightScreenCaptureAccess() const override { return true; }
    bool isScreenCaptureAvailable() const override { return true; }
    bool isCapturing() const override { return bool(pending); }
    // Only counts the call. No window is really hidden, so the function handed back has nothing to
    // restore.
    std::function<void()> hideApplicationWindows() override
    {
        ++hides;
        return [] {};
    }
    // Answers nothing by itself, which lets a test look at the button while the capture is still
    // open.
    void captureScreenRegion(ScreenCaptureCompletion completion) override { pending = std::move(completion); }
};

TEST(MarkdownShortcutBar, TheScreenshotButtonIsLiveWithATabAndACaptureServiceWhileNoCaptureRuns)
{
    KeysStandForThemselvesAfterwards keys;
    test::CommandFixture f;
    HeldScreenCapture capture;
    MarkdownShortcutBar bar(barParts(f));
    ShortcutButton* button = bar.button("toolbar.screenshot");
    ASSERT_TRUE(button);

    // The bar already exists here, so the button must follow later changes: first the service
    // without a tab, then both.
    f->assets().setScreenCaptureOperations(&capture);
    EXPECT_FALSE(button->isEnabled()) << "no tab";
    const QUuid id = f.openUntitled("ab");
    EXPECT_TRUE(button->isEnabled()) << "a tab and a capture service";

    button->click();
    // Straight after the click the windows are hidden and the workspace already counts as
    // capturing, so a second press is shut out before the service reports anything.
    EXPECT_EQ(capture.hides, 1);
    EXPECT_TRUE(f->sheets().isCapturingScreenshot());
    EXPECT_FALSE(button->isEnabled()) << "while the windows are hidden";
    // The event loop gets a turn before the service is expected to have been asked for its
    // capture.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    ASSERT_TRUE(capture.pending);
    EXPECT_FALSE(button->isEnabled()) << "while the user chooses";

    // The exchange empties pending before the completion runs, so isCapturing is already false
    // when the button's state is worked out again. Calling pending in place would still report a
    // running capture at that moment.
    std::exchange(capture.pending, nullptr)(ScreenCaptureCancelled{});
    EXPECT_TRUE(button->isEnabled()) << "after the capture";
    // A cancelled capture leaves the text untouched.
    EXPECT_EQ(f->editorContent().documentText(id), "ab");

    // The bar rebuilds its buttons for a new language and keeps the answer.
    f->tabs().setSessions({});
    // With the list of sessions emptied, the active ID must go too, or it would name a tab that is
    // no longer there.
    f->tabs().setActiveSessionID(std::nullopt);
    f->commands().selectAppLanguage(AppLanguage::japanese);
    // Looked up again by key, since the pointer taken at the start belongs to the buttons from
    // before the rebuild.
    ASSERT_TRUE(bar.button("toolbar.screenshot"));
    EXPECT_FALSE(bar.button("toolbar.screenshot")->isEnabled()) << "no tab after the rebuild";
    f.openUntitled("ab");
    EXPECT_TRUE(bar.button("toolbar.screenshot")->isEnabled());

    // The capture object is a local destroyed before the fixture, so this also stops the workspace
    // from pointing at it. The tab opened next shows that the missing service alone disables the
    // button.
    f->assets().setScreenCaptureOperations(nullptr);
    f.openUntitled("cd");
    EXPECT_FALSE(bar.button("toolbar.screenshot")->isEnabled()) << "no capture service";
}

TEST(MarkdownShortcutBar, ButtonsEditTheActiveDocument)
{
    // A selection is a start and a length: {2, 4} in "a word" covers "word", and {1, 9} runs from
    // the "n" of "one" into "three", so all three lines are quoted. {5, 0} is a bare caret inside
    // "two", and only that line changes.
    struct Case {
        const char* button;
        QString text;
        DocumentTextRange selection;
        QString expected;
    };
    const Case cases[] = {
        {"B", "a word", {2, 4}, "a **word**"},
        {"slash.quote", "one\ntwo\nthree", {1, 9}, "> one\n> two\n> three"},
        {"slash.quote", "one\ntwo", {5, 0}, "one\n> two"},
        {"toolbar.format.bulletList", "item", {0, 0}, "- item"},
    };
    for (const Case& c : cases) {
        KeysStandForThemselvesAfterwards keys;
        test::CommandFixture f;
        const QUuid id = f.openUntitled(c.text);
        // Types the same text again, only to put the selection in place before the click.
        f.type(id, c.text, c.selection);
        MarkdownShortcutBar bar(barParts(f));
        bar.button(c.button)->click();
        EXPECT_EQ(f->editorContent().documentText(id), c.expected) << c.button;
    }
}

TEST(MarkdownShortcutBar, TheTableButtonAsksForTheTableAroundTheCaret)
{
    KeysStandForThemselvesAfterwards keys;
    test::CommandFixture f;
    const QString text = QStringLiteral("x\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n");
    const QUuid id = f.openUntitled(text);
    // The table starts at 3, after "x" and two line breaks, so 5 is the caret just before the "a"
    // of the header.
    f.type(id, text, DocumentTextRange{5, 0});
    MarkdownShortcutBar bar(barParts(f));
    bar.button("slash.table")->click();
    ASSERT_TRUE(f->sheets().tableEditorRequest());
    EXPECT_EQ(f->sheets().tableEditorRequest()->model.headers, QStringList({"a", "b"}));
    // The text is 37 characters long. Less the 3 before the table and the final line break that
    // makes 33: 9 + 1 + 13 + 1 + 9, the three table lines with the breaks between them.
    EXPECT_EQ(f->sheets().tableEditorRequest()->replaceRange, (DocumentTextRange{3, text.size() - 4}));
    // The click only asks for the editor; the document waits for its answer.
    EXPECT_EQ(f->editorContent().documentText(id), text);
}

TEST(MarkdownShortcutBar, ANarrowPaneGetsMoreLinesWithEveryButtonWholeInReadingOrder)
{
    KeysStandForThemselvesAfterwards keys;
    test::CommandFixture f;
    // In a column, as the editor pane holds it, with the editor's room below.
    QWidget pane;
    auto* column = new QVBoxLayout(&pane);
    column->setContentsMargins(0, 0, 0, 0);
    auto* bar = new MarkdownShortcutBar(barParts(f), &pane);
    column->addWidget(bar);
    column->addStretch(1);
    pane.resize(bar->sizeHint().width(), 600);
    pane.show();
    // Resizing takes effect through the event loop, so heights and positions are read only after
    // it has run.
    QCoreApplication::processEvents();
    const int twoLines = bar->height();
    EXPECT_EQ(twoLines, bar->sizeHint().height()) << "each row on one line where they fit";

    // One pixel under the full width must already cost a further line; the last width is the
    // narrowest the bar says it can take.
    for (const int width : {bar->sizeHint().width() - 1, 420, 260, bar->minimumSizeHint().width()}) {
        SCOPED_TRACE(width);
        pane.resize(width, 600);
        QCoreApplication::processEvents();
        EXPECT_GT(bar->height(), twoLines);
        EXPECT_EQ(bar->height(), bar->heightForWidth(width));
        const QRect visible = bar->viewport()->rect();
        // Starts above and left of the viewport, so the first button passes the order check as
        // well.
        QPoint last(-1, -1);
        for (ShortcutButton* button : bar->buttons()) {
            const QRect place(button->mapTo(bar->viewport(), QPoint(0, 0)), button->size());
            EXPECT_TRUE(visible.contains(place)) << button->objectName().toStdString();
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->objectName().toStdString();
            // Left to right, then on down.
            EXPECT_TRUE(place.top() > last.y() || (place.top() == last.y() && place.left() > last.x()))
                << button->objectName().toStdString();
            last = place.topLeft();
        }
    }
    // The second row still starts a line of its own.
    pane.resize(bar->sizeHint().width(), 600);
    QCoreApplication::processEvents();
    // At full width again, the second row begins below the first and at the same left edge, even
    // if the first had room left.
    EXPECT_GT(bar->button("toolbar.format.codeBlock")->y(), bar->button("slash.quote")->y());
    EXPECT_EQ(bar->button("toolbar.format.codeBlock")->x(), bar->button("H1")->x());

    // A new theme recolours the buttons at once.
    const QString before = bar->button("H1")->styleSheet();
    // Writing the setting is all the test does; the bar has to notice the change by itself.
    f.defaults.set(QStringLiteral("interfaceTheme"), UserDefaultsValue(QStringLiteral("arcticFrost")));
    EXPECT_NE(bar->button("H1")->styleSheet(), before);
}

} // namespace lumaroo
