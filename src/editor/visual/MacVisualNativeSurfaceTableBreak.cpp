// Compositions beside a table. What an input method commits right beside a table would join the table's Markdown,
// and the composition's own changes pass without the table rules typed text gets; so line breaks go in first and
// give the composition a paragraph of its own. A composition that commits nothing leaves the text as it found it:
// its breaks are taken back, but only while they can still be vouched for.

#include "editor/visual/MacVisualNativeSurface.h"

#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "workspace/visual/MarkdownVisualSurfaceParticipant.h"

#include <QTimer>

#include <algorithm>

namespace lumaroo {

bool MacVisualNativeSurface::prepareTableBreakForComposition(const QString& text)
{
    const std::shared_ptr<MarkdownVisualSurfaceParticipant> owner = participant;
    // A composition already open owns whatever changes now: breaks inserted under it would become part of it.
    if (text.isEmpty() || !routeInputEnabled || m_nativeDepth != 0 || !m_textView || m_textView->hasMarkedText() ||
        !owner || owner->hasComposition())
        return true;
    const std::optional<qsizetype> stepped = stepOffSelectedTable();
    const TextRange selection = m_textView->selectedRange();
    if (!stepped && !selection.isEmpty())
        return true;
    const qsizetype caret = stepped.value_or(selection.location);

    // Each break goes in as typed text would, and must leave the caret exactly where the composition is to begin.
    const auto insertBreak = [&](const QString& breaks) {
        m_textView->insertText(breaks, std::nullopt, TextChangeOrigin::InputMethod);
        return m_textView && m_textView->selectedRange() == TextRange{caret + breaks.size(), 0};
    };
    qsizetype breakLength = 0;
    if (isTableAttachment(caret - 1)) {
        if (!insertBreak(QStringLiteral("\n\n")))
            return false;
        breakLength = 2;
    } else if (isTableAttachment(caret)) {
        if (!insertBreak(QStringLiteral("\n")))
            return false;
        // The composition goes before the break, so that the table keeps its line after what is composed.
        m_textView->setSelectedRange(TextRange{caret, 0});
        breakLength = 1;
    } else if (blankLineBelowTable(caret)) {
        if (!insertBreak(QStringLiteral("\n")))
            return false;
        breakLength = 1;
    } else {
        return true;
    }
    if (!participant)
        return false;
    preparedTableBreak = PreparedTableBreak{participant->projection().source, TextRange{caret, breakLength}};
    return true;
}

void MacVisualNativeSurface::scheduleTableBreakRemoval()
{
    const std::shared_ptr<MarkdownVisualSurfaceParticipant> owner = participant;
    // While the composition goes on, its breaks stay recorded.
    if (!preparedTableBreak || !m_textView || m_textView->hasMarkedText() || !owner || owner->hasComposition())
        return;
    const PreparedTableBreak prepared = std::move(*preparedTableBreak);
    preparedTableBreak.reset();
    // The composition committed something: the breaks now separate it from the table and stay.
    if (!(owner->projection().source == prepared.source))
        return;
    const TextRange selection = m_textView->selectedRange();
    // Not from inside the submission that ended the composition: the edit that takes the breaks back is one of
    // its own. The timer's context drops the removal with the surface.
    QTimer::singleShot(
        0, this, [this, selection, prepared] { removePreparedTableBreak(selection, prepared.source, prepared.range); });
}

void MacVisualNativeSurface::removePreparedTableBreak(TextRange selection, const ProjectionText& source,
                                                      TextRange range)
{
    const std::shared_ptr<MarkdownVisualSurfaceParticipant> owner = participant;
    if (!owner || !m_textView || !routeInputEnabled || m_nativeDepth != 0)
        return;
    // Anything that happened in between may have given the breaks a meaning of their own: they are left in place.
    if (m_textView->selectedRange() != selection || m_textView->hasMarkedText() || owner->hasComposition() ||
        owner->hasPendingEdit())
        return;
    const MarkdownVisualProjection& projection = owner->projection();
    if (!(projection.source == source))
        return;
    const QString& shown = m_textView->rawText();
    if (range.isEmpty() || range.location < 0 || range.end() > shown.size())
        return;
    const QStringView removed = QStringView(shown).sliced(range.location, range.length);
    if (!std::all_of(removed.begin(), removed.end(), [](QChar c) { return c == u'\n'; }))
        return;
    try {
        const MarkdownVisualProjection::PreparedEdit deletion =
            projection.prepareEdit(MarkdownVisualProjection::Range{range.location, range.length}, QString());
        if (!deletion.update.displayPatchMatches(MarkdownVisualProjection::Range{range.location, range.length},
                                                 QString()))
            return;
    } catch (...) {
        // A deletion the projection cannot make exactly is no removal of what was inserted.
        return;
    }

    // The deletion beside the table is the surface's own: the rule that selects a table instead of deleting next to
    // it stands aside for it.
    const QPointer<MacVisualNativeSurface> self = this;
    bypassesTablePolicy = true;
    m_textView->setSelectedRange(TextRange{range.end(), 0});
    m_textView->insertText(QString(), range, TextChangeOrigin::InputMethod);
    if (self)
        bypassesTablePolicy = false;
}

} // namespace lumaroo
