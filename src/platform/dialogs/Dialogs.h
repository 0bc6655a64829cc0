#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace lumaroo {

// The modal questions the workspace asks the user. The application answers them with real windows;
// tests answer them from a script (ScriptedDialogs), so that no code below the shell opens a window.
class Dialogs {
public:
    enum class AlertStyle { informational, warning, critical };

    // A text beneath an alert's texts that the user can read, select and copy but not change, such as
    // the list of files an action will touch; shown in a box of the given size, in the system font.
    struct TextAccessory {
        QString text;
        QSize size{420, 150};
        int pointSize = 12;

        bool operator==(const TextAccessory&) const = default;
    };

    // Buttons in order; the first is the default.
    struct Alert {
        AlertStyle style = AlertStyle::informational;
        QString message;
        QString informativeText;
        QStringList buttons;
        std::optional<TextAccessory> accessory = std::nullopt;
    };

    // An alert with a one-line text field beneath its texts.
    struct TextPrompt {
        QString message;
        QString informativeText;
        QString initialText;
        QStringList buttons;
        QSize fieldSize{280, 24};
    };

    struct TextPromptAnswer {
        int button = -1;
        QString text;
    };

    // One row of a fields prompt: a label before a one-line field that starts with a text, or shows the
    // placeholder while empty.
    struct LabelledField {
        QString label;
        QString initialText;
        QString placeholder;

        bool operator==(const LabelledField&) const = default;
    };

    // An alert with labelled one-line fields beneath its texts, one row each, the labels in a column of
    // their own so that the fields line up. Buttons in order; the first is the default.
    struct FieldsPrompt {
        QString message;
        QString informativeText;
        QList<LabelledField> fields;
        QStringList buttons;
        int labelWidth = 72;
        int labelPointSize = 12;
        QSize fieldSize{260, 24};
        int labelSpacing = 10; // between a label and its field
        int rowSpacing = 8;
        QSize accessorySize{420, 84}; // the block of rows
    };

    // The button chosen (the last when the prompt was closed otherwise) and every field's text, in order.
    struct FieldsPromptAnswer {
        int button = -1;
        QStringList texts;
    };

    struct FolderChoice {
        QString title;
        QString message;
        QString prompt; // the confirming button's title; empty for the default
        std::optional<QUrl> startingFolder;
        // A folder of `startingFolder` to show selected; empty for none.
        QString proposedName;
        // False when the panel must not offer to make a new folder.
        bool canCreateDirectories = true;
    };

    // Existing files to open; `nameFilters` in QFileDialog's form ("Markdown (*.md *.markdown)").
    struct FileChoice {
        QString title;
        QStringList nameFilters;
        bool allowsMultipleSelection = false;
        // Optional: a message above the list, the confirming button's title, and the folder and file
        // name the panel opens on.
        QString message;
        QString prompt;
        std::optional<QUrl> startingFolder;
        QString proposedName;
    };

    // Where to write a file: a save panel opened in a folder (its own default when none) with a
    // proposed name; folders may be created in it.
    struct SaveLocationChoice {
        QString title;
        QString message;
        QString prompt; // the confirming button's title; empty for the default
        QString nameFieldLabel;
        std::optional<QUrl> startingFolder;
        QString proposedName;
        QStringList allowedSuffixes; // without the dot; the first is added to a name that has none of them
    };

    virtual ~Dialogs() = default;

    // The index of the button chosen.
    virtual int runAlert(const Alert& alert) = 0;
    virtual TextPromptAnswer runTextPrompt(const TextPrompt& prompt) = 0;
    virtual FieldsPromptAnswer runFieldsPrompt(const FieldsPrompt& prompt) = 0;
    // The folder chosen, or nothing when the user cancelled.
    virtual std::optional<QUrl> chooseFolder(const FolderChoice& choice) = 0;
    // The files chosen, in the order given; empty when the user cancelled.
    virtual QList<QUrl> chooseFiles(const FileChoice& choice) = 0;
    // The file chosen, or nothing when the user cancelled.
    virtual std::optional<QUrl> chooseSaveLocation(const SaveLocationChoice& choice) = 0;
};

} // namespace lumaroo
