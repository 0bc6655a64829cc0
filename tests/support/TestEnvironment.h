#pragma once

namespace lumaroo::test {

// Points HOME and the XDG folders at a fresh temporary folder, selects the offscreen platform and,
// when running as root, turns off the web engine's sandbox. Call before any Qt application object
// exists. The folder is removed when the process exits normally.
void prepareTestEnvironment();

} // namespace lumaroo::test
