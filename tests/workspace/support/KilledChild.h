#pragma once

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace lumaroo::test {

// How a child process ended that was killed as soon as it said it was ready.
struct KilledChild {
    QByteArray output; // what it wrote before the kill: "ready\n" when it got there
    bool killedBySignal = false;
};

// Runs the program with the arguments, reads its first words on standard output (a process that
// has prepared what a crash should find says "ready"), then kills it with SIGKILL, as a crash does,
// and waits for it to end.
inline KilledChild runUntilReadyThenKill(const QByteArray& program, const QList<QByteArray>& arguments)
{
    KilledChild result;
    int output[2];
    if (::pipe(output) != 0)
        return result;
    std::vector<char*> argv{const_cast<char*>(program.constData())};
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(output[1]);
    char buffer[16] = {};
    const ssize_t read = ::read(output[0], buffer, sizeof buffer - 1);
    ::close(output[0]);
    result.output = QByteArray(buffer, std::max<ssize_t>(read, 0));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.killedBySignal = WIFSIGNALED(status);
    return result;
}

} // namespace lumaroo::test
