// What a writer does to the window without changing its size leaves the editor where it was: choosing an
// interface theme or a language from the menu, or opening another file, rebuilds the menu bar, and the editor
// under it must not be moved or resized meanwhile. Every size change of the editor lays out its text again,
// which over a long document is a pause the writer sees.

#include "app/window/MainWindow.h"
#include "editor/source/MarkdownNSTextView.h"
#include "support/AppFixture.h"
#include "support/LanguageMenu.h"
#include "ui/content/ContentView.h"
#include "workspace/core/AppLanguage.h"
#include "workspace/core/InterfaceTheme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMenuBar>
#include <QPointer>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {

using test::AppFixture;
using test::chooseLanguage;

namespace {

// Counts the geometry changes of the widgets it watches.
class GeometryChanges final : public QObject {
public:
    void watch(QWidget* widget) { widget->installEventFilter(this); }
    QStringList changes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
            const QRect g = static_cast<QWidget*>(watched)->geometry();
            changes.append(QStringLiteral("%1 %2,%3 %4x%5")
                               .arg(QString::fromLatin1(watched->metaObject()->className()))
                               .arg(g.x())
                               .arg(g.y())
                               .arg(g.width())
                               .arg(g.height()));
        }
        return false;
    }
};

struct Change {
    const char* name;
    std::function<void(AppFixture&)> run;
};

} // namespace

TEST(RealWindowLayoutStability, MenuBarRebuildsLeaveTheEditorInPlace)
{
    const Change changes[] = {
        {"interface theme from the menu", [](AppFixture& f) { f.chooseInterfaceTheme(InterfaceTheme::sapphireNight); }},
        {"another file opened", [](AppFixture& f) { f.openFile(QStringLiteral("second.md"), "# Second\n\nText.\n"); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        AppFixture f;
        f.openFile(QStringLiteral("first.md"), "# First\n\nSome text to keep in place.\n");
        ASSERT_TRUE(
            AppFixture::waitFor([&] { return f.window().menuWidget() && f.window().menuWidget()->height() > 0; }));
        // The window has settled after its first showing.
        AppFixture::waitFor([] { return false; }, 300);
        const QPointer<MarkdownNSTextView> editor = f.editorView();
        ASSERT_NE(editor, nullptr);
        const QRect contentBefore = f.content().geometry();
        GeometryChanges watched;
        watched.watch(&f.content());
        watched.watch(editor);
        const int menuHeight = f.window().menuWidget()->height();

        change.run(f);
        AppFixture::waitFor([] { return false; }, 500);

        EXPECT_TRUE(watched.changes.isEmpty()) << watched.changes.join(QStringLiteral("; ")).toStdString();
        EXPECT_EQ(f.content().geometry(), contentBefore);
        EXPECT_EQ(f.window().menuWidget()->height(), menuHeight);
    }
}

// A language's texts may stand taller than English ones in the tab bar, but the editor's width, which decides
// where each line of the document wraps, stays as it was through the change and back.
TEST(RealWindowLayoutStability, ALanguageFromTheMenuLeavesTheEditorsWidthAlone)
{
    AppFixture f;
    f.openFile(QStringLiteral("first.md"), "# First\n\nSome text to keep in place.\n");
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.window().menuWidget() && f.window().menuWidget()->height() > 0; }));
    AppFixture::waitFor([] { return false; }, 300);
    const QPointer<MarkdownNSTextView> editor = f.editorView();
    ASSERT_NE(editor, nullptr);
    const int width = editor->width();
    const int menuHeight = f.window().menuWidget()->height();
    GeometryChanges watched;
    watched.watch(editor);

    for (const AppLanguage language : {AppLanguage::japanese, AppLanguage::zhHans, AppLanguage::system}) {
        SCOPED_TRACE(appLanguageRawValue(language).toStdString());
        ASSERT_NO_FATAL_FAILURE(chooseLanguage(f, language));
        AppFixture::waitFor([] { return false; }, 500);
        ASSERT_EQ(editor, f.editorView());
        EXPECT_EQ(editor->width(), width);
        // The menu bar is as tall in every language, so nothing under it moves.
        EXPECT_EQ(f.window().menuWidget()->height(), menuHeight);
    }
    QStringList widthChanges;
    for (const QString& change : watched.changes) {
        if (!change.contains(QStringLiteral(" %1x").arg(width)))
            widthChanges.append(change);
    }
    EXPECT_TRUE(widthChanges.isEmpty()) << widthChanges.join(QStringLiteral("; ")).toStdString();
}

} // namespace lumaroo
