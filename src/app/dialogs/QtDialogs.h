#pragma once

#include "platform/dialogs/Dialogs.h"

#include <QPointer>

#include <functional>
#include <memory>

class QDialog;
class QFileDialog;
class QMessageBox;
class QWidget;

namespace lumaroo {

// The workspace's questions as window-modal message boxes and file dialogs on the main window, or
// application-modal when there is none. A question never sits on another window: a transient one (the
// export renderer's, a settings window) may go while the question waits, and take the question with it.
class QtDialogs final : public Dialogs {
public:
    // The main window, when the application has one; asked anew for every question.
    explicit QtDialogs(std::function<QWidget*()> mainWindow = {});

    int runAlert(const Alert& alert) override;
    TextPromptAnswer runTextPrompt(const TextPrompt& prompt) override;
    FieldsPromptAnswer runFieldsPrompt(const FieldsPrompt& prompt) override;
    std::optional<QUrl> chooseFolder(const FolderChoice& choice) override;
    QList<QUrl> chooseFiles(const FileChoice& choice) override;

    std::optional<QUrl> chooseSaveLocation(const SaveLocationChoice& choice) override;

    // The folder panel of a choice, before it runs: in the starting folder with the proposed folder selected.
    static std::unique_ptr<QFileDialog> makeFolderPanel(const FolderChoice& choice, QWidget* parent);
    // The save panel of a choice, before it runs.
    static std::unique_ptr<QFileDialog> makeSavePanel(const SaveLocationChoice& choice, QWidget* parent);

    // The main window when it is a visible window; else none, and the question is application-modal.
    // Whichever window is active plays no part.
    static QWidget* alertHostWindow(QWidget* mainWindow);

    // The message box of an alert, its buttons in order with the first as the default.
    static std::unique_ptr<QMessageBox> makeAlertBox(const Alert& alert, QWidget* parent);
    // The dialog of a text prompt; its line edit is named "text".
    static std::unique_ptr<QDialog> makeTextPromptDialog(const TextPrompt& prompt, QWidget* parent, int* chosenButton);

    // The message box of a fields prompt; its line edits are named "field0", "field1", … in order.
    static std::unique_ptr<QMessageBox> makeFieldsPromptBox(const FieldsPrompt& prompt, QWidget* parent);

private:
    QWidget* host() const;

    std::function<QWidget*()> m_mainWindow;
};

} // namespace lumaroo
