#pragma once

#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace lumaroo::test {

// Ends the run with a failure, instead of letting it hang, when what the test waits for never comes.
class HangGuard final {
public:
    explicit HangGuard(const char* what)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [what] {
            std::fprintf(stderr, "FAILED: %s never ended\n", what);
            std::abort();
        });
        m_timer.start(180'000);
    }

private:
    QTimer m_timer;
};

} // namespace lumaroo::test
