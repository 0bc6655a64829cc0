// The image-folder command of the real window, reached as a person reaches it: the File menu's item and the
// command palette's row. Each must be enabled with a document open, show the folder panel for the folder
// the document's images need, and remember the folder chosen there.

#include "app/palette/CommandPaletteView.h"
#include "app/window/MainWindow.h"
#include "editor/source/MarkdownNSTextView.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "support/UnprivilegedFileAccess.h"
#include "ui/content/ContentView.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/commands/WorkspaceCommand.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceSaveAssets.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lumaroo {

namespace {

using test::AppFixture;

// Looks the action up by object name rather than by its visible title, so the lookup holds in any
// language. The result is null when the window has no menu widget or no such action, so callers
// check it before use.
QAction* fileMenuItem(AppFixture& f)
{
    QWidget* bar = f.window().menuWidget();
    return bar ? bar->findChild<QAction*>(QStringLiteral("authorizeImageAccess:")) : nullptr;
}

// A failed ASSERT returns from this helper only. The calling test goes on, and expectPanelFor then
// reports that no panel was shown.
void triggerMenuItem(AppFixture& f)
{
    QAction* item = fileMenuItem(f);
    ASSERT_NE(item, nullptr);
    // Validation runs first because the enabled state is read just below, and trigger() on a
    // disabled QAction does nothing.
    f.app->menus().validateMenuItems();
    ASSERT_TRUE(item->isEnabled()) << "the menu item is offered with a document open";
    f.editorView()->setFocus();
    item->trigger();
}

// Goes the whole way through the palette: open it from its menu action, filter by typing, find the
// row, click its button. The palette is fetched only after the opening action has run.
void clickPaletteRow(AppFixture& f)
{
    QWidget* bar = f.window().menuWidget();
    ASSERT_NE(bar, nullptr);
    QAction* open = bar->findChild<QAction*>(QStringLiteral("openCommandPalette:"));
    ASSERT_NE(open, nullptr);
    f.app->menus().validateMenuItems();
    open->trigger();
    auto* palette = qobject_cast<CommandPaletteView*>(f.content().commandPalette());
    ASSERT_NE(palette, nullptr);
    // The title as typed on a keyboard: without its ellipsis.
    QString title = localizedString(QStringLiteral("menu.file.authorizeImageAccess"));
    // Drops each UTF-16 unit above 0x7e: the ellipsis U+2026 goes, while ASCII letters, digits and
    // spaces stay.
    title.removeIf([](QChar c) { return c.unicode() > 0x7e; });
    QTest::keyClicks(palette->searchField(), title);
    // The index is taken after typing, because it refers to the filtered list. It is then used on
    // rowButtons(), so both lists must keep the same order.
    const qsizetype row =
        palette->shownCommands().indexOf(WorkspaceCommand(WorkspaceCommand::Plain::authorizeImageAccess));
    // indexOf gives -1 for a command that is not shown, and at(-1) on the button list would be out
    // of range.
    ASSERT_GE(row, 0) << "the palette offers the row";
    ASSERT_TRUE(palette->rowButtons().at(row)->isEnabled());
    QTest::mouseClick(palette->rowButtons().at(row), Qt::LeftButton);
}

// "notes/Doc.md" open in the real window, showing "pics/a.png".
struct ImageFolderWindow {
    AppFixture f;
    QString notes;

    explicit ImageFolderWindow(const QByteArray& markdown = "# Trip\n![a](pics/a.png)\n")
    {
        // A cleaned path, because the checks compare folder paths as plain strings.
        notes = QDir::cleanPath(f.folder.filePath(QStringLiteral("notes")));
        QDir().mkpath(notes + QStringLiteral("/pics"));
        QFile image(notes + QStringLiteral("/pics/a.png"));
        // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void and
        // cannot stand in a constructor.
        EXPECT_TRUE(image.open(QIODevice::WriteOnly));
        image.write("png");
        // Closing flushes the bytes, so the picture is complete on disk before the document that
        // refers to it opens.
        image.close();
        f.openFile(QStringLiteral("notes/Doc.md"), markdown);
    }

    // The panel was shown once, for the folder named, opened in the folder above it.
    void expectPanelFor(const QString& folder, const char* entry)
    {
        // Exactly one panel may have been shown. The check is fatal because first() on an empty
        // list is invalid.
        ASSERT_EQ(f.dialogs.folderChoices.size(), 1) << entry << ": the folder panel was not shown";
        const Dialogs::FolderChoice& panel = f.dialogs.folderChoices.first();
        EXPECT_EQ(panel.title, localizedString(QStringLiteral("panel.assetFolderPermission.title"))) << entry;
        EXPECT_EQ(panel.prompt, localizedString(QStringLiteral("button.grantAccess"))) << entry;
        // For ".../notes" the panel must start in "..." and propose "notes"; for
        // ".../notes/locked" it must start in ".../notes" and propose "locked".
        EXPECT_EQ(panel.startingFolder, QUrl::fromLocalFile(QDir::cleanPath(folder + QStringLiteral("/..")))) << entry;
        EXPECT_EQ(panel.proposedName, QDir(folder).dirName()) << entry;
        EXPECT_FALSE(panel.canCreateDirectories) << entry;
    }

