// The insert-image dialog: a typed path or address becomes an image reference in place of the selection,
// or the choice goes on to the open panel that copies image files into the asset folder.

#include "workspace/core/MarkdownWorkspace.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "workspace/assets/ImageDialogAltText.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QPointer>

namespace lumaroo {

namespace {

// Localized strings become a prompt, and its answer leads to an image reference, a hand-over to
// the open panel, or no change. What the answer will act on is captured before the prompt runs and
// checked again after it closes, before any text is read from the answer. The typed alternative
// text serves both routes, while the typed path counts only for a direct insert.
enum ImageDialogButton { insertButton = 0, chooseFileButton = 1 };

Dialogs::FieldsPrompt insertImagePrompt(const QString& defaultAltText, bool isDraft)
{
    Dialogs::FieldsPrompt prompt;
    prompt.message = localizedString(QStringLiteral("image.dialog.title"));
    prompt.informativeText = localizedString(isDraft ? QStringLiteral("image.dialog.message.unsaved")
                                                     : QStringLiteral("image.dialog.message"));
    // The order must match ImageDialogButton, since the answer's button is compared with those
    // values. Cancel has no value there and ends the action as neither of the two.
    prompt.buttons = {localizedString(QStringLiteral("button.insert")),
                      localizedString(QStringLiteral("image.dialog.chooseFile")),
                      localizedString(QStringLiteral("button.cancel"))};
    // The answer's texts are read by position: 0 is the alternative text, 1 the path.
    prompt.fields = {{localizedString(QStringLiteral("image.dialog.alt")), defaultAltText,
                      localizedString(QStringLiteral("image.dialog.altPlaceholder"))},
                     {localizedString(QStringLiteral("image.dialog.path")), QString(),
                      localizedString(QStringLiteral("image.dialog.pathPlaceholder"))}};
    return prompt;
}

} // namespace

void MarkdownWorkspace::showInsertImageDialog()
{
    if (!requireOpenDocument())
        return;
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    const ContentActionOrigin origin = captureContentActionOrigin();
    const DocumentSession active = activeSession();
    const DocumentTextRange selection = activeSelectionRange();
    // With location 4 and length 3 this takes characters 4 to 6; a bare caret gives an empty
    // string.
    const QString selected =
        selection.length >= 1 ? active.text().mid(selection.location, selection.length) : QString();
    const Dialogs::FieldsPrompt prompt =
        insertImagePrompt(imageDialogAltTextFromSelection(selected), !active.fileURL.has_value());

    // Becomes null if the workspace is destroyed while the dialog is open, so it has to be tested
    // before any member is used.
    const QPointer<MarkdownWorkspace> workspace(this);
    const Dialogs::FieldsPromptAnswer answer = m_services.dialogs.runFieldsPrompt(prompt);
    // The dialog ran the event loop: the document, its text or the tabs may have changed meanwhile.
    if (!workspace || !verifyContentActionOrigin(origin))
        return;
    const QString altText = answer.texts.value(0).trimmed();
    if (answer.button == chooseFileButton) {
        insertImageFromOpenPanel(altText);
        return;
    }
    if (answer.button != insertButton)
        return;
    const QString path = answer.texts.value(1).trimmed();
    // A path of spaces alone is trimmed to nothing and also ends here, with the document
    // unchanged.
    if (path.isEmpty()) {
        setStatusMessage(localizedString(QStringLiteral("status.imageAddressRequired")));
        return;
    }
    // The localized default stands in for blank alternative text only here; the open panel is
    // handed the blank as it is.
    if (insertImageReference(path, altText.isEmpty() ? localizedString(QStringLiteral("image.alt")) : altText))
        setStatusMessage(localizedString(QStringLiteral("status.insertedImageMarkdown")));
}

} // namespace lumaroo
