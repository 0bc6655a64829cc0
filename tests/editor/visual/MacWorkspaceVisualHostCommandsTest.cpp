#include "editor/visual/MacWorkspaceVisualHost.h"

#include "editor/source/MarkdownTextView.h"
#include "editor/source/MarkdownTextViewCoordinator.h"
#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/VisualHostFixture.h"
#include "editor/visual/images/MacVisualImagePresentation.h"
#include "editor/visual/images/MacVisualImageQuickLook.h"
#include "images/ImageTestFiles.h"
#include "platform/localization/Localization.h"
#include "support/TemporaryDirectory.h"
#include "workspace/commands/WorkspaceFormatting.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/MacEditorRouteController.h"
#include "workspace/visual/MacWorkspaceVisualOwnerEndpoint.h"
#include "workspace/visual/MarkdownVisualEditorContentParticipant.h"

#include <QApplication>
#include <QFile>
#include <QInputMethodEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {
namespace {

using Route = MacExperimentalEditorRoute;

// A saved document beside a picture, open in a real workspace in a shown window, with the window's image viewer
// handed to its visual hosts.
struct CommandsFixture : VisualHostFixture {
    explicit CommandsFixture(const QString& text) : VisualHostFixture(text, Options{QStringLiteral("note.md"), true})
    {
        QFile picture(folder.filePath(QStringLiteral("picture.png")));
        if (picture.open(QIODevice::WriteOnly))
            picture.write(ImageTestFiles::pngBytes(60, 40));
        picture.close();
    }

    MacWorkspaceVisualHost& switchToVisual()
    {
        MacWorkspaceVisualHost& made = buildHost();
        QApplication::processEvents();
        // Thumbnails are read off the main thread; objects are clicked where their settled size puts them.
        for (int round = 0; round < 4; ++round) {
            made.coordinator().surface()->imagePresentation().waitForJobs();
            QApplication::processEvents();
        }
        return made;
    }

    MacVisualWorkspaceTextView& view() const { return *host->textView(); }
    MacVisualNativeSurface& surface() const { return *host->coordinator().surface(); }
    DocumentTextRange documentSelection() const { return tab().editingState.session.selection; }

    QUuid openBackgroundTab()
    {
        const DocumentSession other(QStringLiteral("Other\n"));
        QList<DocumentSession> sessions = w.tabs().sessions();
        sessions.append(other);
        w.tabs().setSessions(sessions);
        return other.id;
    }

    // The display index of the first image or table object.
    qsizetype objectIndex(bool table) const
    {
        const QString text = view().rawText();
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (table ? surface().isTableAttachment(i) : surface().isImageAttachment(i))
                return i;
        }
        return -1;
    }

    void doubleClickObject(qsizetype index) const
    {
        const QRectF box = surface().attachmentRect(index).value_or(QRectF());
        const QPoint point =
            (box.center() - QPointF(view().horizontalScrollBar()->value(), view().verticalScrollBar()->value()))
                .toPoint();
        QTest::mouseDClick(view().viewport(), Qt::LeftButton, Qt::NoModifier, point);
    }
};

