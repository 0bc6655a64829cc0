/*
 * Ties a request to the exact document text it came from. A draft picks the selection or the full
 * text as its input, and applicationContext() freezes that choice with a document snapshot, but
 * only if range and input agree. Later, validate() compares the frozen snapshot with the current
 * document and names the first obstacle. The setters of draft and result announce changes through
 * `changed()`.
 */
#include "ai/controller/AIRequestState.h"

#include <QTextBoundaryFinder>

namespace lumaroo {

bool aiRangeConverts(const QString& text, AITextRange range)
{
    // Subtracts instead of adding location and length, so a huge length cannot overflow. With 10
    // units of text, location 8 allows a length of at most 2.
    if (range.location < 0 || range.length < 0 || range.location > text.size() ||
        range.length > text.size() - range.location)
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const auto onBoundary = [&](qsizetype position) {
        if (position == 0 || position == text.size())
            return true;
        finder.setPosition(position);
        return finder.isAtBoundary();
    };
    // Both ends must pass. For "e" followed by a combining accent, two units, the range 0 to 1
    // fails because position 1 splits the character, while 0 to 2 passes.
    return onBoundary(range.location) && onBoundary(range.location + range.length);
}

QString aiTextInRange(const QString& text, AITextRange range)
{
    return text.mid(range.location, range.length);
}

QString localizationKey(AISourceValidation validation)
{
    switch (validation) {
    case AISourceValidation::unavailable:
        return QStringLiteral("ai.source.unavailable");
    case AISourceValidation::differentDocument:
        return QStringLiteral("ai.source.differentDocument");
    case AISourceValidation::documentChanged:
        return QStringLiteral("ai.source.documentChanged");
    case AISourceValidation::inputInProgress:
        return QStringLiteral("ai.source.inputInProgress");
    case AISourceValidation::invalidRange:
        return QStringLiteral("ai.source.invalidRange");
    case AISourceValidation::valid:
        return {};
    }
    return {};
}

// The order decides which reason is reported: the first failing check wins. Text is compared
// before the range, so the range is only tested against the text it was made for.
AISourceValidation AIApplicationContext::validate(const std::optional<AIDocumentSnapshot>& current) const
{
    if (!current || current->documentID.isEmpty())
        return AISourceValidation::unavailable;
    if (current->documentID != source.documentID)
        return AISourceValidation::differentDocument;
    if (!current->isReadyForAI)
        return AISourceValidation::inputInProgress;
    if (current->text != source.text)
        return AISourceValidation::documentChanged;
    if (!aiRangeConverts(current->text, sourceRange))
        return AISourceValidation::invalidRange;
    return AISourceValidation::valid;
}

void AIRequestDraftState::setScope(AIRequestScope scope)
{
    if (m_scope == scope)
        return;
    m_scope = scope;
    emit changed();
}

void AIRequestDraftState::setInstruction(const QString& instruction)
{
    if (m_instruction == instruction)
        return;
    m_instruction = instruction;
    emit changed();
}

bool AIRequestDraftState::hasSelection() const
{
    // A selection of blanks only counts as none, so effectiveInput() and effectiveRange() both
    // fall back to the full text even in selection scope. They share this condition to stay in
    // step.
    return selectionRange.length >= 1 && !selectionInput.trimmed().isEmpty();
}

QString AIRequestDraftState::effectiveInput() const
{
    return m_scope == AIRequestScope::selection && hasSelection() ? selectionInput : fullInput;
}

AITextRange AIRequestDraftState::effectiveRange() const
{
    return m_scope == AIRequestScope::selection && hasSelection() ? selectionRange : fullRange;
}

std::optional<QString> AIRequestDraftState::trimmedCustomInstruction() const
{
    if (action != AITextAction::customInstruction())
        return std::nullopt;
    const QString trimmed = m_instruction.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

bool AIRequestDraftState::canStart() const
{
    if (effectiveInput().trimmed().isEmpty())
        return false;
    // Other actions ignore the instruction; the custom one needs text that is more than
    // whitespace.
    return action != AITextAction::customInstruction() || trimmedCustomInstruction().has_value();
}

std::optional<AIApplicationContext> AIRequestDraftState::applicationContext() const
{
    if (!sourceSnapshot || sourceSnapshot->documentID.isEmpty() || !sourceSnapshot->isReadyForAI)
        return std::nullopt;
    const AITextRange range = effectiveRange();
    // The range must yield exactly the input. In "the cat", location 4 and length 3 match the
    // input "cat"; if the snapshot reads "the dog", no context is made.
    if (!aiRangeConverts(sourceSnapshot->text, range) || aiTextInRange(sourceSnapshot->text, range) != effectiveInput())
        return std::nullopt;
    return AIApplicationContext{id, *sourceSnapshot, range};
}

void AIResultState::setEngineLabel(const QString& label)
{
    // Unlike the draft's setters, those of the result emit even when the value is unchanged.
    m_engineLabel = label;
    emit changed();
}

void AIResultState::setText(const QString& text)
{
    m_text = text;
    emit changed();
}

void AIResultState::setStatus(Status status)
{
    m_status = status;
    emit changed();
}

void AIResultState::setErrorMessage(const std::optional<QString>& message)
{
    m_errorMessage = message;
    emit changed();
}

void AIResultState::setTruncated(bool truncated)
{
    m_truncated = truncated;
    emit changed();
}

} // namespace lumaroo
