// The insert-image dialog: a typed path or address becomes an image reference in place of the selection,
// or the choice goes on to the open panel that copies image files into the asset folder.

#include "workspace/assets/WorkspaceAssets.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "workspace/assets/ImageDialogAltText.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QPointer>

namespace lumaroo {

namespace {

// The values are positions in the button list that insertImagePrompt builds, so the list and this
// enum must change together. Cancel, at position 2, has no name because showInsertImageDialog
// leaves on anything that is neither 0 nor 1.
enum ImageDialogButton { insertButton = 0, chooseFileButton = 1 };

Dialogs::FieldsPrompt insertImagePrompt(const QString& defaultAltText, bool isDraft)
{
    Dialogs::FieldsPrompt prompt;
    prompt.message = localizedString(QStringLiteral("image.dialog.title"));
    prompt.informativeText = localizedString(isDraft ? QStringLiteral("image.dialog.message.unsaved")
                                                     : QStringLiteral("image.dialog.message"));
    prompt.buttons = {localizedString(QStringLiteral("button.insert")),
                      localizedString(QStringLiteral("image.dialog.chooseFile")),
                      localizedString(QStringLiteral("button.cancel"))};
    // The order is fixed: showInsertImageDialog reads the alternative text as text 0 and the path
    // as text 1.
    prompt.fields = {{localizedString(QStringLiteral("image.dialog.alt")), defaultAltText,
                      localizedString(QStringLiteral("image.dialog.altPlaceholder"))},
                     {localizedString(QStringLiteral("image.dialog.path")), QString(),
                      localizedString(QStringLiteral("image.dialog.pathPlaceholder"))}};
    return prompt;
}

} // namespace

void WorkspaceAssets::showInsertImageDialog()
{
    if (!m_callbacks.requireOpenDocument())
        return;
    if (m_context.tabs().activeSessionID() && !m_callbacks.confirmEditorContent(*m_context.tabs().activeSessionID()))
        return;
    // Taken before the dialog opens, so that the check after it has the earlier state to compare
    // with.
    const ContentActionOrigin origin = m_callbacks.captureContentActionOrigin();
    const DocumentSession active = m_context.tabs().activeSession();
    const DocumentTextRange selection = m_callbacks.activeSelectionRange();
    // With location 5 and length 3 this takes characters 5, 6 and 7; a bare caret gives an empty
    // string.
    const QString selected =
        selection.length >= 1 ? active.text().mid(selection.location, selection.length) : QString();
    const Dialogs::FieldsPrompt prompt =
        insertImagePrompt(imageDialogAltTextFromSelection(selected), !active.fileURL.has_value());

    // The pointer turns null when m_lifetime is destroyed. It has to be tested before any member
    // is used after the dialog, which is why it comes first in the condition below.
    const QPointer<QObject> alive(&m_lifetime);
    const Dialogs::FieldsPromptAnswer answer = m_context.dialogs().runFieldsPrompt(prompt);
    // The dialog ran the event loop: the document, its text or the tabs may have changed meanwhile.
    if (!alive || !m_callbacks.verifyContentActionOrigin(origin))
        return;
    const QString altText = answer.texts.value(0).trimmed();
    if (answer.button == chooseFileButton) {
        // The text goes on as typed, even when empty; the default description is filled in only
        // for a typed path.
        insertImageFromOpenPanel(altText);
        return;
    }
    if (answer.button != insertButton)
        return;
    const QString path = answer.texts.value(1).trimmed();
    // The path is already trimmed, so one made of spaces alone is refused here too.
    if (path.isEmpty()) {
        m_context.setStatusMessage(localizedString(QStringLiteral("status.imageAddressRequired")));
        return;
    }
    if (insertImageReference(path, altText.isEmpty() ? localizedString(QStringLiteral("image.alt")) : altText))
        m_context.setStatusMessage(localizedString(QStringLiteral("status.insertedImageMarkdown")));
}

} // namespace lumaroo
