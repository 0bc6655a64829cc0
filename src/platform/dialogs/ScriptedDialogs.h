#pragma once

#include "platform/dialogs/Dialogs.h"

#include <QList>

#include <deque>

namespace lumaroo {

// Dialogs answered from a script: each question takes the next queued answer of its kind, or the
// fallback when none is queued (the last button, an empty prompt, no folder or file), and is recorded.
class ScriptedDialogs final : public Dialogs {
public:
    int runAlert(const Alert& alert) override;
    TextPromptAnswer runTextPrompt(const TextPrompt& prompt) override;
    std::optional<QUrl> chooseFolder(const FolderChoice& choice) override;
    std::optional<QUrl> chooseSaveLocation(const SaveLocationChoice& choice) override;

    std::deque<int> alertAnswers;
    std::deque<TextPromptAnswer> textPromptAnswers;
    std::deque<std::optional<QUrl>> folderAnswers;
    std::deque<std::optional<QUrl>> saveLocationAnswers;

    QList<Alert> alerts;
    QList<TextPrompt> textPrompts;
    QList<FolderChoice> folderChoices;
    QList<SaveLocationChoice> saveLocationChoices;
};

} // namespace lumaroo
