// The image entries of the real window, each reached as a person reaches it: the menu item, the command
// palette's row, a typed "/" followed by the slash list's Image item, the floating toolbar's image button and
// the shortcut bar's Image button. Each must be enabled and open the insert-image dialog or the open panel,
// and what was answered there must end up in the workspace, the editor and the file.

#include "app/palette/CommandPaletteView.h"
#include "app/window/MainWindow.h"
#include "editor/source/MarkdownNSTextView.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "ui/content/ContentView.h"
#include "ui/pane/EditorPane.h"
#include "ui/pane/FloatingFormatToolbar.h"
#include "ui/shortcuts/MarkdownShortcutBar.h"
#include "workspace/commands/SlashCommand.h"
#include "workspace/commands/WorkspaceCommand.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAction>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {

namespace {

using test::AppFixture;

// Each test builds its own window with a known text, sets a selection and queues the dialog
// answers before it triggers an entry. The answers and the record of what was shown live in the
// fixture's dialogs object, so a test can tell the direct open panel from the fields dialog by
// which record has grown. The text check comes last because it saves the document through the
// menu.
constexpr int insertButton = 0;
// Index of the pressed button in an answer to the fields dialog; this one leads on to the open
// panel instead of inserting the typed address.
constexpr int chooseFileButton = 1;

// Finds the item by object name, narrowed by its data where several items share a name, as with
// the slash commands. The last match wins. A failed ASSERT returns from this helper alone, so the
// caller runs on and fails at its own checks.
void triggerMenuItem(AppFixture& f, const QString& name, const QVariant& data = QVariant())
{
    QWidget* bar = f.window().menuWidget();
    ASSERT_NE(bar, nullptr);
    QAction* item = nullptr;
    for (QAction* action : bar->findChildren<QAction*>(name)) {
        // An invalid QVariant, the default, accepts whatever data the item carries.
        if (!data.isValid() || action->data() == data)
            item = action;
    }
    ASSERT_NE(item, nullptr) << name.toStdString();
    // Validation runs first so that the enabled state tested next belongs to the current selection
    // and document.
    f.app->menus().validateMenuItems();
    ASSERT_TRUE(item->isEnabled()) << name.toStdString();
    f.editorView()->setFocus();
    item->trigger();
}

// "Notes.md" open in the real window with "abcd" and a picture beside it to choose.
struct ImageWindow {
    AppFixture f;
    QString documentPath;
    QUrl photo;

    ImageWindow()
    {
        documentPath = f.openFile(QStringLiteral("Notes.md"), "abcd");
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::blue);
        // The picture starts outside Notes.assets, so finding it there later shows that it was
        // copied.
        const QString path = f.folder.filePath(QStringLiteral("Pictures/photo.png"));
        // QImage::save does not create missing folders.
        QDir().mkpath(QFileInfo(path).path());
        // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used
        // in a constructor.
        EXPECT_TRUE(image.save(path));
        photo = QUrl::fromLocalFile(path);
    }

    // Takes a start and a length, not an end: in "abcd", {1, 2} is "bc" and {4, 0} is the caret
    // after "d".
    void select(DocumentTextRange range)
    {
        MarkdownNSTextView* view = f.editorView();
        ASSERT_NE(view, nullptr);
        view->setFocus();
        view->setSelectedRange(TextRange{range.location, range.length}, true);
        // Lets events queued by the focus and selection change run before an entry is triggered.
        QCoreApplication::processEvents();
    }

    // The text everywhere it is kept: the workspace's session, the editor and, once written, the file.
    void expectText(const QString& expected, const char* entry)
    {
        // The session must already hold the text here, while the editor and the file are given
        // time to catch up.
        EXPECT_EQ(f.tabs().activeSession().text(), expected) << entry;
        EXPECT_TRUE(AppFixture::waitFor([&] { return f.editorView()->rawText() == expected; }))
            << entry << ": the editor shows " << f.editorView()->rawText().toStdString();
        triggerMenuItem(f, QStringLiteral("save:"));
        EXPECT_TRUE(AppFixture::waitFor([&] { return test::readFileBytes(documentPath) == expected.toUtf8(); }))
            << entry << ": the file holds " << test::readFileBytes(documentPath).toStdString();
    }

