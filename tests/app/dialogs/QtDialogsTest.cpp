/*
 * Tests the Qt dialogs in two ways. The make functions return a dialog without running it, so its
 * buttons, sizes and layout can be inspected directly. The run functions block in their own event
 * loop, so a zero timer set beforehand acts on the open box from inside that loop. Answers are
 * positions in the button list passed in, and Escape or a vanished box counts as the last button.
 * Some tests need a window system that really activates windows.
 */
#include "app/dialogs/QtDialogs.h"
#include "support/TemporaryDirectory.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

TEST(QtDialogs, AlertButtonsKeepTheirOrderAndTheFirstIsTheDefault)
{
    const Dialogs::Alert alert{
        Dialogs::AlertStyle::warning, "Delete?", "It goes to the Trash.", {"Delete", "Keep", "Cancel"}};
    const std::unique_ptr<QMessageBox> box = QtDialogs::makeAlertBox(alert, nullptr);
    QStringList titles;
    for (QAbstractButton* button : box->buttons())
        titles << button->text();
    // The box lists its buttons in the order of the alert, which is what lets the later tests
    // click by index.
    EXPECT_EQ(titles, alert.buttons);
    EXPECT_EQ(box->defaultButton(), box->buttons().first());
    EXPECT_EQ(box->escapeButton(), box->buttons().last());
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->informativeText(), alert.informativeText);
}

// A short alert was narrower than the application's name, so the window manager cut its title to "Luma… down".
TEST(QtDialogs, AShortAlertIsWideEnoughForItsTitle)
{
    // The display name belongs to the whole process, so it is kept here and put back at the end.
    const QString shownName = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Lumaroo Markdown, a rather long application name"));
    const Dialogs::Alert alert{Dialogs::AlertStyle::informational, "Saved.", "", {"OK"}};
    const std::unique_ptr<QMessageBox> box = QtDialogs::makeAlertBox(alert, nullptr);
    box->show();
    // The width is final only after the pending show and layout events have run.
    QCoreApplication::processEvents();
    // The title bar is drawn outside the widget, so its text is estimated with a bold copy of the
    // box's font, and the box must be over 100 pixels wider than that.
    QFont titleFont = box->font();
    titleFont.setBold(true);
    // With no window title of its own, the box is measured against the application's display name.
    const QString title = box->windowTitle().isEmpty() ? QGuiApplication::applicationDisplayName() : box->windowTitle();
    ASSERT_FALSE(title.isEmpty());
    EXPECT_GT(box->width(), QFontMetrics(titleFont).horizontalAdvance(title) + 100) << box->width();
    QGuiApplication::setApplicationDisplayName(shownName);
}

