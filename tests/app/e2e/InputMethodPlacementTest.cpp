// Where a composition typed through a real input method (fcitx5) lands: over a selection in either editor, inside
// bold and inside a list item in the visual editor, and a Japanese conversion committed with Return in either
// editor. Each is checked in the file the editor saves with Ctrl+S.

#include "InputMethodEndToEnd.h"

#include <QThread>

#include <ostream>

namespace lumaroo {

namespace {

using namespace test;
using Editor = InputMethodEndToEnd::Editor;

struct Placement {
    const char* name;
    Editor editor;
    QByteArray document;
    // Keys that place the caret or select, from the start of the text.
    const char* keys;
    const char* inputMethod;
    // The letters, then the keys that choose and commit.
    const char* letters;
    const char* commitKeys;
    QByteArray expected;
};

const Placement placements[] = {
    {"SourceOverASelection", Editor::source, "One two\n", "ctrl+Home End shift+Left shift+Left shift+Left",
     InputMethodDriver::pinyin, "zhongwen", "1", "One 中文\n"},
    {"VisualOverASelection", Editor::visual, "One two\n", "ctrl+Home End shift+Left shift+Left shift+Left",
     InputMethodDriver::pinyin, "zhongwen", "1", "One 中文\n"},
    {"VisualInsideBold", Editor::visual, "Some **bold** words\n", "ctrl+Home Right Right Right Right Right Right Right",
     InputMethodDriver::pinyin, "zhongwen", "1", "Some **bo中文ld** words\n"},
    {"VisualInsideAListItem", Editor::visual, "- first\n- second\n", "ctrl+Home Down End", InputMethodDriver::pinyin,
     "zhongwen", "1", "- first\n- second中文\n"},
    {"SourceJapaneseConversion", Editor::source, "One\n", "ctrl+End", InputMethodDriver::anthy, "nihongo",
     "space Return", "One\n日本語"},
    {"VisualJapaneseConversion", Editor::visual, "One two\n", "ctrl+Home End", InputMethodDriver::anthy, "nihongo",
     "space Return", "One two日本語\n"},
};

// A failing row names itself rather than its bytes.
void PrintTo(const Placement& row, std::ostream* out)
{
    *out << row.name;
}

class InputMethodPlacement : public InputMethodEndToEnd, public ::testing::WithParamInterface<Placement> {};

TEST_P(InputMethodPlacement, TheCommittedTextLandsWhereTheCaretOrSelectionWas)
{
    const Placement& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(writeDocument(QString::fromLatin1(row.name).toLower(), row.document, row.editor));
    // Keys that move the caret go past the input method only while it composes nothing: plain keys first.
    ASSERT_NO_FATAL_FAILURE(openTheDocument(QString::fromLatin1(InputMethodDriver::keyboard)));
    ASSERT_TRUE(e.x.key(QString::fromLatin1(row.keys)));
    ASSERT_TRUE(im.activate(QString::fromLatin1(row.inputMethod))) << im.current().toStdString();
    ASSERT_TRUE(e.x.type(QString::fromLatin1(row.letters)));
    // Pinyin lists its candidates at once; anthy shows its reading in the text until space converts it.
    if (QLatin1String(row.inputMethod) == QLatin1String(InputMethodDriver::pinyin))
        ASSERT_TRUE(im.awaitCandidateWindow()) << "no candidate window" << keepScreen(QStringLiteral("im-placement"));
    else
        QThread::msleep(500);
    // Ctrl+S passes through the input method after the commit keys, in order: switching back to plain keys here
    // could overtake commit keys a busy application has not yet handed to the input method.
    ASSERT_TRUE(e.x.key(QString::fromLatin1(row.commitKeys)));
    ASSERT_TRUE(e.x.key(QStringLiteral("ctrl+s")));
    EXPECT_TRUE(awaitOnDisk(row.expected))
        << "expected:\n"
        << row.expected.toStdString() << whatWasKept()
        << keepScreen(QStringLiteral("im-placement-") + QString::fromLatin1(row.name));
    quit();
}

INSTANTIATE_TEST_SUITE_P(Rows, InputMethodPlacement, ::testing::ValuesIn(placements),
                         [](const ::testing::TestParamInfo<Placement>& info) { return std::string(info.param.name); });

} // namespace

} // namespace lumaroo