    void expectOpenPanel(const char* entry)
    {
        // Stops here if no panel was recorded, since first() on an empty list is invalid.
        ASSERT_EQ(f.dialogs.fileChoices.size(), 1) << entry << ": the open panel was not shown";
        EXPECT_EQ(f.dialogs.fileChoices.first().title, localizedString(QStringLiteral("command.insertImage"))) << entry;
        EXPECT_TRUE(f.dialogs.fileChoices.first().allowsMultipleSelection) << entry;
        // The folder takes its name from Notes.md, and the copy must exist before the document is
        // saved.
        EXPECT_TRUE(QFileInfo::exists(f.folder.filePath(QStringLiteral("Notes.assets/photo.png")))) << entry;
    }
};

TEST(RealWindowInsertImage, TheMenuItemChoosesFilesToCopyBesideTheDocument)
{
    ImageWindow w;
    w.select({1, 2});
    w.f.dialogs.fileAnswers.push_back({w.photo});
    triggerMenuItem(w.f, QStringLiteral("insertImage:"));
    w.expectOpenPanel("menu");
    // "bc" is replaced, and line breaks set the image apart from "a" and "d". The alternative text
    // is the file's name without its suffix.
    w.expectText(QStringLiteral("a\n![photo](Notes.assets/photo.png)\nd"), "menu");
    EXPECT_TRUE(w.f.dialogs.fieldsPrompts.isEmpty());
}

// The palette, opened from the menu and narrowed by typing, offers both image rows; a click runs one.
void clickPaletteRow(ImageWindow& w, const WorkspaceCommand& command)
{
    triggerMenuItem(w.f, QStringLiteral("openCommandPalette:"));
    auto* palette = qobject_cast<CommandPaletteView*>(w.f.content().commandPalette());
    ASSERT_NE(palette, nullptr);
    // The title as typed on a keyboard: without its ellipsis.
    QString title = localizedString(QStringLiteral("command.insertImage"));
    // 0x7e is the last printable ASCII character, so letters and spaces stay while the ellipsis,
    // U+2026, goes.
    title.removeIf([](QChar c) { return c.unicode() > 0x7e; });
    QTest::keyClicks(palette->searchField(), title);
    // A row that the typed filter hides gives -1. The same index is then used for the buttons, so
    // both lists must be in the same order.
    const qsizetype row = palette->shownCommands().indexOf(command);
    ASSERT_GE(row, 0) << "the row is offered";
    QTest::mouseClick(palette->rowButtons().at(row), Qt::LeftButton);
}

TEST(RealWindowInsertImage, ThePalettesInsertImageRowChoosesFiles)
{
    ImageWindow w;
    w.select({4, 0});
    w.f.dialogs.fileAnswers.push_back({w.photo});
    clickPaletteRow(w, WorkspaceCommand(WorkspaceCommand::Plain::insertImage));
    w.expectOpenPanel("palette");
    EXPECT_TRUE(w.f.dialogs.fieldsPrompts.isEmpty());
    // With the caret at the end, a break is added before the image and none after it.
    w.expectText(QStringLiteral("abcd\n![photo](Notes.assets/photo.png)"), "palette");
}

TEST(RealWindowInsertImage, ThePalettesQuickInsertRowOpensTheDialog)
{
    ImageWindow w;
    // The selected "abcd" becomes the dialog's first field, and the inserted image replaces the
    // whole text.
    w.select({0, 4});
    // The alternative text is left as it was prefilled.
    w.f.dialogs.fieldsPromptAnswers.push_back(
        {insertButton, {QStringLiteral("abcd"), QStringLiteral("https://example.com/a.png")}});
    clickPaletteRow(w, WorkspaceCommand::quickInsert(SlashCommand::image));
    ASSERT_EQ(w.f.dialogs.fieldsPrompts.size(), 1) << "the dialog was not shown";
    EXPECT_EQ(w.f.dialogs.fieldsPrompts.first().fields.value(0).initialText, QStringLiteral("abcd"));
    EXPECT_EQ(w.f.status().statusMessage(), localizedString(QStringLiteral("status.insertedImageMarkdown")));
    w.expectText(QStringLiteral("![abcd](https://example.com/a.png)"), "palette's quick insert");
}