TEST(QtDialogs, AnAccessoryShowsItsTextReadOnlyBetweenTheTextsAndTheButtons)
{
    Dialogs::Alert alert{Dialogs::AlertStyle::warning, "Replace?", "3 occurrences in 2 files.", {"Replace", "Cancel"}};
    alert.accessory = Dialogs::TextAccessory{QStringLiteral("\u2022 a.md: 2\n\u2022 b.md: 1")};
    const std::unique_ptr<QMessageBox> box = QtDialogs::makeAlertBox(alert, nullptr);
    // The view is found by its object name, so renaming it in the dialog code breaks this lookup.
    auto* view = box->findChild<QPlainTextEdit*>(QStringLiteral("accessory"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->toPlainText(), alert.accessory->text);
    EXPECT_TRUE(view->isReadOnly());
    // Read-only text must still be selectable, so that it can be copied.
    EXPECT_TRUE(view->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(view->size(), QSize(420, 150));
    EXPECT_EQ(view->font().pointSize(), 12);

    // Positions mean nothing until the box has been shown and laid out.
    box->show();
    QApplication::processEvents();
    // The widgets may have different parents, so their positions are mapped into the box before
    // they are compared.
    const auto top = [&](QWidget* widget) { return widget->mapTo(box.get(), QPoint(0, 0)).y(); };
    // This is the name Qt itself gives the label for the informative text.
    auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_GT(top(view), top(informative));
    // Top plus height minus 1 is the last pixel row of the view: with top 60 and height 150 that
    // is 209, so the buttons must start at 210 or below.
    EXPECT_GT(top(box->buttons().first()), top(view) + view->height() - 1);
    QStringList titles;
    for (QAbstractButton* button : box->buttons())
        titles << button->text();
    EXPECT_EQ(titles, alert.buttons);
    // A picture for looking at by eye, saved only when the variable names a folder; no check
    // depends on it.
    if (qEnvironmentVariableIsSet("LUMAROO_SHOTS_DIR"))
        box->grab().save(qEnvironmentVariable("LUMAROO_SHOTS_DIR") + QStringLiteral("/alert-accessory.png"));
    box->hide();
}

TEST(QtDialogs, TextPromptHasItsFieldAndReportsTheButtonChosen)
{
    Dialogs::TextPrompt prompt;
    prompt.message = "New Folder";
    prompt.initialText = "Untitled";
    prompt.buttons = {"Create", "Cancel"};
    // Starts at -1, which is no button, so a click that is not reported shows up. The dialog
    // writes through this pointer, so the variable is declared first and outlives it.
    int chosen = -1;
    const std::unique_ptr<QDialog> dialog = QtDialogs::makeTextPromptDialog(prompt, nullptr, &chosen);
    auto* field = dialog->findChild<QLineEdit*>("text");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "Untitled");
    EXPECT_EQ(field->minimumSize(), QSize(280, 24));
    const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_TRUE(buttons.first()->isDefault());
    // Clicking works without showing the dialog or running a loop, as the handlers run directly.
    // Cancel is index 1 and also rejects the dialog.
    buttons.last()->click();
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

// Shared by the layout and the answer tests. One field has initial text and the other only a
// placeholder, and with three buttons the middle one is neither the default nor the escape button.
Dialogs::FieldsPrompt imagePrompt()
{
    Dialogs::FieldsPrompt prompt;
    prompt.message = "Insert Image";
    prompt.informativeText = "Type a path or an address, or choose files.";
    prompt.fields = {{"Alt text", "Logo", "Describe the image"}, {"Path", "", "images/photo.png"}};
    prompt.buttons = {"Insert", "Choose File…", "Cancel"};
    return prompt;
}

TEST(QtDialogs, AFieldsPromptLinesItsLabelledFieldsUpBetweenTheTextsAndTheButtons)
{
    const Dialogs::FieldsPrompt prompt = imagePrompt();
    const std::unique_ptr<QMessageBox> box = QtDialogs::makeFieldsPromptBox(prompt, nullptr);
    QStringList titles;
    for (QAbstractButton* button : box->buttons())
        titles << button->text();
    EXPECT_EQ(titles, prompt.buttons);
    EXPECT_EQ(box->defaultButton(), box->buttons().first());
    EXPECT_EQ(box->escapeButton(), box->buttons().last());

    auto* rows = box->findChild<QWidget*>(QStringLiteral("fields"));
    ASSERT_NE(rows, nullptr);
    // Two fields of 24 pixels with a gap of 8 take 56 of the 84 pixels in height.
    EXPECT_EQ(rows->size(), QSize(420, 84));
    box->show();
    QApplication::processEvents();
    const auto at = [&](QWidget* widget) { return widget->mapTo(box.get(), QPoint(0, 0)); };
    QList<QPoint> fieldPositions;
    for (int i = 0; i < 2; ++i) {
        // Fields are named by their position, field0 and field1, in the order of the prompt.
        auto* field = box->findChild<QLineEdit*>(QStringLiteral("field%1").arg(i));
        ASSERT_NE(field, nullptr) << i;
        EXPECT_EQ(field->text(), prompt.fields[i].initialText);
        EXPECT_EQ(field->placeholderText(), prompt.fields[i].placeholder);
        EXPECT_EQ(field->size(), QSize(260, 24));
        // Labels carry no name and are taken in child order. An index past the end gives a null
        // pointer, which the next assertion catches.
        auto* label = qobject_cast<QLabel*>(rows->findChildren<QLabel*>().value(i));
        ASSERT_NE(label, nullptr) << i;
        EXPECT_EQ(label->text(), prompt.fields[i].label);
        // The buddy ties the label to its field for keyboard shortcuts and assistive tools.
        EXPECT_EQ(label->buddy(), field);
        EXPECT_EQ(label->width(), 72);
        EXPECT_EQ(label->font().pointSize(), 12);
        EXPECT_EQ(label->font().weight(), QFont::Medium);
        // From left edge to left edge: a label of 72 and a spacing of 10 make 82.
        EXPECT_EQ(at(field).x() - at(label).x(), 72 + 10) << "the label, then the field after the spacing";
        // Both middles are doubled to stay in whole numbers, so a tolerance of 2 means one pixel.
        // A label at 14 with height 17 gives 45, a field at 10 with height 24 gives 44, and the
        // difference of 1 passes.
        const int labelMiddle = 2 * at(label).y() + label->height();
        const int fieldMiddle = 2 * at(field).y() + field->height();
        EXPECT_LE(std::abs(labelMiddle - fieldMiddle), 2) << "centred in the row";
        fieldPositions.append(at(field));
    }
    EXPECT_EQ(fieldPositions[0].x(), fieldPositions[1].x());
    // From one row to the next it is a field height of 24 and a gap of 8, so 32.
    EXPECT_EQ(fieldPositions[1].y() - fieldPositions[0].y(), 24 + 8);
    auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_GT(at(rows).y(), at(informative).y());
    // The rows' top plus height is the first free pixel below them, so the buttons may start right
    // there.
    EXPECT_GE(at(box->buttons().first()).y(), at(rows).y() + rows->height());
    if (qEnvironmentVariableIsSet("LUMAROO_SHOTS_DIR"))
        box->grab().save(qEnvironmentVariable("LUMAROO_SHOTS_DIR") + QStringLiteral("/fields-prompt.png"));
    box->hide();
}

TEST(QtDialogs, AFieldsPromptAnswersTheButtonAndWhatWasTypedEscapeAnswersTheLastButton)
{
    struct Case {
        const char* name;
        std::optional<int> clickButton; // none: Escape
        QString typed;
        Dialogs::FieldsPromptAnswer expected;
    };
    // Both texts are returned whichever button answers. "Logo" is the untouched initial text of
    // the first field, and after Escape the typed text still comes back, with index 2 for Cancel.
    const Case cases[] = {
        {"insert", 0, "a b.png", {0, {"Logo", "a b.png"}}},
        {"choose file", 1, "", {1, {"Logo", ""}}},
        {"escape", std::nullopt, "typed", {2, {"Logo", "typed"}}},
    };
    for (const Case& c : cases) {
        QtDialogs dialogs;
        bool seen = false;
        // Queued before the prompt opens, because runFieldsPrompt returns only after the prompt is
        // answered; the timer fires once its event loop runs.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            seen = true;
            auto* path = box->findChild<QLineEdit*>(QStringLiteral("field1"));
            // Real key events go to the second field, so the answer must be read from the widget
            // and not from the prompt.
            QTest::keyClicks(path, c.typed);
            if (c.clickButton)
                box->buttons()[*c.clickButton]->click();
            else
                QTest::keyClick(box, Qt::Key_Escape);
        });
        const Dialogs::FieldsPromptAnswer answer = dialogs.runFieldsPrompt(imagePrompt());
        // Makes sure the timer really found a box, so an answer cannot match without a prompt
        // having run.
        ASSERT_TRUE(seen) << c.name << ": no prompt ran";
        EXPECT_EQ(answer.button, c.expected.button) << c.name;
        EXPECT_EQ(answer.texts, c.expected.texts) << c.name;
    }
}

