// Another program rewrites the open file with other line endings or without its byte-order mark: the real
// window loads that version, Ctrl+Z in the editor brings back the writer's text, and the save that follows
// writes the writer's own bytes again.

#include "app/window/AppWindowCoordinator.h"
#include "editor/source/MarkdownNSTextView.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "ui/content/ContentView.h"
#include "ui/content/ExternalChangeBanner.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAction>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::AppFixture;
using test::readFileBytes;
using test::rewriteFileBytes;

QByteArray tabBytes(AppFixture& f)
{
    return f.tabs().activeSession().editingState.session.buffer.snapshot().snapshotRawData();
}

void pressCtrlZ(AppFixture& f)
{
    MarkdownNSTextView* view = f.editorView();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
}

TEST(RealWindowExternalLineEndings, ACleanTabLoadsCRLFAndCtrlZBringsBackTheWritersBytes)
{
    struct Case {
        const char* name;
        QByteArray theirs;
    };
    const QList<Case> cases = {
        {"new text in CR LF", "old line\r\nsecond\r\nthird\r\n"},
        {"the same text in CR LF", "old line\r\nsecond\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        const QByteArray mine = "old line\nsecond\n";
        const QString path = f.openFile(QStringLiteral("notes.md"), mine);
        ASSERT_TRUE(rewriteFileBytes(path, c.theirs));
        f.coordinator().handleApplicationActivation();

        const QString theirText = QString::fromUtf8(c.theirs).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        ASSERT_TRUE(AppFixture::waitFor([&] { return tabBytes(f) == c.theirs; }))
            << "tab: " << tabBytes(f).toStdString();
        EXPECT_TRUE(AppFixture::waitFor([&] { return f.editorView()->rawText() == theirText; }));
        EXPECT_EQ(f.tabs().activeSession().text(), theirText);
        EXPECT_EQ(f.status().statusMessage(), localizedString(QStringLiteral("externalChange.loaded")));

        pressCtrlZ(f);
        EXPECT_TRUE(AppFixture::waitFor([&] { return tabBytes(f) == mine; })) << "tab: " << tabBytes(f).toStdString();
        EXPECT_EQ(f.tabs().activeSession().text(), "old line\nsecond\n");
        EXPECT_EQ(f.editorView()->rawText(), "old line\nsecond\n");
        EXPECT_NE(f.status().statusMessage(), localizedString(QStringLiteral("status.nothingToUndo")));
        // The undo made the tab unsaved against the version it loaded; its save writes the writer's bytes.
        EXPECT_TRUE(AppFixture::waitFor([&] { return readFileBytes(path) == mine; }))
            << "disk: " << readFileBytes(path).toStdString();
    }
}

// Typing left unsaved in a file with a byte-order mark and CR LF; another program writes the file in LF
// without the mark; the user answers the banner with Load Disk Version, then presses Ctrl+Z and saves.
TEST(RealWindowExternalLineEndings, LoadDiskVersionWithoutTheMarkAndCtrlZBringsBackTheTypingInItsOwnBytes)
{
    AppFixture f;
    const QString path = f.openFile(QStringLiteral("Notes.md"), "\xEF\xBB\xBF"
                                                                "old line\r\n");
    f.editorView()->setFocus();
    f.type(QStringLiteral("mine "));
    // The typing stays unsaved until the answer: the autosave must not answer the other program first.
    f.saving().autoSaveTask().cancel();
    const QString typed = f.tabs().activeSession().text();
    const QByteArray typedBytes = tabBytes(f);
    ASSERT_TRUE(typedBytes.startsWith("\xEF\xBB\xBF") && typedBytes.contains("\r\n"));

    const QByteArray theirs = "theirs\nmore\n";
    ASSERT_TRUE(rewriteFileBytes(path, theirs));
    f.coordinator().handleApplicationActivation();
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.content().externalChangeBanner()->isVisible(); }));
    QTest::mouseClick(f.content().externalChangeBanner()->loadExternalButton(), Qt::LeftButton);

    ASSERT_TRUE(AppFixture::waitFor([&] { return f.editorView()->rawText() == "theirs\nmore\n"; }))
        << "editor: " << f.editorView()->rawText().toStdString();
    EXPECT_EQ(tabBytes(f), theirs);
    EXPECT_EQ(f.status().statusMessage(), localizedString(QStringLiteral("externalChange.loaded")));

    pressCtrlZ(f);
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().text() == typed; }))
        << "workspace: " << f.tabs().activeSession().text().toStdString();
    EXPECT_EQ(f.editorView()->rawText(), typed);
    EXPECT_EQ(tabBytes(f), typedBytes);

    f.menuAction(QStringLiteral("save:"))->trigger();
    EXPECT_TRUE(AppFixture::waitFor([&] { return readFileBytes(path) == typedBytes; }))
        << "disk: " << readFileBytes(path).toStdString();
}

} // namespace
} // namespace lumaroo
