#include "InputMethodDriver.h"

#include "EndToEndSupport.h"
#include "XdotoolDriver.h"

#include <QProcess>

namespace lumaroo::test {

namespace {

// fcitx5's classic user interface names its one popup window so; it shows the pre-edit and the candidates.
const QString candidateWindowName = QStringLiteral("^Fcitx5 Input Window$");

} // namespace

QString InputMethodDriver::unavailableReason()
{
    if (const QString missing = qEnvironmentVariable("LUMAROO_INPUT_METHOD_MISSING"); !missing.isEmpty())
        return QStringLiteral("no input method: missing %1 (scripts/install-deps --test installs fcitx5, "
                              "fcitx5-chinese-addons, fcitx5-anthy and fcitx5-frontend-qt6)")
            .arg(missing);
    if (qEnvironmentVariable("LUMAROO_INPUT_METHOD") != QLatin1String("fcitx5"))
        return QStringLiteral("no input method: run the test under tests/support/with-input-method");
    if (const QString x = XdotoolDriver::unavailableReason(); !x.isEmpty())
        return x;
    return {};
}

std::optional<QString> InputMethodDriver::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(XdotoolDriver::patienceMilliseconds))
        return std::nullopt;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

QString InputMethodDriver::current() const
{
    return run(QStringLiteral("fcitx5-remote"), {QStringLiteral("-n")}).value_or(QString());
}

bool InputMethodDriver::activate(const QString& name) const
{
    // Keys reach fcitx5 only through the application: a busy one may not have handed over the keys that end a
    // composition yet, and a switch now would come first and commit the composition as typed letters.
    if (current() != name)
        XdotoolDriver::waitUntil([&] { return !candidateWindow(); }, 10'000);
    // The switch reaches the focused field over the bus a moment later; asked again while it has not taken.
    return XdotoolDriver::waitUntil(
        [&] {
            if (current() == name)
                return true;
            run(QStringLiteral("fcitx5-remote"), {QStringLiteral("-s"), name});
            return XdotoolDriver::waitUntil([&] { return current() == name; }, 1'000);
        },
        30'000);
}

std::optional<QRect> InputMethodDriver::candidateWindow() const
{
    const std::optional<QString> found =
        run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), candidateWindowName});
    if (!found)
        return std::nullopt;
    const XdotoolDriver x;
    for (const QString& line : found->split(u'\n', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qulonglong window = line.trimmed().toULongLong(&ok);
        const QRect frame = ok ? x.windowGeometry(window) : QRect();
        // The window stays mapped as a sliver while nothing is composed.
        if (frame.width() > 2 && frame.height() > 2)
            return frame;
    }
    return std::nullopt;
}

// A fresh engine loads its dictionaries at the first composition: on a machine busy with other suites the first
// candidate list takes far longer than a keystroke's answer.
std::optional<QRect> InputMethodDriver::awaitCandidateWindow() const
{
    std::optional<QRect> frame;
    XdotoolDriver::waitUntil(
        [&] {
            frame = candidateWindow();
            return frame.has_value();
        },
        XdotoolDriver::patienceMilliseconds);
    return frame;
}

QProcessEnvironment InputMethodDriver::applicationEnvironment(const TemporaryDirectory& root)
{
    QProcessEnvironment environment = privateEnvironment(root);
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"DBUS_SESSION_BUS_ADDRESS", "QT_IM_MODULE", "XMODIFIERS"}) {
        const QString name = QString::fromLatin1(variable);
        if (system.contains(name))
            environment.insert(name, system.value(name));
    }
    return environment;
}

} // namespace lumaroo::test