void typeText(QWidget& view, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

TEST(MacWorkspaceVisualHostCommands, UndoAndRedoReachTheDocumentOnlyWhileTheEditorTakesInput)
{
    CommandsFixture f(QStringLiteral("Hello world\n"));
    f.w.formatting().toggleInlineMarkers(QStringLiteral("*"), QStringLiteral("*"), f.documentText(), {0, 5});
    ASSERT_EQ(f.documentText(), QStringLiteral("*Hello* world\n"));
    ASSERT_TRUE(f.w.editing().canUndo(f.documentID));

    // Built, not mounted yet: the document could undo, the editor may not.
    MacWorkspaceVisualHost& host = f.buildHost();
    MacVisualNativeSurface& surface = f.surface();
    EXPECT_FALSE(surface.canUndo());
    surface.onUndo();
    EXPECT_EQ(f.documentText(), QStringLiteral("*Hello* world\n"));

    QApplication::processEvents();
    ASSERT_EQ(f.route->effectiveRoute(), Route::visual);
    EXPECT_TRUE(surface.canUndo());
    EXPECT_FALSE(surface.canRedo());
    surface.onUndo();
    EXPECT_EQ(f.documentText(), QStringLiteral("Hello world\n"));
    EXPECT_EQ(f.view().rawText(), QStringLiteral("Hello world\n"));
    EXPECT_TRUE(surface.canRedo());
    surface.onRedo();
    EXPECT_EQ(f.documentText(), QStringLiteral("*Hello* world\n"));

    // Once the editor has left the route, nothing it is asked reaches the document.
    host.teardown();
    EXPECT_FALSE(surface.canUndo());
    surface.onUndo();
    EXPECT_EQ(f.documentText(), QStringLiteral("*Hello* world\n"));
    EXPECT_EQ(f.hostErrors.size(), 0);
}

TEST(MacWorkspaceVisualHostCommands, ImagesAndTablesOpenOnlyFromTheActiveTabsEditor)
{
    const QString text = QStringLiteral("Intro\n\n![pic](picture.png)\n\n| a | b |\n|---|---|\n| 1 | 2 |\n");
    CommandsFixture f(text);
    f.switchToVisual();
    ASSERT_EQ(f.route->effectiveRoute(), Route::visual);
    const qsizetype image = f.objectIndex(false);
    const qsizetype table = f.objectIndex(true);
    ASSERT_GE(image, 0);
    ASSERT_GE(table, 0);

    // Another tab in front: this editor keeps input, yet a double click opens nothing, for no tab.
    const QUuid other = f.openBackgroundTab();
    f.w.tabs().setActiveSessionID(other);
    f.w.status().setStatusMessage(QString());
    f.doubleClickObject(image);
    f.doubleClickObject(table);
    EXPECT_EQ(f.quickLook.activeSession(), nullptr);
    EXPECT_FALSE(f.w.sheets().tableEditorRequest().has_value());
    EXPECT_EQ(f.w.status().statusMessage(), QString());

    f.w.tabs().setActiveSessionID(f.documentID);
    f.doubleClickObject(image);
    ASSERT_NE(f.quickLook.activeSession(), nullptr);
    EXPECT_EQ(f.quickLook.activeSession()->sourceView(), &f.view());
    ASSERT_NE(f.quickLook.activeSession()->window(), nullptr);
    EXPECT_EQ(f.quickLook.activeSession()->window()->image().size(), QSize(60, 40));

    f.doubleClickObject(table);
    const std::optional<TableEditorRequest>& request = f.w.sheets().tableEditorRequest();
    ASSERT_TRUE(request.has_value());
    ASSERT_TRUE(request->replaceRange.has_value());
    EXPECT_EQ(text.mid(request->replaceRange->location, request->replaceRange->length),
              QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |"));
    EXPECT_EQ(f.hostErrors.size(), 0);
}

TEST(MacWorkspaceVisualHostCommands, AnImageThatCannotBeShownTellsTheWriterWhy)
{
    CommandsFixture f(QStringLiteral("![gone](missing.png)\n"));
    MacWorkspaceVisualHost& host = f.switchToVisual();
    const MarkdownVisualProjection::Image missing{QStringLiteral("gone"), QStringLiteral("missing.png"),
                                                  QStringLiteral("![gone](missing.png)")};
    const MarkdownVisualProjection::Image picture{QStringLiteral("pic"), QStringLiteral("picture.png"),
                                                  QStringLiteral("![pic](picture.png)")};
    const MacVisualImageResourceContext context = f.surface().imageResourceContext();

    // The file is not there: the workspace's image handling names it.
    f.surface().onOpenImage(missing, context);
    EXPECT_EQ(f.quickLook.activeSession(), nullptr);
    EXPECT_EQ(f.w.status().statusMessage(),
              f.w.localization.localizedFormat(QStringLiteral("status.image.missingFile"),
                                               {QStringLiteral("missing.png")}));

    // A window without an image viewer cannot show even a readable picture.
    MacWorkspaceVisualHost::Inputs inputs = f.inputs(*f.route->visualMountID());
    inputs.imageQuickLook = nullptr;
    host.update(inputs);
    f.surface().onOpenImage(picture, context);
    EXPECT_EQ(f.w.status().statusMessage(), localizedString(QStringLiteral("visual.image.unavailable")));
}

TEST(MacWorkspaceVisualHostCommands, TheEditorsSelectionReachesTheDocumentExceptDuringAComposition)
{
    CommandsFixture f(QStringLiteral("Hello **bold** world\n"));
    MacWorkspaceVisualHost& host = f.buildHost();
    const DocumentTextRange before = f.documentSelection();
    // Not mounted yet: the editor's selection is not the document's business.
    f.view().setSelectedRange(TextRange{2, 0});
    host.coordinator().reportSelectionChange();
    EXPECT_EQ(f.documentSelection(), before);

    QApplication::processEvents();
    ASSERT_EQ(f.route->effectiveRoute(), Route::visual);
    // "bold" of the display is the word inside its markers.
    f.view().setSelectedRange(TextRange{6, 4});
    EXPECT_EQ(f.documentSelection(), (DocumentTextRange{8, 4}));
    // The move started a new editing context; typing over the selection still lands.
    typeText(f.view(), QStringLiteral("X"));
    EXPECT_EQ(f.documentText(), QStringLiteral("Hello **X** world\n"));
    f.view().setSelectedRange(TextRange{0, 0});
    EXPECT_EQ(f.documentSelection(), (DocumentTextRange{0, 0}));

    // During a composition the document keeps the selection it had when the composition began.
    f.view().setSelectedRange(TextRange{5, 0});
    const DocumentTextRange atComposition = f.documentSelection();
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QApplication::sendEvent(&f.view(), &preedit);
    ASSERT_TRUE(host.coordinator().participant()->hasComposition());
    host.coordinator().reportSelectionChange();
    EXPECT_EQ(f.documentSelection(), atComposition);
    QInputMethodEvent commit(QString(), {});
    commit.setCommitString(QStringLiteral("!"));
    QApplication::sendEvent(&f.view(), &commit);
    EXPECT_EQ(f.documentText(), QStringLiteral("Hello! **X** world\n"));
    EXPECT_EQ(f.hostErrors.size(), 0);
}

TEST(MacWorkspaceVisualHostCommands, EditsTheDisplayCannotMakeSendTheTabToTheSourceEditorWithTheirText)
{
    struct Case {
        const char* refusal;
        QString key;
        std::function<void(MacWorkspaceVisualHostCoordinator&)> raise;
    };
    const QList<Case> cases{
        {"quote", QStringLiteral("visual.quote.useSource"), [](auto& c) { c.refuseUnsupportedQuote(); }},
        {"list", QStringLiteral("visual.list.useSource"), [](auto& c) { c.refuseUnsupportedList(); }},
        {"edit", QStringLiteral("visual.edit.useSource"), [](auto& c) { c.surface()->onSourceEditRequired(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        CommandsFixture f(QStringLiteral("> quoted\n- item\n"));
        MacWorkspaceVisualHost& host = f.switchToVisual();
        ASSERT_EQ(f.route->effectiveRoute(), Route::visual);

        // The route refuses to switch while a composition is open: the tab stays and the key is not shown.
        f.view().setSelectedRange(TextRange{3, 0});
        QInputMethodEvent preedit(QStringLiteral("ka"), {});
        QApplication::sendEvent(&f.view(), &preedit);
        c.raise(host.coordinator());
        EXPECT_EQ(f.route->effectiveRoute(), Route::visual);
        EXPECT_NE(f.w.status().statusMessage(), localizedString(c.key));
        QInputMethodEvent cancel(QString(), {});
        QApplication::sendEvent(&f.view(), &cancel);

        c.raise(host.coordinator());
        EXPECT_EQ(f.route->effectiveRoute(), Route::source);
        EXPECT_EQ(f.w.status().statusMessage(), localizedString(c.key));
        EXPECT_TRUE(f.source->coordinator()->routeInputEnabled);
        EXPECT_TRUE(host.coordinator().didDetach());
        EXPECT_EQ(f.documentText(), QStringLiteral("> quoted\n- item\n"));
    }
}

// Left from the start of a task item's text steps into its marker "• ☐ ", whose inside has no place in the source.
// The caret may rest there: that is no error (the window would show it as unconfirmed input), and the document
// keeps the selection it had.
TEST(MacWorkspaceVisualHostCommands, ArrowKeysIntoATaskMarkerAreNoErrorAndTheDocumentKeepsItsSelection)
{
    VisualHostFixture f(QStringLiteral("alpha\n\n- [x] kappa\n- plain\n"));
    MacVisualWorkspaceTextView& view = *f.switchToVisual().textView();
    view.setFocus();
    const qsizetype text = view.rawText().indexOf(QStringLiteral("kappa"));
    ASSERT_GT(text, 0);
    view.setSelectedRange(TextRange{text, 0});
    QApplication::processEvents();
    const DocumentTextRange atText = f.tab().selectedTextRange;
    EXPECT_EQ(atText, (DocumentTextRange{13, 0}));
    f.w.status().setStatusMessage(QString());
    for (int step = 1; step <= 3; ++step) {
        QTest::keyClick(&view, Qt::Key_Left);
        QApplication::processEvents();
        EXPECT_EQ(view.selectedRange(), (TextRange{text - step, 0}));
        EXPECT_TRUE(f.hostErrors.isEmpty()) << step << ": " << f.hostErrors.join(u'|').toStdString();
        EXPECT_EQ(f.tab().selectedTextRange, atText) << step;
    }
    // Return there is a list command that does not apply: nothing changes and nothing is said.
    QTest::keyClick(&view, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(f.documentText(), QStringLiteral("alpha\n\n- [x] kappa\n- plain\n"));
    EXPECT_TRUE(f.hostErrors.isEmpty()) << f.hostErrors.join(u'|').toStdString();
    EXPECT_TRUE(f.w.status().statusMessage().isEmpty()) << f.w.status().statusMessage().toStdString();
    EXPECT_EQ(f.route->effectiveRoute(), Route::visual);
    // Leaving the marker reports the selection again.
    QTest::keyClick(&view, Qt::Key_Left);
    QApplication::processEvents();
    EXPECT_TRUE(f.hostErrors.isEmpty());
    EXPECT_EQ(f.tab().selectedTextRange, (DocumentTextRange{7, 0}));
}

} // namespace
} // namespace lumaroo
