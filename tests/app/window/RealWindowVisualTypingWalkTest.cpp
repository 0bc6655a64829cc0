// A random typing walk in the visual editor of the real window, through real key events at 30 ms per key: new
// paragraphs, headings, list, task and quote markers typed at line starts after Return, Tab and Shift+Tab where they
// change nothing, Backspace, clicks on task boxes and the arrow keys into a task's marker. After every burst the
// document, the editor in front and, after Ctrl+S, the file hold exactly a model of what was typed; keys refused
// with a visible message are listed and left out of the model; no input is kept for recovery.

#include "editor/source/MarkdownNSTextView.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "markdown/projection/MarkdownVisualProjection.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "support/Keyboard.h"
#include "support/VisualWindowSteps.h"
#include "ui/pane/MacExperimentalEditorRouteHost.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QRandomGenerator>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumaroo {

namespace {

using test::activeRouteHost;
using test::activeVisualView;
using test::AppFixture;
using test::chooseEditorMode;
using test::clickAfterInVisualEditor;
using test::pressKey;
using test::pressKeys;
using test::readFileBytes;
using Route = MacExperimentalEditorRoute;

constexpr int msPerKey = 30;
// The first paragraph every burst starts from: plain text whose end is a plain place in both editors.
const QString anchorWord = QStringLiteral("Start");

class VisualTypingWalk {
public:
    explicit VisualTypingWalk(quint32 seed) : m_random(seed) {}

    void run(int bursts)
    {
        m_path = m_f.openFile(QStringLiteral("walk.md"), "Start\n");
        m_model = QStringLiteral("Start\n");
        for (int burst = 0; burst < bursts && !::testing::Test::HasFatalFailure(); ++burst) {
            ASSERT_NO_FATAL_FAILURE(toVisual());
            const int kind = m_random.bounded(10);
            if (kind < 5)
                ASSERT_NO_FATAL_FAILURE(newBlock());
            else if (kind < 6)
                ASSERT_NO_FATAL_FAILURE(backspaces());
            else if (kind < 7)
                ASSERT_NO_FATAL_FAILURE(tabsThatChangeNothing());
            else if (kind < 8)
                ASSERT_NO_FATAL_FAILURE(taskClick());
            else
                ASSERT_NO_FATAL_FAILURE(intoTaskMarker());
            ASSERT_NO_FATAL_FAILURE(expectModel());
        }
        for (const QString& refused : m_refused)
            std::printf("refused with a message: %s\n", qPrintable(refused));
    }

private:
    void toVisual()
    {
        if (activeRouteHost(m_f).route()->effectiveRoute() != Route::visual) {
            ASSERT_NO_FATAL_FAILURE(chooseEditorMode(m_f, Route::visual));
        }
        // The source editor commits what was typed there on the way out; the visual editor starts from the model.
        ASSERT_TRUE(AppFixture::waitFor([&] { return m_f.tabs().activeSession().text() == m_model; }))
            << m_f.tabs().activeSession().text().toStdString();
    }

    // Types `keys` one by one at `at` in the model, each key into whichever editor has it; a key refused with the
    // visible message is noted and left out.
    void typeAt(qsizetype at, const QString& keys, const char* what)
    {
        const QString refusal = localizedString(QStringLiteral("visual.edit.noPlace"));
        for (const QChar key : keys) {
            m_f.status().setStatusMessage(QString());
            pressKeys(QString(key), msPerKey);
            if (m_f.status().statusMessage() == refusal) {
                m_refused.append(QStringLiteral("%1 '%2'").arg(QString::fromLatin1(what), key));
                continue;
            }
            m_model.insert(at++, key);
        }
    }

    // Return twice after the first paragraph, a block marker and words: the marker's last key hands the tab to
    // the source editor, which takes it and every key after it.
    void newBlock()
    {
        static const QStringList markers = {QString(),
                                            QStringLiteral("# "),
                                            QStringLiteral("## "),
                                            QStringLiteral("- "),
                                            QStringLiteral("- [ ] "),
                                            QStringLiteral("> "),
                                            QStringLiteral("1. ")};
        static const QStringList words = {QStringLiteral("plan"), QStringLiteral("carrots"), QStringLiteral("q"),
                                          QStringLiteral("alpha beta"), QStringLiteral("Notes")};
        ASSERT_NO_FATAL_FAILURE(clickAfterInVisualEditor(m_f, anchorWord));
        const QString marker = markers.at(m_random.bounded(int(markers.size())));
        const QString typed = QStringLiteral("\n\n") + marker + words.at(m_random.bounded(int(words.size())));
        m_steps.append(QStringLiteral("new block '%1'").arg(typed));
        typeAt(anchorWord.size(), typed, "new block");
    }

