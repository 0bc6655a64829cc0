#pragma once

#include <QString>

namespace lumaroo {

struct BuildSettings;

// The version at the right end of the status bar: "v" and the short version in a release build; in a test
// build its trimmed label, then the version with the build number in parentheses when there is one. A
// build that knows no short version reads as 2.1.0.
QString statusBarVersionLabel(const BuildSettings& build);

} // namespace lumaroo
