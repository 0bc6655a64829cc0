#pragma once

// What every end-to-end test does around the application: private folders, the started process, its
// windows, and what it leaves behind in files and user defaults.

#include "XdotoolDriver.h"

#include "support/TemporaryDirectory.h"

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

namespace lumaroo::test {

QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);

// Where pictures and the application's output are kept for whoever reads a failure.
QString outputFolder();

// A fresh home and XDG folders, the X server of the test, and Qt's own file dialog: the desktop's native
// or portal dialog cannot be typed into the same way, and no desktop is running here anyway.
QProcessEnvironment privateEnvironment(const TemporaryDirectory& root);

// A writer who has used the application before has answered the default-application question.
void answerTheFirstLaunchQuestion(const TemporaryDirectory& root);

// The texts of the drafts the next launch restores, as the application stored them.
QStringList autosavedDraftTexts(const TemporaryDirectory& root);

// The largest visible window of the process: the main window, not a tooltip or a menu.
qulonglong largestWindow(const XdotoolDriver& x, qint64 pid, qulonglong except = 0);

// The visible window of the process whose title passes `names`, or 0. At a launch on a loaded machine the
// first window mapped may be a passing one; the main window is known for sure by its title.
qulonglong windowTitled(const XdotoolDriver& x, qint64 pid, const std::function<bool(const QString&)>& names);

// How many pixels of `area` differ between two pictures of one window; all of them when the sizes differ.
int differingPixels(const QImage& a, const QImage& b, const QRect& area);
// The commonest colour of `area`, sampled every `step` pixels: the background behind text.
QRgb commonestColour(const QImage& picture, const QRect& area, int step = 1);
// A picture is blank when one colour covers nearly all of it: a window mapped but not yet painted.
bool looksBlank(const QImage& image);

// The whole screen at the moment a step failed, for whoever reads the failure.
std::string keepScreen(const QString& name);

// A document opened by name brings the offer to open its folder as a project; Escape keeps the file alone.
// The pictures of a failed step are named after `screenPrefix`.
void declineTheFolderOffer(const XdotoolDriver& x, qint64 pid, qulonglong window, const QString& screenPrefix);

// The application started as its own process, its output kept beside the picture for whoever reads a failure.
// A launcher (a program and its arguments) may stand before it; the process is then the launcher's, and
// windows are found through the pid the application puts on them.
struct ApplicationProcess {
    QProcess process;

    ApplicationProcess(const QProcessEnvironment& environment, const QStringList& arguments, const QString& logName,
                       const QStringList& launcher = {});
    ~ApplicationProcess();
    // The application's own process id, also under a launcher; 0 until it runs.
    qint64 applicationPid() const;
    bool running() const { return process.state() == QProcess::Running; }
};

struct EndToEnd {
    XdotoolDriver x;
    TemporaryDirectory root;
    QString fixturePath;
    QString secondPath;
    QProcessEnvironment environment;

    EndToEnd();

    // Without a window manager nothing gives the window back its focus after a dialog; then a click
    // puts the caret into the source editor, which stands left of the middle, below the tab strip.
    void focusTheEditor(qulonglong window) const;
};

} // namespace lumaroo::test
