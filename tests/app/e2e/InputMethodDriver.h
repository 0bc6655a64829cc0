#pragma once

// A writer's input method (fcitx5) as the end-to-end tests drive it: which input method the focused field uses,
// switching it, and where its candidate window shows on screen. Keys still go through XdotoolDriver: the input
// method sees them as a person's keys.
//
// Typical use, once the editor has the focus:
//     InputMethodDriver im;
//     ASSERT_TRUE(im.activate(InputMethodDriver::pinyin));
//     x.type("zhongwen"); x.key("1");            // commits 中文
//     std::optional<QRect> list = im.candidateWindow();  // while a pre-edit is open

#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumaroo::test {

class TemporaryDirectory;

class InputMethodDriver final {
public:
    // The input methods of the profile tests/support/with-input-method sets up.
    static constexpr const char* keyboard = "keyboard-us";
    static constexpr const char* pinyin = "pinyin";
    static constexpr const char* anthy = "anthy";

    // Why no input method runs here (the command was not started through tests/support/with-input-method, or
    // packages are missing), or empty when one does.
    static QString unavailableReason();

    // The input method of the focused field, as fcitx5 names it; empty when fcitx5 does not answer.
    QString current() const;
    // Switches the focused field to `name` (one of the constants above) and waits until fcitx5 reports it
    // active; answers whether it did. A candidate window still showing is waited for to close first. The window
    // that should take the keys must have the focus first.
    bool activate(const QString& name) const;

    // The screen rectangle of fcitx5's candidate window (its pre-edit and candidate list) while it shows, or
    // nothing while it is hidden.
    std::optional<QRect> candidateWindow() const;
    // Waits until the candidate window shows and answers its rectangle, or nothing when it never showed.
    std::optional<QRect> awaitCandidateWindow() const;

    // The environment of an application started by a test: privateEnvironment(root) with what reaches the input
    // method kept (the session bus fcitx5 listens on, QT_IM_MODULE, XMODIFIERS).
    static QProcessEnvironment applicationEnvironment(const TemporaryDirectory& root);

private:
    static std::optional<QString> run(const QString& program, const QStringList& arguments);
};

} // namespace lumaroo::test
