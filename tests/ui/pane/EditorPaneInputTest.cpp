/*
 * Checks how the pane handles input other than plain typing: dropped files, pasted images, refused
 * list commands, and the choice to hide the shortcut bar, along with the label that tells whether
 * the document is saved. The tests call the pane, or callbacks copied from the editor's
 * coordinator, directly and read the effect from the workspace's status, tabs and text. Those
 * callbacks stay tied to the document they were made for, so two tests call them again after a new
 * document has come to the front.
 */
#include "markdown/structure/MarkdownListEditingCommand.h"
#include "ui/pane/EditorPane.h"

#include "editor/source/MarkdownTextViewCoordinator.h"
#include "platform/localization/Localization.h"
#include "support/TemporaryDirectory.h"
#include "ui/pane/ArticleTitleHeader.h"
#include "ui/shortcuts/MarkdownShortcutBar.h"
#include "workspace/core/FileAccessServices.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

struct PaneFixture {
    test::WorkspaceFixture w;
    std::unique_ptr<EditorPane> pane;
    // What the pane asked to have opened. Nothing here opens it, so a test sees the request alone.
    QList<QUrl> opened;

    PaneFixture() { build(); }

    // Also a new pane over the same stored settings, as the next window builds it.
    void build()
    {
        MarkdownTextView::Services services;
        services.clock = &w.clock;
        services.runner = &w.runner;
        services.defaults = &w.defaults;
        // The old pane goes first; the assignment alone would build the new one while the old one
        // still stood on the same workspace.
        pane.reset();
        pane = std::make_unique<EditorPane>(
            EditorPane::Components{w.tabs(), w.sheets(), w.status(), w.publishing(), w.writingPreferences(),
                                   w.editorContentBoundary(), w.editorContent(), w.editing(), w.fileOperations(),
                                   w.formattedEdits(), w.find(), w.documentSaves(), w.exporting(), w.assets(),
                                   w.projectedRecovery(), w.assistant(), w.editorRoutes(), w.formatting(),
                                   w.commands(), w.announcements(), w.defaults, w.localization, w.clock, w.runner,
                                   w.buildSettings(), w.fileAccessServices()},
            services);
        QObject::connect(pane.get(), &EditorPane::openRequested, [this](const QUrl& url) { opened.append(url); });
        pane->resize(700, 600);
        // Shown, because isVisible() is false for the parts of a window that is not.
        pane->show();
    }
};

} // namespace

TEST(EditorPaneInput, DroppedFilesGoByTheirLowerCasedExtension)
{
    PaneFixture f;
    test::TemporaryDirectory folder;
    // Only the folder exists on disk. The other names are judged as they stand, and "project",
    // which has no extension either, differs from "no-extension" by being a real folder.
    QDir(folder.path()).mkdir(QStringLiteral("project"));
    const QString refused = localizedString(QStringLiteral("status.unsupportedDropType"));
    struct Case {
        const char* name;
        bool opens;
        bool refusedNow; // pictures and media are the workspace's to insert; it refuses them for now
    };
    const Case cases[] = {
        {"project", true, false},    {"README.MD", true, false},    {"notes.Markdown", true, false},
        {"bundle.zip", false, true}, {"no-extension", false, true},
    };
    for (const Case& c : cases) {
        f.opened.clear();
        // A known message, so that a refusal left by the case before cannot be taken for this
        // one's.
        f.w.status().setStatusMessage(QStringLiteral("before"));
        const QUrl url = QUrl::fromLocalFile(folder.filePath(QString::fromLatin1(c.name)));
        f.pane->handleDroppedFile(url, *f.w.tabs().activeSessionID());
        EXPECT_EQ(f.opened, c.opens ? QList<QUrl>{url} : QList<QUrl>{}) << c.name;
        EXPECT_EQ(f.w.status().statusMessage() == refused, c.refusedNow) << c.name;
    }

    // A film is never opened as a document, whatever the case of its extension.
    f.opened.clear();
    f.pane->handleDroppedFile(QUrl::fromLocalFile(folder.filePath(QStringLiteral("clip.MOV"))),
                              *f.w.tabs().activeSessionID());
    EXPECT_TRUE(f.opened.isEmpty());
}

TEST(EditorPaneInput, PastedImagesGoToTheWorkspaceOneByOneOnlyWhileTheirDocumentIsInFront)
{
    PaneFixture f;
    MarkdownTextView* editor = f.pane->sourceEditor();
    ASSERT_NE(editor, nullptr);
    // A copy: the editor goes away with its tab.
    const auto paste = editor->coordinator()->parent.onPasteImages;
    ASSERT_TRUE(paste);
    QImage image(2, 2, QImage::Format_RGB32);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::red);
    const QUuid id = *f.w.tabs().activeSessionID();

    // The same picture twice, so that both want the same file name and the second has to take the
    // suffix "-2".
    paste({image, image});
    const QString text = f.w.editorContent().documentText(id).value_or(QString());
    EXPECT_EQ(text.count(QStringLiteral("![image.alt](")), 2) << text.toStdString();
    const QStringList lines = text.split(u'\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("![image.alt](")) && lines[0].endsWith(QStringLiteral(".png)")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("![image.alt](")) && lines[1].endsWith(QStringLiteral("-2.png)")));

    // The copied callback still belongs to the first document. With another tab active it must
    // change neither that document nor the new one.
    f.w.documentOperations().newDocument();
    paste({image});
    EXPECT_EQ(f.w.editorContent().documentText(id), text);
    EXPECT_FALSE(f.w.tabs().activeSession().text().contains(QStringLiteral("![image.alt]")));
}

