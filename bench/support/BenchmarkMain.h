#pragma once

// The main function of the benchmarks that measure Qt code: that code needs its application object
// (fonts, widgets, the event loop) to exist before the first benchmark runs.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <utility>

namespace lumaroo::bench {

// Widgets and pages need no screen: they draw offscreen unless the caller chose a platform.
inline void preferOffscreenPlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Points HOME and the XDG folders into `home`, so that what the application stores never reaches the real ones.
// False when the folder could not be made.
inline bool usePrivateHomeFolders(const QTemporaryDir& home)
{
    if (!home.isValid())
        return false;
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString folder = home.filePath(QString::fromLatin1(variable));
        QDir().mkpath(folder);
        qputenv(variable, QFile::encodeName(folder));
    }
    return true;
}

// Makes the application object, lets `prepare` configure it, then runs the benchmarks named on the
// command line. Returns 1 for arguments the benchmark library does not know.
template <typename Application, typename Prepare> int runBenchmarksIn(int argc, char** argv, Prepare&& prepare)
{
    Application application(argc, argv);
    std::forward<Prepare>(prepare)();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

template <typename Application> int runBenchmarksIn(int argc, char** argv)
{
    return runBenchmarksIn<Application>(argc, argv, [] {});
}

} // namespace lumaroo::bench
