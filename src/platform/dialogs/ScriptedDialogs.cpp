/*
 * Answers dialog questions from queues without opening a window. Each kind of question has its own
 * queue and its own record, so order matters only among questions of one kind. The queues are
 * filled before the code that asks is run, and the records can be read afterwards.
 */
#include "platform/dialogs/ScriptedDialogs.h"

namespace lumaroo {

int ScriptedDialogs::runAlert(const Alert& alert)
{
    // Recorded before the callback runs, so the callback finds this alert last in the list. The
    // queue is consulted only after it, so the callback can still supply the answer.
    alerts.append(alert);
    if (whileAlertShows)
        whileAlertShows(alert);
    // With three buttons the fallback is index 2; with none it is -1.
    if (alertAnswers.empty())
        return int(alert.buttons.size()) - 1;
    const int answer = alertAnswers.front();
    alertAnswers.pop_front();
    return answer;
}

Dialogs::TextPromptAnswer ScriptedDialogs::runTextPrompt(const TextPrompt& prompt)
{
    textPrompts.append(prompt);
    if (textPromptAnswers.empty())
        return {int(prompt.buttons.size()) - 1, prompt.initialText};
    TextPromptAnswer answer = textPromptAnswers.front();
    textPromptAnswers.pop_front();
    return answer;
}

Dialogs::FieldsPromptAnswer ScriptedDialogs::runFieldsPrompt(const FieldsPrompt& prompt)
{
    fieldsPrompts.append(prompt);
    if (fieldsPromptAnswers.empty()) {
        QStringList texts;
        for (const LabelledField& field : prompt.fields)
            texts.append(field.initialText);
        return {int(prompt.buttons.size()) - 1, texts};
    }
    FieldsPromptAnswer answer = fieldsPromptAnswers.front();
    fieldsPromptAnswers.pop_front();
    return answer;
}

std::optional<QUrl> ScriptedDialogs::chooseFolder(const FolderChoice& choice)
{
    folderChoices.append(choice);
    if (folderAnswers.empty())
        return std::nullopt;
    // A queued nullopt also means cancelled, but uses up its place in the queue.
    std::optional<QUrl> answer = folderAnswers.front();
    folderAnswers.pop_front();
    return answer;
}

QList<QUrl> ScriptedDialogs::chooseFiles(const FileChoice& choice)
{
    fileChoices.append(choice);
    if (fileAnswers.empty())
        return {};
    QList<QUrl> answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

std::optional<QUrl> ScriptedDialogs::chooseSaveLocation(const SaveLocationChoice& choice)
{
    saveLocationChoices.append(choice);
    if (saveLocationAnswers.empty())
        return std::nullopt;
    std::optional<QUrl> answer = saveLocationAnswers.front();
    saveLocationAnswers.pop_front();
    return answer;
}

} // namespace lumaroo
