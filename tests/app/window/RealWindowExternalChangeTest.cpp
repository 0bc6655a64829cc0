// Another program rewrites the open file and the application becomes active again: the real window's editor
// follows a clean tab's file, the user's undo takes the change back, and a tab with unsaved typing shows the
// external-change banner instead, whose three buttons each keep the version they give up beside the file.

#include "app/window/AppWindowCoordinator.h"
#include "editor/source/MarkdownNSTextView.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "support/RefusingWrite.h"
#include "ui/content/ContentView.h"
#include "ui/content/ExternalChangeBanner.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceExternalChanges.h"
#include "workspace/files/WorkspacePreservedCopies.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace lumaroo {
namespace {

using test::AppFixture;
using test::readFileBytes;

void rewrite(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(test::rewriteFileBytes(path, bytes));
}

TEST(RealWindowExternalChange, ACleanTabFollowsItsFileAndCtrlZTakesTheChangeBack)
{
    AppFixture f;
    const QString path = f.openFile(QStringLiteral("notes.md"), "old line\n");
    rewrite(path, "new line\nfrom elsewhere\n");
    f.coordinator().handleApplicationActivation();

    ASSERT_TRUE(AppFixture::waitFor([&] {
        return f.tabs().activeSession().text() == "new line\nfrom elsewhere\n" && f.editorView() &&
               f.editorView()->rawText() == "new line\nfrom elsewhere\n";
    })) << "editor: "
        << f.editorView()->rawText().toStdString();
    EXPECT_FALSE(f.tabs().activeSession().editingState.editingStateRequiresSave());
    EXPECT_EQ(f.status().statusMessage(), localizedString(QStringLiteral("externalChange.loaded")));
    EXPECT_FALSE(f.content().externalChangeBanner()->isVisible());

    MarkdownNSTextView* view = f.editorView();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().text() == "old line\n"; }))
        << "workspace: " << f.tabs().activeSession().text().toStdString();
    EXPECT_EQ(f.editorView()->rawText(), "old line\n");
    // The undo made the tab unsaved against the version it loaded; its autosave is no conflict.
    EXPECT_TRUE(AppFixture::waitFor([&] { return test::readFileBytes(path) == "old line\n"; }))
        << "disk: " << test::readFileBytes(path).toStdString();
}

TEST(RealWindowExternalChange, ATabWithUnsavedTypingShowsTheBannerAndKeepsItsText)
{
    AppFixture f;
    const QString path = f.openFile(QStringLiteral("notes.md"), "old line\n");
    f.editorView()->setFocus();
    f.type(QStringLiteral("mine "));
    // The typing stays unsaved for this test: the autosave must not answer the other program first.
    f.saving().autoSaveTask().cancel();
    ASSERT_TRUE(f.tabs().activeSession().editingState.editingStateRequiresSave());
    const QString typed = f.tabs().activeSession().text();

    rewrite(path, "theirs\n");
    f.coordinator().handleApplicationActivation();
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.content().externalChangeBanner()->isVisible(); }));
    EXPECT_EQ(f.status().externalChangePromptDocumentID(), f.tabs().activeSessionID());
    EXPECT_EQ(f.externalChanges().promptSnapshot()->data, "theirs\n");
    EXPECT_EQ(f.tabs().activeSession().text(), typed);
    EXPECT_EQ(f.editorView()->rawText(), typed);
}

// "Notes.md" held with a byte-order mark and CR LF, typed in and left unsaved, then rewritten by another
// program in the same byte form; the window comes back to the front and shows the banner.
struct BannerFixture : AppFixture {
    static constexpr const char* theirs = "\xEF\xBB\xBF"
                                          "theirs\r\nmore\r\n";
    QString path;
    QString typed;
    QByteArray localBytes;

    BannerFixture()
    {
        path = openFile(QStringLiteral("Notes.md"), "\xEF\xBB\xBF"
                                                    "old line\r\n");
        editorView()->setFocus();
        type(QStringLiteral("mine "));
        // The typing stays unsaved until an answer: the autosave must not answer the other program first.
        saving().autoSaveTask().cancel();
        typed = tabs().activeSession().text();
        localBytes = tabs().activeSession().editingState.session.buffer.snapshot().snapshotRawData();
        rewrite(path, theirs);
        coordinator().handleApplicationActivation();
        EXPECT_TRUE(waitFor([&] { return content().externalChangeBanner()->isVisible(); }));
        if (qEnvironmentVariableIsSet("LUMAROO_SHOTS_DIR"))
            window().grab().save(qEnvironmentVariable("LUMAROO_SHOTS_DIR") + "/external-change-banner.png");
    }

