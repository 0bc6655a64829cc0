/*
 * Builds the journal's exception together with the text shown for it. The message is composed
 * once, during construction, from the kind, the errno and the limit, so what() merely hands out
 * stored text. The two factories supply the extra value their kinds need, while the public
 * constructor fills in errno 0 and Limit::none.
 */
#include "persistence/journal/JournalError.h"

#include <cstring>

namespace lumaroo {

namespace {

std::string describe(JournalError::Kind kind, int errorNumber, JournalError::Limit limit)
{
    using Kind = JournalError::Kind;
    using Limit = JournalError::Limit;
    // Without a default label a compiler can warn when a new Kind has no text; a value outside the
    // enum reaches the last return.
    switch (kind) {
    case Kind::fileSystem: {
        // A GNU call that gives untranslated text, or null for an unknown number, from which no
        // std::string may be made. On Linux errno 28 yields "No space left on device (errno 28)."
        const char* description = ::strerrordesc_np(errorNumber);
        return "The recovery journal could not access its files: " +
               std::string(description ? description : "unknown error") + " (errno " + std::to_string(errorNumber) +
               ").";
    }
    case Kind::invalidDirectory:
        return "The recovery journal was given an unusable folder or limit.";
    case Kind::unsafePermissions:
        return "The recovery journal's folder or record is not private to this user.";
    case Kind::invalidRecord:
        return "A recovery journal record is damaged or not named after its request.";
    case Kind::unsupportedVersion:
        return "A recovery journal record was written in a format this version cannot read.";
    case Kind::requestCollision:
        return "The recovery journal already holds a different record for this request.";
    case Kind::storageLimit:
        switch (limit) {
        // Both limits share one text because removing records helps with either, the same pair
        // that isJournalFull() tests.
        case Limit::tooManyEntries:
        case Limit::tooManyBytes:
            return "The recovery journal is full, so saving is blocked. Open the recovery manager and remove the "
                   "records you no longer need, then save again.";
        case Limit::recordTooLarge:
            return "The document is too large for the recovery journal to record.";
        case Limit::linkTooLong:
            return "A link in the recovery journal's folder is too long to examine.";
        // Reached when storageLimit comes through the public constructor, which names no limit.
        case Limit::none:
            break;
        }
        return "The recovery journal has reached one of its limits.";
    case Kind::staleRecord:
        return "A recovery journal record changed while it was being read.";
    case Kind::unsupportedRecordOperation:
        return "This recovery journal entry cannot be used that way.";
    case Kind::unsafeExportDestination:
        return "A recovered file cannot be written to that place.";
    }
    return "The recovery journal failed.";
}

} // namespace

JournalError::JournalError(Kind kind) : JournalError(kind, 0, Limit::none) {}

JournalError::JournalError(Kind kind, int errorNumber, Limit limit)
    : m_kind(kind), m_errorNumber(errorNumber), m_limit(limit), m_message(describe(kind, errorNumber, limit))
{
}

JournalError JournalError::fileSystem(int errorNumber)
{
    return JournalError(Kind::fileSystem, errorNumber, Limit::none);
}

JournalError JournalError::storageLimit(Limit limit)
{
    return JournalError(Kind::storageLimit, 0, limit);
}

} // namespace lumaroo
