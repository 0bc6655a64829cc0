/*
 * Builds and runs the application's modal dialogs: alerts, text and field prompts, and file
 * panels. Each run method and chooser makes a dialog on the current host window, connects handlers
 * that copy the answer into its own local variables, and passes the dialog to runToEnd(), which
 * blocks until it has ended. The handlers must be connected before that call, because the dialog
 * is gone after it. The make functions only build and show nothing. Alerts and field prompts share
 * one message box builder, and both place their extra widget through addAccessory().
 */
#include "app/dialogs/QtDialogs.h"

#include "ui/sheets/AlertTitleWidth.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace lumaroo {

namespace {

// Runs a dialog made on the heap to its end and deletes it when it is still there. A dialog is deleted
// with its parent window, so it may be gone when exec() returns: every answer is taken from its signals
// as it is given, never read from the dialog afterwards.
void runToEnd(std::unique_ptr<QDialog> owned)
{
    // Ownership leaves the unique_ptr before the dialog runs; otherwise a parent destroyed during
    // exec() and the unique_ptr would both delete it. The QPointer turns null when the dialog is
    // destroyed, and deleting null does nothing.
    const QPointer<QDialog> dialog(owned.release());
    dialog->exec();
    delete dialog.data();
}

// What a file dialog answered, taken as it was accepted.
struct FileAnswer {
    // Stays false when the dialog is cancelled or destroyed with its parent.
    bool accepted = false;
    QList<QUrl> urls;

    // The handler keeps a pointer to this answer, so the answer must stay at its address while the
    // dialog lives.
    void listenTo(QFileDialog* dialog)
    {
        QObject::connect(dialog, &QDialog::accepted, dialog, [this, dialog] {
            accepted = true;
            urls = dialog->selectedUrls();
        });
    }
};

QMessageBox::Icon iconOf(Dialogs::AlertStyle style)
{
    // No default case, so the compiler can warn about a style without an icon. The informational
    // style leaves the switch for the common return below.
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

// The accessory's text view: the user selects and copies from it but cannot change it.
QPlainTextEdit* makeAccessoryView(const Dialogs::TextAccessory& accessory, QWidget* parent)
{
    auto* view = new QPlainTextEdit(parent);
    view->setObjectName(QStringLiteral("accessory"));
    view->setPlainText(accessory.text);
    view->setReadOnly(true);
    // Set after setReadOnly(), which chooses interaction flags of its own and would overwrite
    // these.
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setFrameShape(QFrame::NoFrame);
    // The viewport paints its own background, so it is switched off along with the style sheet's,
    // and the dialog shows through behind the text.
    view->viewport()->setAutoFillBackground(false);
    view->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(accessory.pointSize);
    view->setFont(font);
    // A fixed size keeps long text from stretching the box; the view scrolls instead.
    view->setFixedSize(accessory.size);
    return view;
}

// Puts an accessory beneath the texts, above the buttons. The message box lays its parts out in a
// grid whose last row holds the buttons; that row moves one down.
void addAccessory(QMessageBox& box, QWidget* view)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    auto* buttons = box.findChild<QDialogButtonBox*>();
    // When the box is not laid out as expected, the view goes wherever its layout puts a new
    // widget.
    if (!grid || !buttons) {
        box.layout()->addWidget(view);
        return;
    }
    int row = 0;
    int column = 0;
    int rowSpan = 0;
    int columnSpan = 0;
    // Read before the button row is taken out, since the grid knows no position for it afterwards.
    // Removal ends only the layout's hold on the buttons; they remain children of the box.
    grid->getItemPosition(grid->indexOf(buttons), &row, &column, &rowSpan, &columnSpan);
    grid->removeWidget(buttons);
    // In the column of the texts: beside the icon when there is one.
    int textColumn = 0;
    // This is the object name Qt gives the label of the main text. If the label is missing or not
    // in the grid, the view goes in column 0.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")); label && grid->indexOf(label) >= 0) {
        int labelRow = 0;
        int labelRowSpan = 0;
        int labelColumnSpan = 0;
        grid->getItemPosition(grid->indexOf(label), &labelRow, &textColumn, &labelRowSpan, &labelColumnSpan);
    }
    // With the buttons found in row 3 and the label in column 2, the view takes row 3, column 2,
    // and the buttons move to row 4 with their old column and spans.
    grid->addWidget(view, row, textColumn, 1, 1);
    grid->addWidget(buttons, row + 1, column, rowSpan, columnSpan);
}

