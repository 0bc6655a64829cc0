/*
 * Drives the visual editor's link dialog through a hosted editor and checks what the ways in and
 * out of it do to the document, the tab's route and the status line. The fixture puts a tab in the
 * visual editor with a display selection; a test then asks for the dialog by the coordinator's
 * command or the surface's callback, and applies or leaves it with simulated input. Refusals that
 * keep the dialog open show in its own error label, while a successful apply reports to the
 * workspace status. The participant's link review ID must be empty again once the dialog is gone.
 */
#include "editor/visual/MacWorkspaceVisualHost.h"

#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/VisualHostFixture.h"
#include "editor/visual/links/MacLinkAddressField.h"
#include "editor/visual/links/MacLinkTargetEditorController.h"
#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/MarkdownVisualEditorContentParticipant.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {
namespace {

using Route = MacExperimentalEditorRoute;

const QString linked = QStringLiteral("see [docs](a.md) now\n"); // shows "see docs now"

// Looks the expected wording up by key, so the assertions compare messages without repeating their
// text.
QString text(const char* key)
{
    return localizedString(QString::fromLatin1(key));
}

// A tab in the visual editor with its display selection at `selection`.
struct LinkDialogFixture : VisualHostFixture {
    // The selection counts display characters, without the link markup. In "see docs now" the
    // range {5, 0} is a caret between the d and the o of docs; in the raw text offset 5 would fall
    // just after the opening bracket. The status is cleared last, so a message found later came
    // from what the test did.
    LinkDialogFixture(const QString& document, TextRange selection) : VisualHostFixture(document)
    {
        switchToVisual();
        view().setSelectedRange(selection);
        w.status().setStatusMessage(QString());
    }

    MacWorkspaceVisualHostCoordinator& coordinator() const { return host->coordinator(); }
    MacVisualWorkspaceTextView& view() const { return *host->textView(); }
    // Null while no dialog is open, which is how the tests tell that one has closed.
    MacLinkTargetEditorController* dialog() const { return coordinator().activeLinkController(); }
    quint64 revision() const { return tab().editingState.session.revision(); }

    // Expects a dialog to come up, so the selection must already be one the command accepts, such
    // as a caret inside a link.
    MacLinkTargetEditorController& open()
    {
        coordinator().editLinkTarget();
        EXPECT_TRUE(dialog());
        return *dialog();
    }

    // As the writer does: the field's text replaced, then the apply button.
    void apply(const QString& destination)
    {
        // Fetched anew for each apply and not touched after the click, because a successful apply
        // closes the dialog.
        MacLinkTargetEditorController* shown = dialog();
        shown->addressField()->setText(destination);
        QTest::mouseClick(shown->applyButton(), Qt::LeftButton);
    }
};

// Only the part between the parentheses is rewritten, so the raw text changes while the display
// stays "see docs now".
TEST(MacWorkspaceVisualHostLinkDialog, ANewDestinationChangesTheLinkAndClosesTheDialog)
{
    LinkDialogFixture f(linked, TextRange{5, 0});
    MacLinkTargetEditorController& dialog = f.open();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.isModal());
    EXPECT_FALSE(dialog.isCreating());
    EXPECT_EQ(dialog.windowTitle(), text("visual.link.title"));
    EXPECT_EQ(dialog.addressField()->text(), QStringLiteral("a.md"));
    // A QPointer turns null when its object is destroyed, so it can be asked about the dialog
    // after the close, when the plain reference no longer may be used.
    const QPointer<MacLinkTargetEditorController> first = &dialog;

    // Asked again, by the command or the editor's menu, the open dialog stays the only one.
    f.coordinator().editLinkTarget();
    f.coordinator().surface()->onEditOrCreateLink();
    EXPECT_EQ(f.dialog(), first.data());
    EXPECT_EQ(f.window->findChildren<MacLinkTargetEditorController*>().size(), 1);

    f.apply(QStringLiteral("https://example.com/b"));
    EXPECT_EQ(f.documentText(), QStringLiteral("see [docs](https://example.com/b) now\n"));
    EXPECT_FALSE(f.dialog());
    EXPECT_EQ(f.w.status().statusMessage(), text("visual.link.updated"));
    EXPECT_FALSE(f.coordinator().participant()->activeLinkReviewID);
    EXPECT_EQ(f.view().rawText(), QStringLiteral("see docs now\n"));
    // Delivers the pending deferred deletions now; without this the closed dialog could still
    // exist when the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the closed dialog goes";
    EXPECT_TRUE(f.hostErrors.isEmpty());
}

