// The status bar and its go-to-line prompt in the real window, driven with real keys and clicks.

#include "app/window/MainWindow.h"
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/PasteFriendlyTextField.h"
#include "platform/defaults/UserDefaults.h"
#include "support/AppFixture.h"
#include "support/KeptPictures.h"
#include "support/Keyboard.h"
#include "ui/content/ContentView.h"
#include "ui/status/GoToLinePrompt.h"
#include "ui/status/StatusBar.h"
#include "ui/status/StatusMessageLabel.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {

using test::AppFixture;

namespace {

// The editor's caret, as an offset, once it is an empty selection at the expected place.
bool caretSettlesAt(AppFixture& f, qint64 offset)
{
    return AppFixture::waitFor([&] {
        const MarkdownNSTextView* editor = f.editorView();
        return editor && editor->selectedRange().location == offset && editor->selectedRange().length == 0;
    });
}

} // namespace

TEST(RealWindowStatusBar, CtrlLAndTheCursorButtonOpenThePromptThatMovesTheCaret)
{
    AppFixture f;
    f.openFile(QStringLiteral("notes.md"), "first\nsecond\nthird line\nfourth\n");
    StatusBar* bar = f.content().statusBar();
    GoToLinePrompt* prompt = bar->goToLinePrompt();
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.editorView() != nullptr; }));
    f.editorView()->setFocus();

    QTest::keyClick(f.editorView(), Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(AppFixture::waitFor([&] { return prompt->isVisible(); }));
    EXPECT_TRUE(f.sheets().isGoToLinePromptVisible());
    ASSERT_EQ(QApplication::focusWidget(), prompt->field());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_3);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(caretSettlesAt(f, 13)) << f.editorView()->selectedRange().location;
    EXPECT_FALSE(prompt->isVisible());
    EXPECT_FALSE(f.sheets().isGoToLinePromptVisible());
    ASSERT_TRUE(AppFixture::waitFor([&] {
        return bar->cursorButton()->text() == f.localization().localizedFormat(QStringLiteral("status.cursor"), {3, 1});
    })) << bar->cursorButton()->text().toStdString();

    // The cursor button opens it too, empty again; line and column reach the editor.
    QTest::mouseClick(bar->cursorButton(), Qt::LeftButton);
    ASSERT_TRUE(AppFixture::waitFor([&] { return prompt->isVisible(); }));
    EXPECT_EQ(prompt->field()->text(), QString());
    ASSERT_EQ(QApplication::focusWidget(), prompt->field());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2:4"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(caretSettlesAt(f, 9)) << f.editorView()->selectedRange().location;
    EXPECT_EQ(f.editorView()->rawText(), QStringLiteral("first\nsecond\nthird line\nfourth\n"));
}

// Pictures of the bar for a person to look at, with every item showing, in each interface theme.
TEST(RealWindowStatusBar, PicturesInEachTheme)
{
    AppFixture f;
    f.window().resize(1280, 820);
    f.openFile(QStringLiteral("notes.md"), "# Notes\n\nSome words to count, and 中文 too.\n");
    f.typeKeys(QStringLiteral("!"));
    f.status().setFileRecoveryNotice(QStringLiteral("1 save was interrupted."));
    WorkspaceSaving::AutoSaveFailure failure;
    failure.documentID = *f.tabs().activeSessionID();
    failure.message = QStringLiteral("disk full");
    f.saving().setAutoSaveFailure(failure);
    f.history().setHistoryPersistenceNotice(QStringLiteral("History cannot be written."));
    StatusBar* bar = f.content().statusBar();
    ASSERT_TRUE(AppFixture::waitFor([&] { return !bar->readingTimeLabel()->isHidden(); }));

    const QString named = qEnvironmentVariable("LUMAROO_SHOTS_DIR");
    const QString folder = named.isEmpty() ? f.folder.path() : named;
    for (const InterfaceTheme theme : interfaceThemeAllCases) {
        f.app->defaults().set(QStringLiteral("interfaceTheme"), interfaceThemeRawValue(theme));
        QCoreApplication::processEvents();
        const QImage shot = bar->grab().toImage();
        ASSERT_EQ(shot.height(), StatusBar::barHeight * int(shot.devicePixelRatio()));
        EXPECT_TRUE(shot.save(folder + QStringLiteral("/status-bar-") + interfaceThemeRawValue(theme) +
                              QStringLiteral(".png")));
        // Every item stands inside the bar, none pushed out by another.
        for (QWidget* item : std::initializer_list<QWidget*>{
                 bar->historyButton(), bar->fileRecoveryButton(), bar->autoSaveFailureButton(), bar->messageLabel(),
                 bar->folderLabel(), bar->wordsLabel(), bar->readingTimeLabel(), bar->cursorButton(),
                 bar->versionLabel()}) {
            ASSERT_TRUE(item->isVisible()) << item->objectName().toStdString();
            const QRect place(item->mapTo(bar, QPoint(0, 0)), item->size());
            EXPECT_TRUE(bar->rect().contains(place)) << item->objectName().toStdString();
        }
    }
}

// A notice of the launch (here: a setting that could not be read) was replaced at once by the routine news of
// the restore and never seen. It stays until the writer acts, shown whole in a window of a first launch's size;
// the first key then shows the latest routine message.
TEST(RealWindowStatusBar, ALaunchNoticeStaysWholeUntilTheFirstKey)
{
    AppFixture f;
    f.openFile(QStringLiteral("notes.md"), "# Notes\n\nSome words.\n");
    f.app.reset();
    {
        QFile file(f.folder.filePath(QStringLiteral("UserDefaults.json")));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray stored = file.readAll();
        const qsizetype values = stored.indexOf('{', stored.indexOf("\"values\""));
        ASSERT_GE(values, 0) << stored.constData();
        stored.insert(values + 1, R"("interfaceTheme": {"colour": "x"}, )");
        ASSERT_TRUE(file.resize(0));
        file.write(stored);
    }
    f.start();
    f.window().resize(1280, 820);
    StatusBar* bar = f.content().statusBar();
    auto* label = qobject_cast<StatusMessageLabel*>(bar->messageLabel());
    ASSERT_NE(label, nullptr);
    const QString notice = label->text();
    ASSERT_TRUE(notice.contains(QStringLiteral("UserDefaults.json.unreadable-1"))) << notice.toStdString();
    // The restore's own message arrives, and the notice stays.
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.status().statusMessage() != notice; }))
        << f.status().statusMessage().toStdString();
    QTest::qWait(1000);
    EXPECT_EQ(label->text(), notice);
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(notice)) << "cut at " << label->width();
    EXPECT_FALSE(label->isElided());

    EXPECT_TRUE(f.window().grab().save(test::pictureFilePath(QStringLiteral("status-line-launch-notice.png"))));

    ASSERT_TRUE(AppFixture::waitFor([&] { return f.editorView() != nullptr; }));
    f.editorView()->setFocus();
    test::pressKey(Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(AppFixture::waitFor([&] { return label->text() == f.status().statusMessage(); }))
        << label->text().toStdString();
    EXPECT_NE(label->text(), notice);
}

} // namespace lumaroo