// The rows of a fields prompt: each label in a column of one width, so that the fields line up.
QWidget* makeFieldRows(const Dialogs::FieldsPrompt& prompt, QWidget* parent)
{
    auto* rows = new QWidget(parent);
    rows->setObjectName(QStringLiteral("fields"));
    rows->setFixedSize(prompt.accessorySize);
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(prompt.rowSpacing);
    // This stretch and the one after the loop share the spare height, so the rows sit in the
    // middle of the fixed area.
    column->addStretch(1);
    QFont labelFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    labelFont.setPointSize(prompt.labelPointSize);
    labelFont.setWeight(QFont::Medium);
    for (qsizetype i = 0; i < prompt.fields.size(); ++i) {
        const Dialogs::LabelledField& field = prompt.fields[i];
        auto* row = new QHBoxLayout;
        row->setSpacing(prompt.labelSpacing);
        auto* label = new QLabel(field.label, rows);
        label->setFont(labelFont);
        label->setFixedWidth(prompt.labelWidth);
        auto* edit = new QLineEdit(field.initialText, rows);
        // makeFieldsPromptBox() and runFieldsPrompt() find the fields by these names, "field0",
        // "field1" and so on, in the order of prompt.fields.
        edit->setObjectName(QStringLiteral("field%1").arg(i));
        edit->setPlaceholderText(field.placeholder);
        edit->setFixedSize(prompt.fieldSize);
        // Lets a mnemonic in the label's text move the focus to this field.
        label->setBuddy(edit);
        row->addWidget(label, 0, Qt::AlignVCenter);
        row->addWidget(edit, 0, Qt::AlignVCenter);
        // Takes the spare width, so that label and field stay together at the start of the row.
        row->addStretch(1);
        column->addLayout(row);
    }
    column->addStretch(1);
    return rows;
}

} // namespace

// Keeps the function, not a window, and asks it anew for each dialog, so the main window may
// appear or change later.
QtDialogs::QtDialogs(std::function<QWidget*()> mainWindow) : m_mainWindow(std::move(mainWindow)) {}

QWidget* QtDialogs::alertHostWindow(QWidget* mainWindow)
{
    // A child widget or a hidden window gives no host, and the dialog then opens without a parent.
    // A minimised window still counts as visible in Qt.
    if (!mainWindow || !mainWindow->isWindow() || !mainWindow->isVisible())
        return nullptr;
    return mainWindow;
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
    // Window modality blocks the parent and its ancestors, so it needs a parent; without one the
    // box blocks the whole application.
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // One role for all keeps the buttons in the order given.
    for (const QString& title : alert.buttons)
        box->addButton(title, QMessageBox::ActionRole);
    // A button's position in this list is taken as its index in alert.buttons, here and in the run
    // methods.
    const QList<QAbstractButton*> buttons = box->buttons();
    // first() and last() must not be called on an empty list. With a single button, that one is
    // both the default and the escape button.
    if (!buttons.isEmpty()) {
        box->setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
        // Named explicitly because Qt ignores Escape and closing when it cannot work out an escape
        // button from the roles.
        box->setEscapeButton(buttons.last());
    }
    if (alert.accessory)
        addAccessory(*box, makeAccessoryView(*alert.accessory, box.get()));
    keepAlertTitleWhole(*box);
    return box;
}

