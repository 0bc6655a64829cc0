/*
 * Drives a tab bar through a workspace fixture that can write files and read them back. Documents
 * are opened, typed into and saved through the fixture, and the bar's child widgets are then
 * looked up by object name. That shows when the unsaved dot exists, which identity the button
 * names are built from and which icon a tab draws.
 */
#include "ui/content/DocumentTabBar.h"

#include "platform/symbols/SymbolTable.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/support/SavingFixture.h"

#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

struct TabBarFixture {
    // Declared before the bar, which is built from this fixture's workspace objects and has to be
    // destroyed before them.
    test::SavingFixture f;
    DocumentTabBar bar{{f.w.tabs(), f.w.history(), f.w.announcements(), f.w.documentOperations(), f.w.localization}};

    // Builds the object name from the part and the tab's identifier, so "select" gives
    // "document-tab.select." followed by the identifier. The result is null when the tab has no
    // such child, which hasDot relies on.
    template <typename T> T* part(const QString& name, const DocumentSession& session)
    {
        return bar.findChild<T*>(QStringLiteral("document-tab.") + name + QLatin1Char('.') +
                                 DocumentTabBar::tabIdentifier(session));
    }
    bool hasDot(const QUuid& id) { return part<QLabel>(QStringLiteral("unsaved"), f.tab(id)) != nullptr; }
};

} // namespace

TEST(DocumentTabBar, TheDotShowsUnsavedTextAndUnconfirmedInputAndGoesWithASave)
{
    TabBarFixture t;
    const QUuid id = t.f.openFile(t.f.writeFile(QStringLiteral("notes.md"), "# Notes\n"));
    EXPECT_FALSE(t.hasDot(id));

    t.f.type(id, QStringLiteral("# Notes\nmore"));
    EXPECT_TRUE(t.hasDot(id));
    t.f.w.documentSaves().saveCommand();
    t.f.finishWrites();
    ASSERT_EQ(t.f.readFile(QStringLiteral("notes.md")), "# Notes\nmore");
    EXPECT_FALSE(t.hasDot(id));

    // Typing the editor holds but has not handed over yet already counts as unsaved.
    t.f.w.editing().noteEditorInput(id);
    // The editing state itself reports nothing to save here, so the dot checked next can only come
    // from the noted input.
    ASSERT_FALSE(t.f.tab(id).editingState.editingStateRequiresSave());
    EXPECT_TRUE(t.hasDot(id));
}

TEST(DocumentTabBar, ATabsButtonsShareOneIdentifierThatFollowsTheHistoryIdentity)
{
    TabBarFixture t;
    const QUuid first = t.f.openUntitled(QStringLiteral("one"));
    const QUuid second = t.f.openUntitled(QStringLiteral("two"));
    for (const QUuid& id : {first, second}) {
        const DocumentSession tab = t.f.tab(id);
        const QString identifier = tab.editingState.session.documentID().toString(QUuid::WithoutBraces).toUpper();
        EXPECT_EQ(DocumentTabBar::tabIdentifier(tab), identifier);
        EXPECT_NE(t.part<QToolButton>(QStringLiteral("select"), tab), nullptr);
        EXPECT_NE(t.part<QToolButton>(QStringLiteral("close"), tab), nullptr);
    }

    // Once the editing session is kept under a checkpoint identity, the tab is named after that.
    DocumentSession kept = t.f.tab(second);
    const QUuid persistence = QUuid::createUuid();
    kept.editingState.session.checkpointPersistenceID = persistence;
    t.f.w.tabs().setSessions({t.f.tab(first), kept});
    const QString identifier = persistence.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(DocumentTabBar::tabIdentifier(kept), identifier);
    EXPECT_NE(t.bar.findChild<QToolButton*>(QStringLiteral("document-tab.select.") + identifier), nullptr);
    EXPECT_NE(t.bar.findChild<QToolButton*>(QStringLiteral("document-tab.close.") + identifier), nullptr);
    // Exactly two select buttons means the one named after the second tab's former identity is
    // gone, not just joined by a new one.
    EXPECT_EQ(t.bar.findChildren<QToolButton*>(QRegularExpression(QStringLiteral("^document-tab\\.select\\."))).size(),
              2);
}

TEST(DocumentTabBar, ATabWithAFileShowsATextDocumentAndAnUntitledOneABlankPage)
{
    TabBarFixture t;
    const QUuid untitled = t.f.openUntitled(QStringLiteral("draft"));
    const QUuid file = t.f.openFile(t.f.writeFile(QStringLiteral("notes.md"), "# Notes\n"));
    // Compares pixels, not icon names: both icons are drawn at 16 by 16, the expected one in the
    // button's own text colour. The null check keeps two empty pictures from matching.
    const auto shows = [&](const QUuid& id, const char* symbol) {
        QToolButton* select = t.part<QToolButton>(QStringLiteral("select"), t.f.tab(id));
        const QImage drawn = select->icon().pixmap(16, 16).toImage();
        const QImage expected = symbolIcon(QString::fromLatin1(symbol), select->palette().color(QPalette::ButtonText))
                                    .pixmap(16, 16)
                                    .toImage();
        return !drawn.isNull() && drawn == expected;
    };
    EXPECT_TRUE(shows(untitled, "doc"));
    // Proves that the two symbols draw differently, without which the other two checks would say
    // little.
    EXPECT_FALSE(shows(untitled, "doc.text"));
    EXPECT_TRUE(shows(file, "doc.text"));
}

} // namespace lumaroo