// A borderless window that comes and goes on its own, as the export renderer's does; a window manager
// may make it the active window.
std::unique_ptr<QWidget> showTransientWindow()
{
    // A parent of null makes it a window of its own, independent of the main window.
    auto transient = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    transient->resize(200, 100);
    transient->show();
    transient->activateWindow();
    // Activation happens asynchronously, so the wait is needed before a caller may rely on this
    // window being active.
    EXPECT_TRUE(QTest::qWaitForWindowActive(transient.get())) << "the transient window never became active";
    return transient;
}

TEST(QtDialogs, AlertHostIsTheMainWindowWhateverWindowIsActive)
{
    // Without a window there is no host, and this must not fall back to whatever else is open.
    EXPECT_EQ(QtDialogs::alertHostWindow(nullptr), nullptr);
    QMainWindow main;
    EXPECT_EQ(QtDialogs::alertHostWindow(&main), nullptr) << "a hidden main window hosts nothing";
    main.show();
    const std::unique_ptr<QWidget> transient = showTransientWindow();
    // Checks the premise: if the transient window were not active, the next check would prove
    // nothing.
    ASSERT_EQ(QApplication::activeWindow(), transient.get());
    EXPECT_EQ(QtDialogs::alertHostWindow(&main), &main);
    EXPECT_EQ(QtDialogs::alertHostWindow(nullptr), nullptr) << "without a main window the alert is application-modal";

    // An open dialog of the main window does not take over as host either.
    QDialog dialog(&main);
    dialog.show();
    EXPECT_EQ(QtDialogs::alertHostWindow(&main), &main);
}