int QtDialogs::runAlert(const Alert& alert)
{
    std::unique_ptr<QMessageBox> box = makeAlertBox(alert, host());
    // Closing the box without a button answers as its last button does.
    int chosen = int(alert.buttons.size()) - 1;
    // With three buttons the answer starts at 2, with none at -1. Qt itself adds an OK button to a
    // box that has none when it is shown; that button is not in this list, so the answer stays -1.
    const QList<QAbstractButton*> buttons = box->buttons();
    QObject::connect(box.get(), &QMessageBox::buttonClicked, box.get(), [&chosen, buttons](QAbstractButton* button) {
        if (const qsizetype index = buttons.indexOf(button); index >= 0)
            chosen = int(index);
    });
    runToEnd(std::move(box));
    return chosen;
}

// chosenButton may be null; otherwise it must stay valid as long as the dialog. It is written only
// on a click, so the caller presets the answer for a closed window.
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
    // runTextPrompt() finds the field by this name.
    field->setObjectName(QStringLiteral("text"));
    field->setFixedSize(prompt.fieldSize);
    layout->addWidget(field);
    auto* buttonBox = new QDialogButtonBox(dialog.get());
    for (qsizetype i = 0; i < prompt.buttons.size(); ++i) {
        QPushButton* button = buttonBox->addButton(prompt.buttons[i], QDialogButtonBox::ActionRole);
        // Return in the text field presses the first button.
        button->setDefault(i == 0);
        // Buttons with the action role do not end a dialog by themselves, so each click stores its
        // index and then calls done(). Only the first button gives Accepted.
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
    std::unique_ptr<QDialog> dialog = makeTextPromptDialog(prompt, host(), &chosen);
    // Starts with the initial text, because textChanged reports only later changes and an
    // untouched field sends none.
    QString text = prompt.initialText;
    QObject::connect(dialog->findChild<QLineEdit*>(QStringLiteral("text")), &QLineEdit::textChanged, dialog.get(),
                     [&text](const QString& changed) { text = changed; });
    runToEnd(std::move(dialog));
    // The text comes back whichever button was chosen, so a caller has to look at the index to
    // recognise a cancel.
    return {chosen, text};
}

std::unique_ptr<QMessageBox> QtDialogs::makeFieldsPromptBox(const FieldsPrompt& prompt, QWidget* parent)
{
    Alert alert;
    alert.message = prompt.message;
    alert.informativeText = prompt.informativeText;
    alert.buttons = prompt.buttons;
    std::unique_ptr<QMessageBox> box = makeAlertBox(alert, parent);
    QWidget* rows = makeFieldRows(prompt, box.get());
    // The rows take the same place as an alert's text view, between the texts and the buttons.
    addAccessory(*box, rows);
    // Typing starts in the first field, not on the default button.
    if (auto* first = rows->findChild<QLineEdit*>(QStringLiteral("field0")))
        first->setFocus();
    return box;
}

Dialogs::FieldsPromptAnswer QtDialogs::runFieldsPrompt(const FieldsPrompt& prompt)
{
    std::unique_ptr<QMessageBox> box = makeFieldsPromptBox(prompt, host());
    // Closing the box without a button answers as its last button does.
    FieldsPromptAnswer answer{int(prompt.buttons.size()) - 1, {}};
    // Each field's entry is appended before its handler is connected, so index i exists when the
    // handler writes to it. Fields the user leaves alone answer with their initial text.
    for (qsizetype i = 0; i < prompt.fields.size(); ++i) {
        answer.texts.append(prompt.fields[i].initialText);
        auto* edit = box->findChild<QLineEdit*>(QStringLiteral("field%1").arg(i));
        // The index is copied because the loop variable changes; the answer is held by reference
        // and outlives the box, as runToEnd() returns first.
        QObject::connect(edit, &QLineEdit::textChanged, box.get(),
                         [&answer, i](const QString& text) { answer.texts[i] = text; });
    }
    const QList<QAbstractButton*> buttons = box->buttons();
    QObject::connect(box.get(), &QMessageBox::buttonClicked, box.get(), [&answer, buttons](QAbstractButton* button) {
        if (const qsizetype index = buttons.indexOf(button); index >= 0)
            answer.button = int(index);
    });
    runToEnd(std::move(box));
    return answer;
}