TEST(RealWindowInsertImage, ATypedSlashThenTheImageItemOpensTheDialogInPlaceOfTheSlash)
{
    ImageWindow w;
    w.select({2, 0});
    w.f.type(QStringLiteral("/"));
    // Confirms that the slash reached the document, so that its absence at the end means the
    // command removed it.
    ASSERT_EQ(w.f.tabs().activeSession().text(), QStringLiteral("ab/cd"));
    w.f.dialogs.fieldsPromptAnswers.push_back({insertButton, {QStringLiteral("Logo"), QStringLiteral("my image.png")}});
    triggerMenuItem(w.f, QStringLiteral("insertSlashCommand:"), QStringLiteral("image"));
    ASSERT_EQ(w.f.dialogs.fieldsPrompts.size(), 1) << "the dialog was not shown";
    EXPECT_EQ(w.f.dialogs.fieldsPrompts.first().message, localizedString(QStringLiteral("image.dialog.title")));
    EXPECT_EQ(w.f.status().statusMessage(), localizedString(QStringLiteral("status.insertedImageMarkdown")));
    // The address "my image.png" contains a space, so it is written in angle brackets, as Markdown
    // requires for such a destination.
    w.expectText(QStringLiteral("ab\n![Logo](<my image.png>)\ncd"), "slash");
}

TEST(RealWindowInsertImage, TheFloatingToolbarsImageButtonReplacesItsSelectionWithTheChosenFile)
{
    ImageWindow w;
    w.select({1, 2});
    EditorPane& pane = *w.f.content().editorPane();
    // The toolbar may not exist yet just after the selection, so the pointer is tested before its
    // visibility.
    ASSERT_TRUE(AppFixture::waitFor([&] { return pane.floatingToolbar() && pane.floatingToolbar()->isVisible(); }))
        << "the selection shows the bar";
    FloatingFormatToolbar* toolbar = pane.floatingToolbar();
    QToolButton* image = toolbar->button(QStringLiteral("command.insertImage"));
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(image->isEnabled());
    w.f.dialogs.fileAnswers.push_back({w.photo});
    QTest::mouseClick(image, Qt::LeftButton);
    w.expectOpenPanel("floating toolbar");
    w.expectText(QStringLiteral("a\n![photo](Notes.assets/photo.png)\nd"), "floating toolbar");
}

TEST(RealWindowInsertImage, TheShortcutBarsImageButtonOpensTheDialogWhoseChooseFileKeepsTheAltText)
{
    ImageWindow w;
    w.select({0, 0});
    auto* button =
        w.f.content().editorPane()->markdownShortcutBar()->findChild<QToolButton*>(QStringLiteral("toolbar.image"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    // The spaces around "Logo" must be trimmed, and the address stays empty because the file comes
    // from the panel queued next.
    w.f.dialogs.fieldsPromptAnswers.push_back({chooseFileButton, {QStringLiteral(" Logo "), QString()}});
    w.f.dialogs.fileAnswers.push_back({w.photo});
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(w.f.dialogs.fieldsPrompts.size(), 1) << "the dialog was not shown";
    EXPECT_EQ(w.f.dialogs.fieldsPrompts.first().informativeText,
              localizedString(QStringLiteral("image.dialog.message")));
    w.expectOpenPanel("shortcut bar");
    // The typed "Logo" wins over the file's name "photo", and with the caret at the start the
    // single break follows the image.
    w.expectText(QStringLiteral("![Logo](Notes.assets/photo.png)\nabcd"), "shortcut bar");
}

} // namespace
} // namespace lumaroo
