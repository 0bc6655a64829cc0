/*
 * Tells the refusals that concern unsupported display changes, syntax boundaries and structural
 * edits from every other error.
 */
#include "editor/visual/VisualSourceEditRefusal.h"

#include "markdown/projection/MarkdownVisualProjection.h"
#include "workspace/visual/MarkdownVisualParticipantError.h"

namespace lumaroo {

bool isSourceEditRefusal(const std::exception_ptr& error)
{
    using ParticipantError = MarkdownVisualParticipantError;
    using ProjectionError = MarkdownVisualProjection::ProjectionError;
    // An exception_ptr shows its type only when thrown again, so the handlers do the sorting. The
    // pointer must not be null, as rethrow_exception requires.
    try {
        std::rethrow_exception(error);
    } catch (const ParticipantError& refusal) {
        return refusal.errorCase() == ParticipantError::Case::unsupportedDisplayChange;
    } catch (const ProjectionError& refusal) {
        return refusal.errorCase() == ProjectionError::Case::crossesSyntaxBoundary ||
               refusal.errorCase() == ProjectionError::Case::structuralEditRequiresSource;
    } catch (...) {
        return false;
    }
}

} // namespace lumaroo
