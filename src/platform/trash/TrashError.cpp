/*
 * Words a failed move to the trash once, when the exception is built, so that what() only hands
 * back a stored string.
 */
#include "platform/trash/TrashError.h"

#include <cstring>

namespace lumaroo {

namespace {

std::string sentence(TrashError::Reason reason, const QString& path, int code)
{
    const std::string name = path.toStdString();
    switch (reason) {
    case TrashError::Reason::notAnAbsolutePath:
        return "Only an item named by an absolute path can be moved to the trash: " + name;
    case TrashError::Reason::itemMissing:
        return "There is no item to move to the trash at " + name;
    case TrashError::Reason::noTrashFolder:
        return "No trash folder can be used at " + name;
    case TrashError::Reason::systemCall:
        // The one reason whose sentence needs the errno, so it falls out to the strerror line
        // below.
        break;
    }
    return "Could not move " + name + " to the trash: " + std::strerror(code);
}

} // namespace

// The sentence is built from the members, since path has been moved from by then.
TrashError::TrashError(Reason reason, QString path, int code)
    : m_reason(reason), m_path(std::move(path)), m_code(code), m_message(sentence(m_reason, m_path, m_code))
{
}

} // namespace lumaroo
