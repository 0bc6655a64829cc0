// Writing through a real input method (fcitx5) in the built application: what a composition commits reaches the
// document, the file and, through a kill, the next launch, in both editors, also when the next composition
// follows at once and is left open, cancelled or deleted.

#include "InputMethodEndToEnd.h"

#include <QThread>

#include <algorithm>
#include <ostream>

namespace lumaroo {

namespace {

using namespace test;
using Editor = InputMethodEndToEnd::Editor;

std::string editorName(Editor editor)
{
    return editor == Editor::source ? "Source" : "Visual";
}

// Longer than the editors' typing pause (at most 0.55 s for a short text): the writer looks for the next
// word's letters while the pre-edit shows.
void lookForTheNextLetters()
{
    QThread::msleep(2'000);
}

class InputMethodComposition : public InputMethodEndToEnd, public ::testing::WithParamInterface<Editor> {
protected:
    // A new line after the document's text, then 中文 chosen from pinyin's candidates.
    void writeTheFirstWordOnANewLine()
    {
        ASSERT_TRUE(e.x.key(QStringLiteral("Return")));
        ASSERT_TRUE(e.x.type(QStringLiteral("zhongwen")));
        ASSERT_TRUE(im.awaitCandidateWindow()) << "no candidate window" << keepScreen(QStringLiteral("im-zhongwen"));
        ASSERT_TRUE(e.x.key(QStringLiteral("1")));
    }

    // What a text must hold: the document's line, then the word once (each editor writes the new line its own
    // way), and no pinyin letters.
    static bool holdsTheWord(const QString& text, const QString& word = QStringLiteral("中文"))
    {
        return text.startsWith(QStringLiteral("One")) && text.count(word) == 1 &&
               !text.contains(QStringLiteral("ni")) && !text.contains(QStringLiteral("zh"));
    }
    bool fileHoldsTheWord() const { return holdsTheWord(QString::fromUtf8(onDisk())); }
    void withdrawTheNextWord(const QString& name, const QString& keys);
};

TEST_P(InputMethodComposition, AWordChosenJustBeforeTheNextCompositionComesBackAfterAKill)
{
    ASSERT_NO_FATAL_FAILURE(writeDocument(QStringLiteral("backtoback"), "One\n", GetParam()));
    ASSERT_NO_FATAL_FAILURE(openTheDocument());
    ASSERT_NO_FATAL_FAILURE(writeTheFirstWordOnANewLine());
    // At once the next word, left open: the file waits for the composition to end, the document and its draft
    // do not.
    ASSERT_TRUE(e.x.type(QStringLiteral("nihao")));
    const auto draftHoldsTheWord = [&] {
        const QStringList drafts = autosavedDraftTexts(e.root);
        return std::any_of(drafts.cbegin(), drafts.cend(), [&](const QString& draft) { return holdsTheWord(draft); });
    };
    EXPECT_TRUE(XdotoolDriver::waitUntil([&] { return draftHoldsTheWord() || fileHoldsTheWord(); },
                                         autosavePatienceMilliseconds))
        << "the chosen word never left the editor while the next pre-edit was open" << whatWasKept()
        << keepScreen(QStringLiteral("im-back-to-back"));
    ASSERT_NO_FATAL_FAILURE(killOutright());

    ASSERT_NO_FATAL_FAILURE(relaunch());
    const QString shown = activeTabText();
    EXPECT_TRUE(shown.contains(QStringLiteral("中文")) && !shown.contains(QStringLiteral("nihao")))
        << "the relaunched editor shows: " << shown.toStdString() << whatWasKept()
        << keepScreen(QStringLiteral("im-back-to-back-relaunch"));
    quit();
}

// The next word's pre-edit taken back with `keys` after a while: the chosen word is on disk within the wait of
// autosave, with no further key.
void InputMethodComposition::withdrawTheNextWord(const QString& name, const QString& keys)
{
    ASSERT_NO_FATAL_FAILURE(writeDocument(name, "One\n", GetParam()));
    ASSERT_NO_FATAL_FAILURE(openTheDocument());
    ASSERT_NO_FATAL_FAILURE(writeTheFirstWordOnANewLine());
    ASSERT_TRUE(e.x.type(QStringLiteral("nihao")));
    lookForTheNextLetters();
    ASSERT_TRUE(e.x.key(keys));
    EXPECT_TRUE(XdotoolDriver::waitUntil([&] { return fileHoldsTheWord(); }, autosavePatienceMilliseconds))
        << whatWasKept() << keepScreen(QStringLiteral("im-") + name);
    quit();
}

TEST_P(InputMethodComposition, AWordChosenBeforeACompositionCancelledWithEscapeReachesTheFile)
{
    withdrawTheNextWord(QStringLiteral("escape"), QStringLiteral("Escape"));
}

TEST_P(InputMethodComposition, AWordChosenBeforeACompositionDeletedWithBackspaceReachesTheFile)
{
    withdrawTheNextWord(QStringLiteral("backspaces"),
                        QStringLiteral("BackSpace BackSpace BackSpace BackSpace BackSpace"));
}

INSTANTIATE_TEST_SUITE_P(Editors, InputMethodComposition, ::testing::Values(Editor::source, Editor::visual),
                         [](const ::testing::TestParamInfo<Editor>& info) { return editorName(info.param); });

} // namespace

} // namespace lumaroo
