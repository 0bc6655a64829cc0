#include "ui/pane/ArticleTitleHeader.h"

#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/support/CommandFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// The fixture's localisation installs the English table; later suites expect keys to stand for themselves.
struct KeysStandForThemselvesAfterwards {
    ~KeysStandForThemselvesAfterwards() { installLocalizedStringTable({}); }
};

struct TitleFixture {
    KeysStandForThemselvesAfterwards keys;
    test::CommandFixture f;
    std::unique_ptr<ArticleTitleHeader> field;

    TitleFixture()
    {
        field = std::make_unique<ArticleTitleHeader>(f->tabs(), f->formatting(), f->announcements(), f.defaults);
    }

    QString text(const QUuid& id) { return f->editorContent().documentText(id).value_or(QStringLiteral("<none>")); }

    void focus()
    {
        field->show();
        field->activateWindow();
        field->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(field.get()));
        ASSERT_TRUE(field->hasFocus());
    }

    // Focus moves to another window, as a click in the editor takes it from the field.
    void leave()
    {
        QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
        QApplication::sendEvent(field.get(), &out);
        field->clearFocus();
    }
};

} // namespace

TEST(ArticleTitleHeader, ATwoWordTitleTypedLetterByLetterKeepsItsSpace)
{
    TitleFixture t;
    const QUuid id = t.f.openUntitled(QStringLiteral("Body\n"));
    EXPECT_EQ(t.field->text(), "");
    t.focus();

    QTest::keyClicks(t.field.get(), QStringLiteral("My "));
    // The space stays in the field while the document holds the trimmed title.
    EXPECT_EQ(t.field->text(), "My ");
    EXPECT_EQ(t.text(id), "# My\n\nBody\n");

    QTest::keyClicks(t.field.get(), QStringLiteral("Title"));
    EXPECT_EQ(t.field->text(), "My Title");
    EXPECT_EQ(t.text(id), "# My Title\n\nBody\n");
    EXPECT_EQ(t.f->status().statusMessage(), localizedString("status.updatedArticleTitle"));

    // A change made elsewhere while the field has focus waits until the field is left.
    t.f.type(id, QStringLiteral("# Other\n\nBody\n"));
    EXPECT_EQ(t.field->text(), "My Title");
    t.leave();
    EXPECT_EQ(t.field->text(), "Other");
}

TEST(ArticleTitleHeader, TheTitleStaysRightAfterASave)
{
    TitleFixture t;
    const QUuid id = t.f.openUntitled(QStringLiteral("# Draft\n\nBody\n"));
    EXPECT_EQ(t.field->text(), "Draft");
    t.focus();
    t.field->selectAll();
    QTest::keyClicks(t.field.get(), QStringLiteral("My Title"));

    t.f.dialogs.script.saveLocationAnswers.push_back(t.f.url("notes.md"));
    t.f->documentSaves().saveCommand();
    t.f->documentSaves().documentFileIO().scheduler().waitForIdle();
    t.f.finishBackgroundWork();
    EXPECT_EQ(t.field->text(), "My Title");
    t.leave();
    EXPECT_EQ(t.field->text(), "My Title");
    QFile saved(t.f.root.filePath("notes.md"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "# My Title\n\nBody\n");
    EXPECT_EQ(t.text(id), "# My Title\n\nBody\n");
}

TEST(ArticleTitleHeader, FollowsTabSwitchesAndEditsMadeElsewhere)
{
    TitleFixture t;
    EXPECT_FALSE(t.field->isEnabled());
    EXPECT_FALSE(t.field->placeholderText().isEmpty());

    const QUuid first = t.f.openUntitled(QStringLiteral("## Sub\n\n# Main\n"));
    EXPECT_TRUE(t.field->isEnabled());
    EXPECT_EQ(t.field->text(), "Main");
    t.f.type(first, QStringLiteral("## Sub\n\n# Main Line\n"));
    EXPECT_EQ(t.field->text(), "Main Line");

    // A tab switch shows the other document's title even while the field has focus.
    t.focus();
    QTest::keyClick(t.field.get(), Qt::Key_Space);
    EXPECT_EQ(t.field->text(), "Main Line ");
    t.f.openUntitled(QStringLiteral("```\n# Code\n```\n    # Indented\n"));
    EXPECT_EQ(t.field->text(), "");
    t.f->tabs().setActiveSessionID(first);
    EXPECT_EQ(t.field->text(), "Main Line");
}
} // namespace lumaroo
