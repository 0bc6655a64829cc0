/*
 * Turns the assistant's catalogue into menu groups of titles and integer tags, a tag being the
 * action's index in AITextAction::allActions(). EditorPane's onAIAction looks the tag up in that
 * same list, so both sides rely on its order staying the same.
 */
#include "ui/pane/EditorAIMenuEntries.h"

#include "ai/prompts/AITextAction.h"

namespace lumaroo {

MarkdownNSTextView::AIMenuEntries editorAIMenuEntries()
{
    using Entries = MarkdownNSTextView::AIMenuEntries;
    const QList<AITextAction> all = AITextAction::allActions();
    // A group lists only what the catalogue holds, each under the tag the editor hands back.
    const auto group = [&all](const QList<AITextAction>& actions) {
        QList<Entries::Entry> entries;
        for (const AITextAction& action : actions) {
            const qsizetype tag = all.indexOf(action);
            // indexOf gives -1 for an action the catalogue lacks; the entry is dropped, as the
            // pane ignores negative tags.
            if (tag >= 0)
                entries.append({int(tag), action.title()});
        }
        return entries;
    };
    Entries entries;
    entries.quickActions = group(AITextAction::primaryActions());
    entries.reviewActions = group(AITextAction::reviewActions());
    entries.toneActions = group(AITextAction::toneActions());
    entries.styleActions = group(AITextAction::styleActions());
    entries.markdownActions = group(AITextAction::markdownActions());
    entries.documentActions = group(AITextAction::documentActions());
    const qsizetype custom = all.indexOf(AITextAction::customInstruction());
    if (custom >= 0)
        entries.customInstructionTag = int(custom);
    // Counts the whole catalogue, not the grouped entries.
    entries.actionCount = int(all.size());
    return entries;
}

} // namespace lumaroo