std::unique_ptr<QFileDialog> QtDialogs::makeFolderPanel(const FolderChoice& choice, QWidget* parent)
{
    auto dialog = std::make_unique<QFileDialog>(parent, choice.title);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    // A read-only panel offers no "New Folder" (nor renaming or deleting in its list).
    dialog->setOption(QFileDialog::ReadOnly, !choice.canCreateDirectories);
    // An empty text leaves Qt's own label in place, here and for the other labels.
    if (!choice.prompt.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, choice.prompt);
    // The folder is set before the name is selected, since selectFile() takes a plain name
    // relative to the dialog's current directory.
    if (choice.startingFolder)
        dialog->setDirectoryUrl(*choice.startingFolder);
    if (!choice.proposedName.isEmpty())
        dialog->selectFile(choice.proposedName);
    // A Qt file dialog has no line for a message, so the message replaces the label beside the
    // folder selector.
    if (!choice.message.isEmpty())
        dialog->setLabelText(QFileDialog::LookIn, choice.message);
    return dialog;
}

std::optional<QUrl> QtDialogs::chooseFolder(const FolderChoice& choice)
{
    std::unique_ptr<QFileDialog> dialog = makeFolderPanel(choice, host());
    FileAnswer answer;
    answer.listenTo(dialog.get());
    runToEnd(std::move(dialog));
    // Cancelling, or losing the dialog with its parent window, leaves accepted false and so gives
    // no folder.
    if (!answer.accepted || answer.urls.isEmpty())
        return std::nullopt;
    return answer.urls.first();
}

QList<QUrl> QtDialogs::chooseFiles(const FileChoice& choice)
{
    auto dialog = std::make_unique<QFileDialog>(host(), choice.title);
    dialog->setFileMode(choice.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setNameFilters(choice.nameFilters);
    if (!choice.prompt.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, choice.prompt);
    if (!choice.message.isEmpty())
        dialog->setLabelText(QFileDialog::LookIn, choice.message);
    if (choice.startingFolder)
        dialog->setDirectoryUrl(*choice.startingFolder);
    if (!choice.proposedName.isEmpty())
        dialog->selectFile(choice.proposedName);
    FileAnswer answer;
    answer.listenTo(dialog.get());
    runToEnd(std::move(dialog));
    // An empty list stands for a cancelled dialog.
    return answer.accepted ? answer.urls : QList<QUrl>();
}

std::unique_ptr<QFileDialog> QtDialogs::makeSavePanel(const SaveLocationChoice& choice, QWidget* parent)
{
    auto dialog = std::make_unique<QFileDialog>(parent, choice.title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile admits a name that does not exist yet, which saving a new file needs.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    if (!choice.prompt.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, choice.prompt);
    if (!choice.nameFieldLabel.isEmpty())
        dialog->setLabelText(QFileDialog::FileName, choice.nameFieldLabel);
    if (!choice.message.isEmpty())
        dialog->setLabelText(QFileDialog::LookIn, choice.message);
    // Suffixes come without their dot: "md" and "markdown" give the filter "*.md *.markdown". The
    // first is also the default, so a typed "notes" becomes "notes.md". An empty list sets neither
    // filter nor default suffix.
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
    std::unique_ptr<QFileDialog> dialog = makeSavePanel(choice, host());
    FileAnswer answer;
    answer.listenTo(dialog.get());
    runToEnd(std::move(dialog));
    if (!answer.accepted || answer.urls.isEmpty())
        return std::nullopt;
    // In this mode the dialog yields one location, so the first URL is the whole answer.
    return answer.urls.first();
}

} // namespace lumaroo
