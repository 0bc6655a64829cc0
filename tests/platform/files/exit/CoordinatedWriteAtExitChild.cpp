// A coordinated write that is still running when the process exits, as a save job on the file
// scheduler's pool can be: the exit handler registered first (so it runs after every static is
// destroyed) lets the write finish only then. The write must find the coordinator's table intact.
// Exits 0 when it did; a destroyed table ends in a crash or an abort instead.

#include "platform/files/FileCoordinator.h"

#include <QUrl>

#include <cstdlib>
#include <future>
#include <thread>

using namespace lumaroo;

namespace {

std::promise<void> exitStarted;
std::thread writer;

void finishTheWriteAfterEveryStatic()
{
    exitStarted.set_value();
    writer.join();
}

} // namespace

int main()
{
    std::atexit(&finishTheWriteAfterEveryStatic);
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/nowhere/exit.md"));
    std::promise<void> writing;
    writer = std::thread([&url, &writing] {
        FileCoordinator().coordinateWriting(url, FileCoordinator::WritingOption::none, [&writing](const QUrl&) {
            writing.set_value();
            exitStarted.get_future().wait();
        });
    });
    writing.get_future().wait();
    std::exit(0);
}