// An alert asked while a transient window is active: the test looks at the box once it runs, lets
// `whileRunning` act, then answers.
struct RunningAlert {
    // What the timer saw, kept for checks after the alert has ended. The pointer is guarded, as
    // the parent may be destroyed meanwhile, and the NonModal default matches none of the
    // modalities expected below.
    QPointer<QWidget> parent;
    Qt::WindowModality modality = Qt::NonModal;
    bool seen = false;
};

// Opens an alert with three buttons and returns the index it answers. A zero timer runs inside the
// alert's loop, notes parent and modality in seen, calls whileRunning and then clicks the given
// button. With nullopt nothing is clicked, so whileRunning has to bring the alert to its end.
int runAlertWhile(QtDialogs& dialogs, RunningAlert& seen, const std::function<void()>& whileRunning,
                  std::optional<int> clickButton)
{
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen.seen = true;
        // Read before whileRunning, which may destroy the parent or the box.
        seen.parent = box->parentWidget();
        seen.modality = box->windowModality();
        // whileRunning may delete the box along with its window. The guard then turns null, and
        // the button pointers copied below must not be used.
        const QPointer<QMessageBox> guard(box);
        const QList<QAbstractButton*> buttons = box->buttons();
        whileRunning();
        if (guard && clickButton)
            buttons[*clickButton]->click();
    });
    // Index 0 is OK, 1 is Show and 2 is Close, the last one.
    const Dialogs::Alert alert{Dialogs::AlertStyle::informational, "Exported", "", {"OK", "Show", "Close"}};
    return dialogs.runAlert(alert);
}

TEST(QtDialogs, AnAlertSitsOnTheMainWindowAndOutlivesATransientWindowThatGoes)
{
    QMainWindow main;
    main.show();
    std::unique_ptr<QWidget> transient = showTransientWindow();
    // The host comes from a function, so the dialogs object holds no window pointer of its own
    // here.
    QtDialogs dialogs([&main] { return &main; });

    RunningAlert seen;
    // The transient window is destroyed while the alert runs. The alert must not be its child, or
    // it would go too and the click on index 1 would never happen.
    const int chosen = runAlertWhile(
        dialogs, seen, [&] { transient.reset(); }, 1);
    ASSERT_TRUE(seen.seen) << "no alert ran";
    EXPECT_EQ(seen.parent, &main);
    // With a host the alert blocks only that window, not the whole application.
    EXPECT_EQ(seen.modality, Qt::WindowModal);
    EXPECT_EQ(chosen, 1) << "the button clicked after the transient window went";
}

TEST(QtDialogs, AnAlertWhoseHostGoesWhileItRunsAnswersAsClosed)
{
    auto main = std::make_unique<QMainWindow>();
    main->show();
    // Reads the owner at the time of the call, so after the reset it gives null instead of a
    // dangling pointer.
    QtDialogs dialogs([&main] { return main.get(); });

    RunningAlert seen;
    // Destroying the main window deletes the alert as its child while runAlert is still waiting.
    // With no button clicked, the call must still return, and must not touch the deleted box.
    const int chosen = runAlertWhile(
        dialogs, seen, [&] { main.reset(); }, std::nullopt);
    ASSERT_TRUE(seen.seen) << "no alert ran";
    EXPECT_EQ(chosen, 2) << "a box taken away with its window answers as its last button";
}

