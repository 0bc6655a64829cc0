#pragma once

#include "platform/dialogs/Dialogs.h"

#include <QList>

#include <deque>
#include <functional>

namespace lumaroo {

// Dialogs answered from a script: each question takes the next queued answer of its kind, or the
// fallback when none is queued (the last button, an empty prompt, a fields prompt left as it was shown, no folder, no
// files, no save location), and is recorded.
class ScriptedDialogs final : public Dialogs {
public:
    int runAlert(const Alert& alert) override;
    TextPromptAnswer runTextPrompt(const TextPrompt& prompt) override;
    FieldsPromptAnswer runFieldsPrompt(const FieldsPrompt& prompt) override;
    std::optional<QUrl> chooseFolder(const FolderChoice& choice) override;
    QList<QUrl> chooseFiles(const FileChoice& choice) override;

    std::optional<QUrl> chooseSaveLocation(const SaveLocationChoice& choice) override;

    // Runs while an alert is up, before it is answered: what another program or the user does meanwhile.
    std::function<void(const Alert&)> whileAlertShows;

    std::deque<int> alertAnswers;
    std::deque<TextPromptAnswer> textPromptAnswers;
    std::deque<FieldsPromptAnswer> fieldsPromptAnswers;
    std::deque<std::optional<QUrl>> folderAnswers;
    std::deque<QList<QUrl>> fileAnswers;

    std::deque<std::optional<QUrl>> saveLocationAnswers;

    QList<Alert> alerts;
    QList<TextPrompt> textPrompts;
    QList<FieldsPrompt> fieldsPrompts;
    QList<FolderChoice> folderChoices;
    QList<FileChoice> fileChoices;

    QList<SaveLocationChoice> saveLocationChoices;
};

} // namespace lumaroo
