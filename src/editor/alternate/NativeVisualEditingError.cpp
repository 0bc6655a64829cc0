/*
 * Gives each failure of the direct visual controller a sentence to show the user. The text is
 * composed from the case at construction and kept in m_what as a std::string; a rejected list
 * command takes its sentence from the list command's own reason instead.
 */
#include "editor/alternate/NativeVisualEditingError.h"

namespace lumaroo {

NativeVisualEditingError::NativeVisualEditingError(Case errorCase) : m_case(errorCase)
{
    m_what = message().toStdString();
}

NativeVisualEditingError
NativeVisualEditingError::listCommandRejected(MarkdownListEditingCommand::UnsupportedReason reason)
{
    NativeVisualEditingError error(Case::listCommandRejected);
    error.m_reason = reason;
    // The constructor composed the text before a reason was set, which for this case gives an
    // empty string, so it is composed again here.
    error.m_what = error.message().toStdString();
    return error;
}

QString NativeVisualEditingError::message() const
{
    switch (m_case) {
    case Case::listCommandRejected:
        return m_reason ? MarkdownListEditingCommand::message(*m_reason) : QString();
    case Case::inputInProgress:
        return QStringLiteral("Finish composing text before changing the list.");
    case Case::detachedEditor:
        return QStringLiteral("The editor is no longer attached.");
    case Case::projectionChanged:
        return QStringLiteral("The displayed text no longer matches the document.");
    case Case::unconfirmedNativeEdit:
        return QStringLiteral("Unconfirmed text is being preserved. Recover it before continuing.");
    case Case::suspendedForHandoff:
        return QStringLiteral("Wait until the editor switch finishes.");
    case Case::listPresentationChanged:
        return QStringLiteral("This change would alter formatting elsewhere in the list. Edit its Markdown in Source.");
    }
    return QString();
}

} // namespace lumaroo
