#include "ui/status/GoToLineInput.h"

namespace lumaroo {

std::optional<std::pair<qint64, qint64>> parseGoToLineInput(const QString&)
{
    return std::nullopt;
}

} // namespace lumaroo