    // The folder is remembered, persisted for the next launch, and every image view told to load again.
    void expectRemembered(const QString& folder, quint64 revisionBefore, const char* entry)
    {
        EXPECT_EQ(f.status().statusMessage(),
                  f.localization().localizedFormat(QStringLiteral("status.imageFolderPermissionGranted"),
                                                   {QDir(folder).dirName()}))
            << entry;
        // Only growth is required, not a fixed step. The earlier revision must therefore be read
        // before the command runs.
        EXPECT_GT(f.assets().imageResourceRevision(), revisionBefore) << entry;
        ASSERT_TRUE(f.saving().assetFolderAccessURLs().contains(folder)) << entry;
        // value() yields an empty array for an unknown key, so a folder remembered without a
        // bookmark fails on the next line.
        const QByteArray bookmark = f.saving().assetFolderAccessBookmarks().value(folder);
        EXPECT_FALSE(bookmark.isEmpty()) << entry;
        const auto stored = f.defaults().dataList(WorkspaceSaveAssets::assetFolderBookmarksKey);
        ASSERT_TRUE(stored) << entry;
        EXPECT_TRUE(stored->contains(bookmark)) << entry;
        // The open document must now resolve to the chosen folder and nothing else, also when that
        // folder lies above the document's own.
        EXPECT_EQ(f.saving().imageAccessURLs(QUrl::fromLocalFile(notes), f.tabs().activeSession().text()),
                  QList<QUrl>{QUrl::fromLocalFile(folder)})
            << entry;
    }
};

TEST(RealWindowImageAuthorization, TheMenuItemAsksForTheDocumentsFolderAndRemembersIt)
{
    ImageFolderWindow w;
    const quint64 revision = w.f.assets().imageResourceRevision();
    // The answer is queued before the command is triggered, so that the panel finds it waiting.
    w.f.dialogs.folderAnswers.push_back(QUrl::fromLocalFile(w.notes));
    triggerMenuItem(w.f);
    w.expectPanelFor(w.notes, "menu");
    w.expectRemembered(w.notes, revision, "menu");
    EXPECT_EQ(w.f.editorView()->rawText(), QStringLiteral("# Trip\n![a](pics/a.png)\n"));
}

TEST(RealWindowImageAuthorization, ThePalettesRowAsksForTheDocumentsFolderAndRemembersAFolderAboveIt)
{
    ImageFolderWindow w;
    const quint64 revision = w.f.assets().imageResourceRevision();
    // The fixture's folder contains "notes". The panel is still expected to ask for "notes", while
    // the folder remembered is the one actually chosen.
    const QString above = QDir::cleanPath(w.f.folder.path());
    w.f.dialogs.folderAnswers.push_back(QUrl::fromLocalFile(above));
    clickPaletteRow(w.f);
    w.expectPanelFor(w.notes, "palette");
    w.expectRemembered(above, revision, "palette");
}

TEST(RealWindowImageAuthorization, ASiblingFolderIsRefusedWithTheExpectedName)
{
    ImageFolderWindow w;
    // The folder really exists, so the refusal comes from where it lies: it is neither "notes" nor
    // a folder above it.
    QDir().mkpath(w.f.folder.filePath(QStringLiteral("elsewhere")));
    w.f.dialogs.folderAnswers.push_back(QUrl::fromLocalFile(w.f.folder.filePath(QStringLiteral("elsewhere"))));
    triggerMenuItem(w.f);
    w.expectPanelFor(w.notes, "menu");
    // The message names the folder that was asked for, "notes", and not the one chosen.
    EXPECT_EQ(w.f.status().statusMessage(),
              w.f.localization().localizedFormat(QStringLiteral("status.assetFolderPermissionWrongFolder"),
                                                 {QStringLiteral("notes")}));
    EXPECT_TRUE(w.f.saving().assetFolderAccessURLs().isEmpty());
}

TEST(RealWindowImageAuthorization, AnImageTheFileSystemRefusesIsAskedForBeforeTheDocumentsFolder)
{
    ImageFolderWindow w("# Trip\n![a](pics/a.png)\n![b](locked/b.png)\n");
    const QString locked = w.notes + QStringLiteral("/locked");
    QDir().mkpath(locked);
    // The document is already open at this point. The file must exist before the command runs, so
    // that it counts as refused and not as missing.
    QFile image(locked + QStringLiteral("/b.png"));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write("png");
    image.close();
    // Everything but the locked folder stays readable to the unprivileged identity.
    ASSERT_TRUE(test::UnprivilegedFileAccess::reach(w.notes + QStringLiteral("/pics")));
    // Mode 0 on the folder blocks access to b.png although the file's own mode is unchanged. It
    // comes after the write, which it could otherwise prevent.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    w.f.dialogs.folderAnswers.push_back(QUrl::fromLocalFile(locked));
    {
        // The reduced identity lasts until the end of this block, so the command runs under it and
        // the mode is restored afterwards.
        const test::UnprivilegedFileAccess unprivileged;
        // Probes that the refusal really takes effect. Where it does not, there is no refused
        // image and the expectation below would be meaningless.
        if (!test::UnprivilegedFileAccess::cannotRead(locked + QStringLiteral("/b.png")))
            GTEST_SKIP() << "this process reads files whatever their permissions (root without CAP_SETUID)";
        triggerMenuItem(w.f);
    }
    ::chmod(QFile::encodeName(locked).constData(), 0755);
    // The document also shows pics/a.png, which stays readable, so asking for "locked" instead of
    // "notes" shows that the refused image takes precedence.
    w.expectPanelFor(locked, "a refused image");
    EXPECT_TRUE(w.f.saving().assetFolderAccessURLs().contains(locked));
}

} // namespace

} // namespace lumaroo
