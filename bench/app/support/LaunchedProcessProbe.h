#pragma once

// What the launch benchmarks read about the programs they start: a clock, the process and its descendants,
// their memory and processor time from /proc, and an X server of their own (Xvfb) to run them on.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <unistd.h>

#include <chrono>

namespace lumaroo::bench {

inline double nowMs()
{
    return double(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count()) /
           1000.0;
}

// The process and every descendant, from the kernel's children lists of each of their threads.
inline QList<qint64> processTree(qint64 root)
{
    QList<qint64> tree{root};
    for (int i = 0; i < tree.size(); ++i) {
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(tree[i]));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks.filePath(task + QStringLiteral("/children")));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& child : children.readAll().split(' ')) {
                bool ok = false;
                const qint64 pid = child.trimmed().toLongLong(&ok);
                if (ok && !tree.contains(pid))
                    tree.append(pid);
            }
        }
    }
    return tree;
}

// Kilobytes of a "Name: value kB" field of a /proc file (e.g. "status" or "smaps_rollup"), summed over the tree.
inline double treeKilobytes(const QList<qint64>& tree, const QString& file, const QByteArray& field)
{
    double total = 0;
    for (const qint64 pid : tree) {
        QFile source(QStringLiteral("/proc/%1/%2").arg(pid).arg(file));
        if (!source.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : source.readAll().split('\n')) {
            if (line.startsWith(field + ':'))
                total += line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble();
        }
    }
    return total;
}

// The main process's processor time so far, in milliseconds (user and system, all threads).
inline double processorMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which may hold spaces, start after its closing parenthesis.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    static const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) * tick;
}

// An X server of our own, so that nothing else on the screen interferes; its number is chosen by the server
// itself.
class PrivateDisplay final {
public:
    ~PrivateDisplay()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(5000);
        }
    }

    bool start()
    {
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-displayfd"),
                        QStringLiteral("1")});
        if (!m_server.waitForStarted(5000))
            return false;
        QByteArray number;
        const double deadline = nowMs() + 10000;
        while (!number.contains('\n') && nowMs() < deadline) {
            m_server.waitForReadyRead(100);
            number += m_server.readAllStandardOutput();
        }
        if (!number.contains('\n'))
            return false;
        name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        return true;
    }

    QString name;

private:
    QProcess m_server;
};

// An environment that keeps the launched program out of the user's own settings and caches: only the search
// path, the locale and the time zone pass through, and every per-user folder lies inside `home`.
inline QProcessEnvironment privateHomeEnvironment(const QTemporaryDir& home)
{
    QProcessEnvironment environment;
    for (const char* keep : {"PATH", "LANG", "LC_ALL", "TZ"}) {
        if (qEnvironmentVariableIsSet(keep))
            environment.insert(QString::fromLatin1(keep), qEnvironmentVariable(keep));
    }
    environment.insert(QStringLiteral("HOME"), home.path());
    for (const char* variable :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString folder = home.filePath(QString::fromLatin1(variable));
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QString::fromLatin1(variable), folder);
    }
    return environment;
}

} // namespace lumaroo::bench