TEST(EditorPaneInput, ARefusedListCommandSaysWhyInTheStatusByItsReason)
{
    PaneFixture f;
    MarkdownTextView* editor = f.pane->sourceEditor();
    ASSERT_NE(editor, nullptr);
    // A copy: the editor goes away with its tab.
    const auto refuse = editor->coordinator()->parent.onListCommandRejected;
    ASSERT_TRUE(refuse);

    using Reason = MarkdownListEditingCommand::UnsupportedReason;
    // Six reasons have a message of their own; the other ten, and a refusal without a reason,
    // share the general one. The compiler does not compare this table with the enum, so a new
    // reason has to be added here by hand.
    const std::pair<std::optional<Reason>, const char*> cases[] = {
        {Reason::noPreviousSibling, "editor.list.noPreviousSibling"},
        {Reason::alreadyTopLevel, "editor.list.alreadyTopLevel"},
        {Reason::wouldReparentNeighbor, "editor.list.wouldReparentNeighbor"},
        {Reason::nestedOrderedStartRequiresOne, "editor.list.nestedOrderedStartRequiresOne"},
        {Reason::emptyNestedStart, "editor.list.emptyNestedStart"},
        {Reason::mixedLineEndings, "editor.list.mixedLineEndings"},
        {Reason::invalidSelection, "editor.list.indentationUnavailable"},
        {Reason::selectionReplacement, "editor.list.indentationUnavailable"},
        {Reason::notListItem, "editor.list.indentationUnavailable"},
        {Reason::ambiguousContainer, "editor.list.indentationUnavailable"},
        {Reason::unsupportedInlineContent, "editor.list.indentationUnavailable"},
        {Reason::syntaxBoundary, "editor.list.indentationUnavailable"},
        {Reason::orderedNumberOverflow, "editor.list.indentationUnavailable"},
        {Reason::notTaskItem, "editor.list.indentationUnavailable"},
        {Reason::containerTooLarge, "editor.list.indentationUnavailable"},
        {Reason::parentSplitHasChildren, "editor.list.indentationUnavailable"},
        {std::nullopt, "editor.list.indentationUnavailable"},
    };
    for (const auto& [reason, key] : cases) {
        // Eleven cases expect the same text, so without this reset one that set nothing would pass
        // on the message of the case before.
        f.w.status().setStatusMessage(QStringLiteral("before"));
        refuse(reason);
        EXPECT_EQ(f.w.status().statusMessage(), localizedString(QString::fromLatin1(key))) << key;
    }

    // Once another tab is active, the old editor's refusals leave the status alone.
    f.w.documentOperations().newDocument();
    // Set after the new document, whose creation may write a status of its own.
    f.w.status().setStatusMessage(QStringLiteral("before"));
    refuse(Reason::alreadyTopLevel);
    EXPECT_EQ(f.w.status().statusMessage(), QStringLiteral("before"));
}

TEST(EditorPaneInput, TheSaveStateCountsTypingTheEditorHasNotHandedOverYet)
{
    PaneFixture f;
    const QUuid id = *f.w.tabs().activeSessionID();
    // The document has to start out saved, or the change of the label below would prove nothing.
    ASSERT_FALSE(f.w.tabs().activeSession().editingState.editingStateRequiresSave());
    EXPECT_EQ(f.pane->saveStateLabel()->text(), localizedString(QStringLiteral("document.saved")));
    // Input is noted without any text being handed over, and no event loop runs before the check,
    // so the label has to follow at once.
    f.w.editing().noteEditorInput(id);
    EXPECT_EQ(f.pane->saveStateLabel()->text(), localizedString(QStringLiteral("document.unsaved")));
}

TEST(EditorPaneInput, AHiddenShortcutBarStaysHiddenInTheNextWindow)
{
    PaneFixture f;
    QWidget* bar = f.pane->markdownShortcutBar();
    EXPECT_TRUE(bar->isVisible());
    QMenu* menu = f.pane->toolbarVisibilityButton()->menu();
    QAction* toggle = menu->findChild<QAction*>(QStringLiteral("toolbar.showFormatBar"));
    ASSERT_NE(toggle, nullptr);
    // Opening the menu ticks the item as the bar stands; choosing it then hides the bar.
    emit menu->aboutToShow();
    EXPECT_TRUE(toggle->isChecked());
    // trigger() flips the tick, so an item not ticked beforehand would ask for the bar instead of
    // hiding it.
    toggle->trigger();
    EXPECT_FALSE(bar->isVisible());
    // The header row stays, right above the editor.
    EXPECT_TRUE(f.pane->titleField()->isVisible());

    // Destroys the first pane, so bar, menu and toggle must not be used from here on. The stored
    // settings live in the workspace fixture and carry the choice over.
    f.build();
    // The next window does not even make it.
    EXPECT_EQ(f.pane->markdownShortcutBar(), nullptr);
}

} // namespace lumaroo
