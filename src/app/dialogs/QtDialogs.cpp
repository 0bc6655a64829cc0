#include "app/dialogs/QtDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

bool canHostAlerts(const QWidget* window)
{
    if (!window || !window->isWindow() || !window->isVisible() || qobject_cast<const QDialog*>(window))
        return false;
    const Qt::WindowType type = window->windowType();
    return type != Qt::Popup && type != Qt::Tool && type != Qt::ToolTip && type != Qt::SplashScreen;
}

QMessageBox::Icon iconOf(Dialogs::AlertStyle style)
{
    switch (style) {
    case Dialogs::AlertStyle::warning:
        return QMessageBox::Warning;
    case Dialogs::AlertStyle::critical:
        return QMessageBox::Critical;
    case Dialogs::AlertStyle::informational:
        break;
    }
    return QMessageBox::Information;
}

} // namespace

QtDialogs::QtDialogs(std::function<QWidget*()> mainWindow) : m_mainWindow(std::move(mainWindow)) {}

QWidget* QtDialogs::alertHostWindow(QWidget* mainWindow)
{
    if (QWidget* active = QApplication::activeWindow(); canHostAlerts(active))
        return active;
    if (canHostAlerts(mainWindow))
        return mainWindow;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (canHostAlerts(window))
            return window;
    }
    return nullptr;
}

QWidget* QtDialogs::host() const
{
    return alertHostWindow(m_mainWindow ? m_mainWindow() : nullptr);
}

std::unique_ptr<QMessageBox> QtDialogs::makeAlertBox(const Alert& alert, QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setIcon(iconOf(alert.style));
    box->setText(alert.message);
    box->setInformativeText(alert.informativeText);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // One role for all keeps the buttons in the order given.
    for (const QString& title : alert.buttons)
        box->addButton(title, QMessageBox::ActionRole);
    const QList<QAbstractButton*> buttons = box->buttons();
    if (!buttons.isEmpty()) {
        box->setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
        box->setEscapeButton(buttons.last());
    }
    return box;
}

int QtDialogs::runAlert(const Alert& alert)
{
    const std::unique_ptr<QMessageBox> box = makeAlertBox(alert, host());
    box->exec();
    const int index = int(box->buttons().indexOf(box->clickedButton()));
    return index >= 0 ? index : int(alert.buttons.size()) - 1;
}

std::unique_ptr<QDialog> QtDialogs::makeTextPromptDialog(const TextPrompt& prompt, QWidget* parent, int* chosenButton)
{
    auto dialog = std::make_unique<QDialog>(parent);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(dialog.get());
    auto* message = new QLabel(prompt.message, dialog.get());
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    message->setWordWrap(true);
    layout->addWidget(message);
    if (!prompt.informativeText.isEmpty()) {
        auto* informative = new QLabel(prompt.informativeText, dialog.get());
        informative->setWordWrap(true);
        layout->addWidget(informative);
    }
    auto* field = new QLineEdit(prompt.initialText, dialog.get());
    field->setObjectName(QStringLiteral("text"));
    field->setFixedSize(prompt.fieldSize);
    layout->addWidget(field);
    auto* buttonBox = new QDialogButtonBox(dialog.get());
    for (qsizetype i = 0; i < prompt.buttons.size(); ++i) {
        QPushButton* button = buttonBox->addButton(prompt.buttons[i], QDialogButtonBox::ActionRole);
        button->setDefault(i == 0);
        QObject::connect(button, &QPushButton::clicked, dialog.get(), [dialog = dialog.get(), chosenButton, i] {
            if (chosenButton)
                *chosenButton = int(i);
            dialog->done(int(i) == 0 ? QDialog::Accepted : QDialog::Rejected);
        });
    }
    layout->addWidget(buttonBox);
    return dialog;
}

Dialogs::TextPromptAnswer QtDialogs::runTextPrompt(const TextPrompt& prompt)
{
    int chosen = int(prompt.buttons.size()) - 1; // closing the window cancels
    const std::unique_ptr<QDialog> dialog = makeTextPromptDialog(prompt, host(), &chosen);
    dialog->exec();
    return {chosen, dialog->findChild<QLineEdit*>(QStringLiteral("text"))->text()};
}

std::optional<QUrl> QtDialogs::chooseFolder(const FolderChoice& choice)
{
    QFileDialog dialog(host(), choice.title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (!choice.prompt.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, choice.prompt);
    if (choice.startingFolder)
        dialog.setDirectoryUrl(*choice.startingFolder);
    if (!choice.message.isEmpty())
        dialog.setLabelText(QFileDialog::LookIn, choice.message);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
        return std::nullopt;
    return dialog.selectedUrls().first();
}

QList<QUrl> QtDialogs::chooseFiles(const FileChoice& choice)
{
    QFileDialog dialog(host(), choice.title);
    dialog.setFileMode(choice.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setNameFilters(choice.nameFilters);
    if (!choice.prompt.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, choice.prompt);
    if (!choice.message.isEmpty())
        dialog.setLabelText(QFileDialog::LookIn, choice.message);
    if (choice.startingFolder)
        dialog.setDirectoryUrl(*choice.startingFolder);
    if (!choice.proposedName.isEmpty())
        dialog.selectFile(choice.proposedName);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedUrls();
}

std::unique_ptr<QFileDialog> QtDialogs::makeSavePanel(const SaveLocationChoice& choice, QWidget* parent)
{
    auto dialog = std::make_unique<QFileDialog>(parent, choice.title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    if (!choice.prompt.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, choice.prompt);
    if (!choice.nameFieldLabel.isEmpty())
        dialog->setLabelText(QFileDialog::FileName, choice.nameFieldLabel);
    if (!choice.message.isEmpty())
        dialog->setLabelText(QFileDialog::LookIn, choice.message);
    if (!choice.allowedSuffixes.isEmpty()) {
        QStringList patterns;
        for (const QString& suffix : choice.allowedSuffixes)
            patterns.append(QStringLiteral("*.") + suffix);
        dialog->setNameFilter(patterns.join(u' '));
        dialog->setDefaultSuffix(choice.allowedSuffixes.first());
    }
    if (choice.startingFolder)
        dialog->setDirectoryUrl(*choice.startingFolder);
    if (!choice.proposedName.isEmpty())
        dialog->selectFile(choice.proposedName);
    return dialog;
}

std::optional<QUrl> QtDialogs::chooseSaveLocation(const SaveLocationChoice& choice)
{
    const std::unique_ptr<QFileDialog> dialog = makeSavePanel(choice, host());
    if (dialog->exec() != QDialog::Accepted || dialog->selectedUrls().isEmpty())
        return std::nullopt;
    return dialog->selectedUrls().first();
}

} // namespace lumaroo