    // The copies beside the file, "Notes（<label> <date>）.md".
    QStringList copies(const QString& label) const
    {
        return QDir(folder.path())
            .entryList({QStringLiteral("Notes（") + label + QStringLiteral(" *）*.md")}, QDir::Files, QDir::Name);
    }
    QByteArray copyBytes(const QString& label) const
    {
        const QStringList found = copies(label);
        return found.size() == 1 ? readFileBytes(folder.filePath(found[0])) : QByteArray("<none or several>");
    }
    void press(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
};

TEST(RealWindowExternalChange, LoadDiskVersionKeepsTheTypingBesideTheFileAndCtrlZBringsItBack)
{
    BannerFixture f;
    f.press(f.content().externalChangeBanner()->loadExternalButton());

    EXPECT_EQ(f.copyBytes(QStringLiteral("我的版本")), f.localBytes);
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.editorView()->rawText() == "theirs\nmore\n"; }))
        << "editor: " << f.editorView()->rawText().toStdString();
    EXPECT_EQ(f.tabs().activeSession().text(), "theirs\nmore\n");
    EXPECT_FALSE(f.tabs().activeSession().editingState.editingStateRequiresSave());
    EXPECT_EQ(f.status().statusMessage(), localizedString(QStringLiteral("externalChange.loaded")));
    EXPECT_FALSE(f.content().externalChangeBanner()->isVisible());
    EXPECT_EQ(readFileBytes(f.path), BannerFixture::theirs);

    f.editorView()->setFocus();
    QTest::keyClick(f.editorView(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().text() == f.typed; }))
        << "workspace: " << f.tabs().activeSession().text().toStdString();
    EXPECT_EQ(f.editorView()->rawText(), f.typed);
}

TEST(RealWindowExternalChange, KeepMineKeepsTheDiskVersionBesideTheFileAndTheAutosaveWritesTheTyping)
{
    BannerFixture f;
    f.press(f.content().externalChangeBanner()->keepMineButton());

    EXPECT_EQ(f.copyBytes(QStringLiteral("外部版本")), BannerFixture::theirs);
    EXPECT_FALSE(f.content().externalChangeBanner()->isVisible());
    EXPECT_EQ(f.editorView()->rawText(), f.typed);
    EXPECT_TRUE(AppFixture::waitFor([&] { return readFileBytes(f.path) == f.localBytes; }))
        << "disk: " << readFileBytes(f.path).toStdString();
    EXPECT_EQ(f.copyBytes(QStringLiteral("外部版本")), BannerFixture::theirs);
}

TEST(RealWindowExternalChange, SaveMineInAFolderThatRefusesWritingAsksWhereAndCancellingChangesNothing)
{
    BannerFixture f;
    // The folder refuses the copy for real: the copy store's writes run against a read-only folder.
    const auto refuse = std::make_shared<std::atomic<bool>>(true);
    f.preservedCopies().setExternalChangeCopyStore(
        MarkdownFileStore(test::refusingWrite(refuse), &MarkdownFileStore::moveFileWithoutReplacing));
    f.press(f.content().externalChangeBanner()->saveMineButton());

    ASSERT_EQ(f.dialogs.saveLocationChoices.size(), 1) << f.status().statusMessage().toStdString();
    EXPECT_TRUE(f.dialogs.saveLocationChoices[0].proposedName.startsWith(QStringLiteral("Notes（我的版本 ")));
    EXPECT_TRUE(f.copies(QStringLiteral("我的版本")).isEmpty());
    EXPECT_TRUE(f.content().externalChangeBanner()->isVisible());
    EXPECT_EQ(f.tabs().activeSession().text(), f.typed);
    EXPECT_EQ(f.editorView()->rawText(), f.typed);
    EXPECT_EQ(readFileBytes(f.path), BannerFixture::theirs);

    // Where the folder then takes it, the copy goes beside the file and the disk version comes in.
    *refuse = false;
    f.press(f.content().externalChangeBanner()->saveMineButton());
    EXPECT_EQ(f.copyBytes(QStringLiteral("我的版本")), f.localBytes);
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.editorView()->rawText() == "theirs\nmore\n"; }));
    EXPECT_FALSE(f.content().externalChangeBanner()->isVisible());
}

} // namespace
} // namespace lumaroo
