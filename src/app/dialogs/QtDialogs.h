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

// The workspace's questions as window-modal message boxes and file dialogs on the window that hosts
// alerts, or application-modal when there is none.
class QtDialogs final : public Dialogs {
public:
    // The main window, when the application has one; asked anew for every question.
    explicit QtDialogs(std::function<QWidget*()> mainWindow = {});

    int runAlert(const Alert& alert) override;
    TextPromptAnswer runTextPrompt(const TextPrompt& prompt) override;
    std::optional<QUrl> chooseFolder(const FolderChoice& choice) override;
    std::optional<QUrl> chooseSaveLocation(const SaveLocationChoice& choice) override;

    // The save panel of a choice, before it runs.
    static std::unique_ptr<QFileDialog> makeSavePanel(const SaveLocationChoice& choice, QWidget* parent);

    // The active window when it is visible and no dialog; else the main window when it is visible and
    // no dialog; else the first visible top-level window that is no dialog, popup or tool window.
    static QWidget* alertHostWindow(QWidget* mainWindow);

    // The message box of an alert, its buttons in order with the first as the default.
    static std::unique_ptr<QMessageBox> makeAlertBox(const Alert& alert, QWidget* parent);
    // The dialog of a text prompt; its line edit is named "text".
    static std::unique_ptr<QDialog> makeTextPromptDialog(const TextPrompt& prompt, QWidget* parent, int* chosenButton);

private:
    QWidget* host() const;

    std::function<QWidget*()> m_mainWindow;
};

} // namespace lumaroo
