#pragma once

#include <sys/stat.h>

namespace lumaroo::test {

// The process's umask for as long as it lives: it is the whole process's, so nothing else in the test
// should create files meanwhile.
class UmaskScope final {
public:
    explicit UmaskScope(mode_t mask) : m_previous(::umask(mask)) {}
    ~UmaskScope() { ::umask(m_previous); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t m_previous;
};

} // namespace lumaroo::test