TEST(MacWorkspaceVisualHostLinkDialog, ThePlainSelectionBecomesALinkOnReturn)
{
    // In "hello world" the range {6, 5} covers "world", which becomes the link's label while the
    // typed address becomes its destination.
    LinkDialogFixture f(QStringLiteral("hello world\n"), TextRange{6, 5});
    f.coordinator().surface()->onEditOrCreateLink();
    ASSERT_TRUE(f.dialog());
    EXPECT_TRUE(f.dialog()->isCreating());
    EXPECT_EQ(f.dialog()->windowTitle(), text("visual.link.createTitle"));
    EXPECT_EQ(f.dialog()->addressField()->text(), QString());

    // Real key events here, unlike the fixture's apply, so that Return in the field is tested as a
    // way to apply.
    QTest::keyClicks(f.dialog()->addressField(), QStringLiteral("./guide.md"));
    QTest::keyClick(f.dialog()->addressField(), Qt::Key_Return);

    EXPECT_EQ(f.documentText(), QStringLiteral("hello [world](./guide.md)\n"));
    EXPECT_FALSE(f.dialog());
    EXPECT_EQ(f.w.status().statusMessage(), text("visual.link.created"));
    EXPECT_TRUE(f.hostErrors.isEmpty());
}

// Each case opens the dialog on the same link, optionally disturbs the workspace, and then
// applies. None of them may change the document.
TEST(MacWorkspaceVisualHostLinkDialog, WhatKeepsTheDialogOpenIsToldInside)
{
    struct Case {
        const char* what;
        std::function<void(LinkDialogFixture&)> before;
        QString destination;
        // Empty marks the one case where the dialog closes quietly; otherwise this is the text
        // expected in the dialog's error label.
        QString message;
    };
    const QList<Case> cases{
        {"the same destination", {}, QStringLiteral("a.md"), QString()},
        {"an address that cannot be a destination", {}, QStringLiteral("a b.md"), text("visual.link.invalid")},
        {"another tab came to the front", [](LinkDialogFixture& f) { f.openTab(QStringLiteral("other\n")); },
         QStringLiteral("b.md"), text("visual.link.stale")},
        {"another tab came and went",
         [](LinkDialogFixture& f) {
             const QUuid mine = f.documentID;
             f.openTab(QStringLiteral("other\n"));
             // The dialog's own tab is in front again when the apply comes, yet the answer is
             // still stale: having left the front once is enough.
             f.w.tabs().setActiveSessionID(mine);
         },
         QStringLiteral("b.md"), text("visual.link.stale")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkDialogFixture f(linked, TextRange{5, 0});
        f.open();
        // An empty std::function tests as false, and calling one would throw
        // std::bad_function_call.
        if (c.before)
            c.before(f);
        // Read after the disturbance, so only the apply is measured. Comparing revisions as well
        // as text would also show an edit that left the same text behind.
        const quint64 revision = f.revision();
        f.apply(c.destination);
        EXPECT_EQ(f.documentText(), linked);
        EXPECT_EQ(f.revision(), revision);
        // The refusal is told inside the dialog only; the workspace status stays as the fixture
        // left it.
        EXPECT_EQ(f.w.status().statusMessage(), QString());
        if (c.message.isEmpty()) {
            EXPECT_FALSE(f.dialog()) << "nothing to change closes the dialog";
            continue;
        }
        ASSERT_TRUE(f.dialog());
        EXPECT_EQ(f.dialog()->errorLabel()->text(), c.message);
        EXPECT_TRUE(f.hostErrors.isEmpty());
    }
}

// The refused address and the accepted one go through the same open dialog, so a refusal must not
// use up the link review it works on.
TEST(MacWorkspaceVisualHostLinkDialog, AFailedApplyLeavesTheDialogAndTheEditorUsable)
{
    LinkDialogFixture f(linked, TextRange{5, 0});
    f.open();
    f.apply(QStringLiteral("a b"));
    ASSERT_TRUE(f.dialog());
    EXPECT_EQ(f.dialog()->errorLabel()->text(), text("visual.link.invalid"));
    f.apply(QStringLiteral("b.md"));
    EXPECT_FALSE(f.dialog());
    EXPECT_EQ(f.documentText(), QStringLiteral("see [docs](b.md) now\n"));

    // The editor goes on taking typing and opens the dialog again.
    f.view().setSelectedRange(TextRange{0, 0});
    QTest::keyClicks(&f.view(), QStringLiteral("X"));
    EXPECT_EQ(f.documentText(), QStringLiteral("Xsee [docs](b.md) now\n"));
    // The X typed at the start moved the display by one, so the caret that was at 5 in docs is now
    // at 6.
    f.view().setSelectedRange(TextRange{6, 0});
    EXPECT_EQ(f.open().addressField()->text(), QStringLiteral("b.md"));
}

// Return belongs to the input method while it composes, so the dialog must answer with a message
// and neither apply nor close.
TEST(MacWorkspaceVisualHostLinkDialog, ReturnWhileAnInputMethodComposesAppliesNothing)
{
    LinkDialogFixture f(linked, TextRange{5, 0});
    MacLinkTargetEditorController& dialog = f.open();
    // Emptied first, so that the text committed below is the whole address and not an addition to
    // a.md.
    dialog.addressField()->clear();
    QInputMethodEvent preedit(QStringLiteral("mi"), {});
    QApplication::sendEvent(dialog.addressField(), &preedit);
    ASSERT_TRUE(dialog.addressField()->hasMarkedText());

    QTest::keyClick(dialog.addressField(), Qt::Key_Return);
    EXPECT_EQ(dialog.errorLabel()->text(), text("editor.content.inputInProgress"));
    EXPECT_EQ(f.documentText(), linked);
    ASSERT_EQ(f.dialog(), &dialog);

    QInputMethodEvent commit(QString(), {});
    // The event's empty preedit ends the composition and its commit string enters the field as
    // ordinary text, after which Return applies "c.md".
    commit.setCommitString(QStringLiteral("c.md"));
    QApplication::sendEvent(dialog.addressField(), &commit);
    EXPECT_FALSE(dialog.addressField()->hasMarkedText());
    QTest::keyClick(dialog.addressField(), Qt::Key_Return);
    EXPECT_EQ(f.documentText(), QStringLiteral("see [docs](c.md) now\n"));
    EXPECT_FALSE(f.dialog());
}

TEST(MacWorkspaceVisualHostLinkDialog, EscapeAndTheSourceButtonCloseTheDialog)
{
    struct Case {
        const char* what;
        // Opens another tab after the dialog is up. The source button then still closes the
        // dialog, but the link's tab keeps its visual route and no message is shown.
        bool otherTabFirst;
        std::function<void(MacLinkTargetEditorController&)> leave;
        Route route;
        QString message;
    };
    const QList<Case> cases{
        {"escape", false, [](auto& d) { QTest::keyClick(d.addressField(), Qt::Key_Escape); }, Route::visual, {}},
        {"the source button", false, [](auto& d) { QTest::mouseClick(d.sourceButton(), Qt::LeftButton); },
         Route::source, text("visual.link.createOrEditUnsupported")},
        {"the source button after a tab switch",
         true,
         [](auto& d) { QTest::mouseClick(d.sourceButton(), Qt::LeftButton); },
         Route::visual,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkDialogFixture f(linked, TextRange{5, 0});
        MacLinkTargetEditorController& dialog = f.open();
        if (c.otherTabFirst)
            f.openTab(QStringLiteral("other\n"));
        c.leave(dialog);
        EXPECT_FALSE(f.dialog());
        EXPECT_FALSE(f.coordinator().participant()->activeLinkReviewID) << "the review ended with the dialog";
        EXPECT_EQ(f.route->effectiveRoute(), c.route);
        EXPECT_EQ(f.w.status().statusMessage(), c.message);
        EXPECT_EQ(f.documentText(), linked);
    }
}

// Three different answers without a dialog: a caret with nothing to link sends the tab to source
// with a message, a composition gives a message and stays visual, and a background tab gets no
// reaction at all.
TEST(MacWorkspaceVisualHostLinkDialog, WhereNoDialogCanOpenTheEditorSaysWhy)
{
    struct Case {
        const char* what;
        QString document;
        TextRange selection;
        std::function<void(LinkDialogFixture&)> arrange;
        Route route;
        QString message;
    };
    const QList<Case> cases{
        {"a caret in plain text",
         QStringLiteral("hello world\n"),
         TextRange{2, 0},
         {},
         Route::source,
         text("visual.link.createOrEditUnsupported")},
        {"an input method composing", linked, TextRange{5, 0},
         [](LinkDialogFixture& f) {
             QInputMethodEvent preedit(QStringLiteral("ka"), {});
             QApplication::sendEvent(&f.view(), &preedit);
         },
         Route::visual, text("editor.content.inputInProgress")},
        {"a background tab's editor", linked, TextRange{5, 0},
         [](LinkDialogFixture& f) { f.openTab(QStringLiteral("other\n")); }, Route::visual, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkDialogFixture f(c.document, c.selection);
        if (c.arrange)
            c.arrange(f);
        // Cleared again after the arrangement, so the message compared below can only come from
        // the command.
        f.w.status().setStatusMessage(QString());
        f.coordinator().editLinkTarget();
        EXPECT_FALSE(f.dialog());
        EXPECT_EQ(f.route->effectiveRoute(), c.route);
        EXPECT_EQ(f.w.status().statusMessage(), c.message);
        // For the composing case this also shows that the preedit "ka" has not reached the
        // document.
        EXPECT_EQ(f.documentText(), c.document);
        EXPECT_TRUE(f.hostErrors.isEmpty());
    }
}

TEST(MacWorkspaceVisualHostLinkDialog, TheDialogGoesWithItsEditor)
{
    LinkDialogFixture f(linked, TextRange{5, 0});
    const QPointer<MacLinkTargetEditorController> dialog = &f.open();
    // Shared ownership keeps the participant alive past the host, so its review ID can still be
    // read after the close.
    const std::shared_ptr<MarkdownVisualEditorContentParticipant> participant = f.coordinator().participant();
    f.closeHost();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_FALSE(participant->activeLinkReviewID);
    EXPECT_EQ(f.documentText(), linked);
}

} // namespace
} // namespace lumaroo