    void backspaces()
    {
        ASSERT_NO_FATAL_FAILURE(clickAfterInVisualEditor(m_f, anchorWord));
        m_steps.append(QStringLiteral("backspaces"));
        typeAt(anchorWord.size(), QStringLiteral("xyz"), "backspaces");
        for (int i = 0; i < 2; ++i) {
            pressKey(Qt::Key_Backspace);
            QTest::qWait(msPerKey);
        }
        m_model.remove(anchorWord.size() + 1, 2);
    }

    // In a paragraph Tab and Shift+Tab change nothing, and the focus stays: the next key is typed text.
    void tabsThatChangeNothing()
    {
        ASSERT_NO_FATAL_FAILURE(clickAfterInVisualEditor(m_f, anchorWord));
        m_steps.append(QStringLiteral("tabs"));
        pressKey(Qt::Key_Tab);
        QTest::qWait(msPerKey);
        pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
        QTest::qWait(msPerKey);
        typeAt(anchorWord.size(), QStringLiteral(" k"), "after tabs");
    }

    // The source offset of the first task box's item, or -1.
    qsizetype firstTaskMarker() const
    {
        static const QRegularExpression task(QStringLiteral("(^|\\n)- \\[[ x]\\] "));
        const QRegularExpressionMatch match = task.match(m_model);
        return match.hasMatch() ? match.capturedEnd() - 6 : -1;
    }

    // The display offset of the first task box the visual editor draws, or -1.
    static qsizetype firstTaskBox(MacVisualWorkspaceTextView* view)
    {
        static const QRegularExpression box(QStringLiteral("[\\x{2610}\\x{2611}]"));
        return view->rawText().indexOf(box);
    }

    void taskClick()
    {
        const qsizetype marker = firstTaskMarker();
        MacVisualWorkspaceTextView* view = activeVisualView(m_f);
        ASSERT_NE(view, nullptr);
        const qsizetype box = firstTaskBox(view);
        if (marker < 0 || box < 0)
            return;
        m_steps.append(QStringLiteral("task click"));
        test::clickOnVisualCharacter(view, box);
        QTest::qWait(msPerKey);
        m_model[marker + 3] = m_model.at(marker + 3) == u' ' ? u'x' : u' ';
    }

    // A click before a task's text and Left put the caret between the box and its space; what is typed there goes
    // after the marker.
    void intoTaskMarker()
    {
        const qsizetype marker = firstTaskMarker();
        MacVisualWorkspaceTextView* view = activeVisualView(m_f);
        ASSERT_NE(view, nullptr);
        const qsizetype box = firstTaskBox(view);
        if (marker < 0 || box < 0)
            return;
        m_steps.append(QStringLiteral("into a task marker"));
        QTextCursor text(view->document());
        text.setPosition(int(box + 2));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(text).center());
        ASSERT_TRUE(AppFixture::waitFor([&] { return view->textCursor().position() == box + 2; }));
        pressKey(Qt::Key_Left);
        QTest::qWait(msPerKey);
        typeAt(marker + 6, QStringLiteral("z"), "in a task marker");
    }

    void expectModel()
    {
        const std::string trail = m_steps.join(QStringLiteral("; ")).toStdString();
        ASSERT_TRUE(AppFixture::waitFor([&] { return m_f.tabs().activeSession().text() == m_model; }))
            << "the document holds '" << m_f.tabs().activeSession().text().toStdString() << "', typed '"
            << m_model.toStdString() << "' after " << trail;
        if (activeRouteHost(m_f).route()->effectiveRoute() == Route::source) {
            EXPECT_EQ(m_f.editorView()->rawText().toStdString(), m_model.toStdString()) << trail;
        } else {
            MacVisualWorkspaceTextView* view = activeVisualView(m_f);
            ASSERT_NE(view, nullptr);
            EXPECT_TRUE(AppFixture::waitFor([&] {
                return view->rawText() == MarkdownVisualProjection(m_model).displayText.flat();
            })) << trail;
        }
        EXPECT_TRUE(m_f.launchRestore().retainedProjectedInputs().isEmpty()) << trail;
        pressKey(Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(AppFixture::waitFor([&] { return readFileBytes(m_path) == m_model.toUtf8(); }))
            << "the file holds '" << readFileBytes(m_path).toStdString() << "' after " << trail;
    }

    AppFixture m_f;
    QRandomGenerator m_random;
    QString m_path;
    QString m_model;
    QStringList m_steps;
    QStringList m_refused;
};

TEST(RealWindowVisualTypingWalk, Seed11)
{
    VisualTypingWalk walk(11);
    walk.run(25);
}

TEST(RealWindowVisualTypingWalk, Seed23)
{
    VisualTypingWalk walk(23);
    walk.run(25);
}

TEST(RealWindowVisualTypingWalk, Seed47)
{
    VisualTypingWalk walk(47);
    walk.run(25);
}

} // namespace

} // namespace lumaroo
