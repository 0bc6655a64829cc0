#include "app/dialogs/QtDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace lumaroo {

TEST(QtDialogs, AlertButtonsKeepTheirOrderAndTheFirstIsTheDefault)
{
    const Dialogs::Alert alert{
        Dialogs::AlertStyle::warning, "Delete?", "It goes to the Trash.", {"Delete", "Keep", "Cancel"}};
    const std::unique_ptr<QMessageBox> box = QtDialogs::makeAlertBox(alert, nullptr);
    QStringList titles;
    for (QAbstractButton* button : box->buttons())
        titles << button->text();
    EXPECT_EQ(titles, alert.buttons);
    EXPECT_EQ(box->defaultButton(), box->buttons().first());
    EXPECT_EQ(box->escapeButton(), box->buttons().last());
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->informativeText(), alert.informativeText);
}

TEST(QtDialogs, TextPromptHasItsFieldAndReportsTheButtonChosen)
{
    Dialogs::TextPrompt prompt;
    prompt.message = "New Folder";
    prompt.initialText = "Untitled";
    prompt.buttons = {"Create", "Cancel"};
    int chosen = -1;
    const std::unique_ptr<QDialog> dialog = QtDialogs::makeTextPromptDialog(prompt, nullptr, &chosen);
    auto* field = dialog->findChild<QLineEdit*>("text");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "Untitled");
    EXPECT_EQ(field->minimumSize(), QSize(280, 24));
    const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_TRUE(buttons.first()->isDefault());
    buttons.last()->click();
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST(QtDialogs, AlertHostIsTheMainWindowElseAVisibleWindowButNeverADialog)
{
    EXPECT_EQ(QtDialogs::alertHostWindow(nullptr), nullptr);
    QDialog dialog;
    dialog.show();
    EXPECT_EQ(QtDialogs::alertHostWindow(nullptr), nullptr);

    QMainWindow main;
    QWidget other;
    other.show();
    EXPECT_EQ(QtDialogs::alertHostWindow(&main), &other); // the main window is hidden
    main.show();
    QWidget* host = QtDialogs::alertHostWindow(&main);
    EXPECT_TRUE(host == &main || host == QApplication::activeWindow());
    EXPECT_NE(host, &dialog);
}

TEST(QtDialogs, SavePanelOpensInTheProposedFolderWithTheProposedName)
{
    Dialogs::SaveLocationChoice choice;
    choice.title = "Save As";
    choice.prompt = "Save";
    choice.nameFieldLabel = "Name:";
    choice.startingFolder = QUrl::fromLocalFile(QDir::tempPath());
    choice.proposedName = "Notes.md";
    choice.allowedSuffixes = {"md", "markdown", "txt"};
    const std::unique_ptr<QFileDialog> panel = QtDialogs::makeSavePanel(choice, nullptr);
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(panel->windowTitle(), "Save As");
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), "Save");
    EXPECT_EQ(panel->labelText(QFileDialog::FileName), "Name:");
    EXPECT_EQ(panel->defaultSuffix(), "md");
    EXPECT_EQ(panel->directory().absolutePath(), QDir(QDir::tempPath()).absolutePath());
    ASSERT_FALSE(panel->selectedFiles().isEmpty());
    EXPECT_EQ(QFileInfo(panel->selectedFiles().first()).fileName(), "Notes.md");
}

} // namespace lumaroo