TEST(QtDialogs, WithoutAMainWindowAnAlertIsApplicationModal)
{
    const std::unique_ptr<QWidget> transient = showTransientWindow();
    // Built without a host function, so the alert has no parent. The active transient window must
    // not be used in its place, which is why one is shown first.
    QtDialogs dialogs;
    RunningAlert seen;
    const int chosen = runAlertWhile(
        dialogs, seen, [] {}, 0);
    ASSERT_TRUE(seen.seen) << "no alert ran";
    EXPECT_EQ(seen.parent, nullptr);
    EXPECT_EQ(seen.modality, Qt::ApplicationModal);
    EXPECT_EQ(chosen, 0);
}

TEST(QtDialogs, SavePanelOpensInTheProposedFolderWithTheProposedName)
{
    Dialogs::SaveLocationChoice choice;
    choice.title = "Save As";
    choice.prompt = "Save";
    choice.nameFieldLabel = "Name:";
    choice.startingFolder = QUrl::fromLocalFile(QDir::tempPath());
    choice.proposedName = "Notes.md";
    // The first suffix also becomes the default, the one added when a name is typed without any.
    choice.allowedSuffixes = {"md", "markdown", "txt"};
    const std::unique_ptr<QFileDialog> panel = QtDialogs::makeSavePanel(choice, nullptr);
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(panel->windowTitle(), "Save As");
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), "Save");
    EXPECT_EQ(panel->labelText(QFileDialog::FileName), "Name:");
    EXPECT_EQ(panel->defaultSuffix(), "md");
    // Both sides go through QDir, so differences in how the path is written do not matter.
    EXPECT_EQ(panel->directory().absolutePath(), QDir(QDir::tempPath()).absolutePath());
    // Stops before first() is called on an empty list.
    ASSERT_FALSE(panel->selectedFiles().isEmpty());
    EXPECT_EQ(QFileInfo(panel->selectedFiles().first()).fileName(), "Notes.md");
}

TEST(QtDialogs, FolderPanelOpensInTheStartingFolderWithTheProposedFolderSelected)
{
    const test::TemporaryDirectory folder;
    const QDir temporary(folder.path());
    const QString proposed = QStringLiteral("pictures");
    // The proposed folder has to exist on disk before the panel can select it.
    ASSERT_TRUE(temporary.mkpath(proposed));
    Dialogs::FolderChoice choice;
    choice.title = "Choose the Images’ Folder";
    choice.prompt = "Remember Folder";
    choice.startingFolder = QUrl::fromLocalFile(folder.path());
    choice.proposedName = proposed;
    // Checked twice below: as the read-only option, and as the disabled button the user sees.
    choice.canCreateDirectories = false;
    const std::unique_ptr<QFileDialog> panel = QtDialogs::makeFolderPanel(choice, nullptr);
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(panel->windowTitle(), choice.title);
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), choice.prompt);
    EXPECT_EQ(panel->directory().absolutePath(), temporary.absolutePath());
    ASSERT_FALSE(panel->selectedFiles().isEmpty());
    EXPECT_EQ(QFileInfo(panel->selectedFiles().first()).fileName(), proposed);
    EXPECT_TRUE(panel->testOption(QFileDialog::ReadOnly));
    // The state of the button is read after the panel has been shown and its events processed.
    panel->show();
    QApplication::processEvents();
    // This is the name of the button in Qt's own file dialog, so the lookup also shows that the
    // panel is not the system's native one.
    auto* newFolder = panel->findChild<QToolButton*>(QStringLiteral("newFolderButton"));
    ASSERT_NE(newFolder, nullptr);
    EXPECT_FALSE(newFolder->isEnabled()) << "no new folder can be made";
    if (qEnvironmentVariableIsSet("LUMAROO_SHOTS_DIR"))
        panel->grab().save(qEnvironmentVariable("LUMAROO_SHOTS_DIR") + QStringLiteral("/folder-panel.png"));
    panel->hide();

    // An ordinary folder choice may still make folders.
    Dialogs::FolderChoice plain;
    // A default choice allows new folders, so the option must stay off. The temporary panel lives
    // until the end of this statement.
    EXPECT_FALSE(QtDialogs::makeFolderPanel(plain, nullptr)->testOption(QFileDialog::ReadOnly));
}

} // namespace

} // namespace lumaroo
