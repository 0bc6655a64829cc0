// Text an input method commits reaches the document although the next composition starts at once: left open,
// cancelled or deleted letter by letter, the next pre-edit keeps nothing of the committed text from the document
// for longer than steady typing would. Compositions reach the editor the way the input method plugin sends them,
// as input method events to the focused field.

#include "support/AppFixture.h"
#include "support/Keyboard.h"
#include "support/VisualWindowSteps.h"

#include "editor/source/MarkdownNSTextView.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QGuiApplication>
#include <QInputMethodEvent>

#include <gtest/gtest.h>

#include <ostream>

namespace lumaroo {

namespace {

using test::AppFixture;
using Route = MacExperimentalEditorRoute;

// What a pinyin writer's input method sends: the growing pre-edit, then the chosen word as a commit.
void compose(const QString& preedit, const QString& commit = {})
{
    QObject* focus = QGuiApplication::focusObject();
    ASSERT_NE(focus, nullptr) << "no field has the focus";
    QInputMethodEvent event(preedit, {});
    event.setCommitString(commit);
    QCoreApplication::sendEvent(focus, &event);
}

void composeLetters(const QString& letters)
{
    for (qsizetype typed = 1; typed <= letters.size(); ++typed)
        ASSERT_NO_FATAL_FAILURE(compose(letters.left(typed)));
}

// How the composition that follows the committed word ends.
enum class NextComposition { leftOpen, cancelled, deletedLetterByLetter, committed };

struct Row {
    const char* name;
    Route editor;
    NextComposition next;
};

const Row rows[] = {
    {"SourceNextLeftOpen", Route::source, NextComposition::leftOpen},
    {"SourceNextCancelled", Route::source, NextComposition::cancelled},
    {"SourceNextDeleted", Route::source, NextComposition::deletedLetterByLetter},
    {"SourceNextCommitted", Route::source, NextComposition::committed},
    {"VisualNextLeftOpen", Route::visual, NextComposition::leftOpen},
    {"VisualNextCancelled", Route::visual, NextComposition::cancelled},
    {"VisualNextDeleted", Route::visual, NextComposition::deletedLetterByLetter},
};

// A failing row names itself rather than its bytes.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

class RealWindowCompositionCommit : public ::testing::TestWithParam<Row> {};

TEST_P(RealWindowCompositionCommit, TheCommittedWordReachesTheDocumentWhateverTheNextCompositionDoes)
{
    const Row& row = GetParam();
    AppFixture f;
    const QString path = f.openFile(QStringLiteral("words.md"), "One\n");
    if (row.editor == Route::visual) {
        ASSERT_NO_FATAL_FAILURE(test::chooseEditorMode(f, Route::visual));
        ASSERT_NO_FATAL_FAILURE(test::clickAfterInVisualEditor(f, QStringLiteral("One")));
        test::pressKey(Qt::Key_Return);
    } else {
        f.editorView()->setFocus();
        ASSERT_TRUE(AppFixture::waitFor([&] { return f.editorView()->hasFocus(); }));
        test::pressKey(Qt::Key_End, Qt::ControlModifier);
    }
    const QString before = f.tabs().activeSession().text();

    ASSERT_NO_FATAL_FAILURE(composeLetters(QStringLiteral("zhongwen")));
    ASSERT_NO_FATAL_FAILURE(compose(QString(), QStringLiteral("中文")));
    // At once, well within the editor's pause, the next word.
    ASSERT_NO_FATAL_FAILURE(composeLetters(QStringLiteral("nihao")));
    // The writer looks for the next word's letters for longer than the editor's pause.
    QTest::qWait(2'000);
    QString committed = QStringLiteral("中文");
    switch (row.next) {
    case NextComposition::leftOpen:
        break;
    case NextComposition::cancelled:
        ASSERT_NO_FATAL_FAILURE(compose(QString()));
        break;
    case NextComposition::deletedLetterByLetter:
        for (qsizetype left = 4; left >= 0; --left)
            ASSERT_NO_FATAL_FAILURE(compose(QStringLiteral("nihao").left(left)));
        break;
    case NextComposition::committed:
        ASSERT_NO_FATAL_FAILURE(compose(QString(), QStringLiteral("你好")));
        committed += QStringLiteral("你好");
        break;
    }
    // The source editor's text is the document's; the visual editor writes its own paragraphs around the word.
    const auto holdsTheWord = [&](const QString& text) {
        return row.editor == Route::source ? text == before + committed
                                           : text.contains(committed) && !text.contains(QStringLiteral("ni"));
    };

    EXPECT_TRUE(AppFixture::waitFor([&] { return holdsTheWord(f.tabs().activeSession().text()); }))
        << "the document holds: " << f.tabs().activeSession().text().toStdString();
    if (row.next == NextComposition::leftOpen)
        return;
    // Autosave follows the document: the word reaches the file with no further key.
    EXPECT_TRUE(AppFixture::waitFor([&] { return holdsTheWord(QString::fromUtf8(test::readFileBytes(path))); }, 30'000))
        << "on disk: " << test::readFileBytes(path).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, RealWindowCompositionCommit, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace

} // namespace lumaroo
