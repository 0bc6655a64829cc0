#pragma once

// The fixture of the rows that type through a real input method: the built application as a child process on
// the X server of tests/support/with-input-method, reaching fcitx5 over its session bus, opened on one document
// in the chosen editor, killed outright and started again over the same private folders.

#include "EndToEndSupport.h"
#include "InputMethodDriver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace lumaroo::test {

class InputMethodEndToEnd : public ::testing::Test {
public:
    enum class Editor { source, visual };

protected:

    // Longer than any pause may hold text back from the file (autosave at most 5 s after the first unsaved
    // change, a commit within twice the typing pause), with room for a loaded machine.
    static constexpr int autosavePatienceMilliseconds = 30'000;

    void SetUp() override;

    // The document alone in a folder of its own; tabs open in `editor`.
    void writeDocument(const QString& name, const QByteArray& bytes, Editor editor = Editor::source);
    // Launches the application on the document, answers the folder offer, puts the caret at the end of the
    // text and switches the input method of the editor to `inputMethod`.
    void openTheDocument(const QString& inputMethod = QString::fromLatin1(InputMethodDriver::pinyin));
    // Gives the window the focus and clicks into the editor's text.
    void focusTheEditor();
    // SIGKILL: no quit sequence, no last save, no last write of drafts or history.
    void killOutright();
    // Starts again with no file named and answers whatever the launch asks with Escape; the launch is over once
    // the window names the document (or its recovery copy) and no question has come for a while.
    void relaunch();
    // Ends the application the ordinary way.
    void quit();

    // The active tab's text, taken the way a person takes it: select all, copy.
    QString activeTabText();
    QByteArray onDisk() const { return readFile(documentPath); }
    // Waits until the file holds `bytes`; answers whether it did.
    bool awaitOnDisk(const QByteArray& bytes, int milliseconds = autosavePatienceMilliseconds) const;
    // For whoever reads a failure: every place the text may have been kept.
    std::string whatWasKept() const;

    QString title() const { return e.x.windowName(window); }

    EndToEnd e;
    InputMethodDriver im;
    std::unique_ptr<ApplicationProcess> app;
    qint64 pid = 0;
    qulonglong window = 0;
    QString documentPath;
    QString documentName;
    QStringList questionsAtRelaunch;

private:
    void start(const QStringList& arguments, const QString& logName);
    bool titleNamesTheDocument();
};

} // namespace lumaroo::test
