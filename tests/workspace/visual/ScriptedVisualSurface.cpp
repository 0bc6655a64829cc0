/*
 * Stands in for a native text view in tests, holding one observation that typing and installs
 * update. Both kinds of install go through beginInstall, which may refuse, and then finishInstall,
 * which changes the view and records what was installed. Hooks and flags let a test interrupt or
 * fail either stage.
 */
#include "workspace/visual/ScriptedVisualSurface.h"

#include "workspace/visual/MarkdownVisualParticipantError.h"

#include <stdexcept>

namespace lumaroo::test {

ScriptedVisualSurface::ScriptedVisualSurface(const QString& displayText, DocumentTextRange selection)
{
    view.displayText = displayText;
    view.selection = selection;
    view.isFocused = true;
}

void ScriptedVisualSurface::type(DocumentTextRange range, const QString& text)
{
    view.displayText.replace(range.location, range.length, text);
    // Typing moves the generation on while an install leaves it alone. The caret lands behind the
    // new text: "ab" typed at 2 puts it at 4.
    ++view.generation;
    view.selection = {range.location + text.size(), 0};
}

void ScriptedVisualSurface::beginInstall(const MarkdownVisualNativeObservation& expected)
{
    // Runs before the comparison below, so a hook that types into the view makes the caller's
    // expectation outdated and the install is refused.
    if (duringInstall)
        duringInstall();
    if (throwOnInstall)
        throw std::runtime_error("install refused by the view");
    // A real view refuses to install over text it was not told about.
    if (!(expected == view))
        throw MarkdownVisualParticipantError(MarkdownVisualParticipantError::Case::unconfirmedInput);
}

void ScriptedVisualSurface::finishInstall(Install install)
{
    view.displayText = install.displayText;
    view.selection = install.selection;
    // Recorded before the simulated failure, so a failed verification still leaves the new text in
    // the view and an entry in installs.
    installs.append(std::move(install));
    if (failVerification) {
        view.hasUnknownMutation = true;
        throw MarkdownVisualParticipantError(MarkdownVisualParticipantError::Case::unconfirmedInput);
    }
}

void ScriptedVisualSurface::installProjection(const MarkdownVisualProjection& projection, DocumentTextRange selection,
                                              const MarkdownVisualNativeObservation& expected,
                                              std::optional<ChangedBlocks> changedBlocks)
{
    beginInstall(expected);
    // The leading false marks a full projection in the record; a paragraph update stores true.
    finishInstall({false, projection.displayText, selection, changedBlocks});
}

void ScriptedVisualSurface::applyCommittedParagraphUpdate(const MarkdownVisualCommittedParagraphUpdate& update,
                                                          DocumentTextRange selection,
                                                          const MarkdownVisualNativeObservation& expected)
{
    // Checked against both the caller's expectation and the actual view, before the duringInstall
    // hook can run. Changes made by the hook are left to beginInstall's comparison.
    update.validateInstall(expected, selection);
    update.validateInstall(view, selection);
    beginInstall(expected);
    // Only the paragraph's characters change, as in the real view; the result must be the whole new display.
    QString spliced = view.displayText;
    spliced.replace(update.displayPatch.range.location, update.displayPatch.range.length,
                    update.displayPatch.replacementText);
    // Throws before finishInstall, so a mismatched patch neither alters the view nor adds a
    // record.
    if (!(update.projection.displayText == spliced))
        throw std::logic_error("the paragraph update does not lead to the new display");
    finishInstall({true, spliced, selection, std::nullopt});
}

} // namespace lumaroo::test
