#pragma once

namespace lumaroo {

// The answer to the alert shown when history could not be written: its first, second or third button.
enum class HistoryFailureChoice { cancel, retry, proceed };

} // namespace lumaroo
