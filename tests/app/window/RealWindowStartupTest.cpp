// Launches of the real window over stored preferences a person or another version may have left behind.

#include "app/window/MainWindow.h"
#include "editor/source/MarkdownNSTextView.h"
#include "support/AppFixture.h"
#include "workspace/core/WorkspacePublishing.h"

#include <QTextDocument>

#include <gtest/gtest.h>

#include <limits>

namespace lumaroo {

using test::AppFixture;

// A font size or line height far out of range once kept the window from ever appearing, or drew its text a
// pixel high: the window opens with the values its settings allow and lays its text out.
TEST(RealWindowStartup, StoredTypographyOutOfRangeStillOpensAReadableWindow)
{
    struct Case {
        const char* name;
        double stored;
        double fontSize;
    };
    const Case cases[] = {
        {"100000", 100000, 26},
        {"-5", -5, 12},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), 17},
    };
    for (const Case& c : cases) {
        AppFixture f;
        f.app->defaults().set(WorkspacePublishing::editorFontSizeKey, c.stored);
        f.app->defaults().set(WorkspacePublishing::editorLineHeightKey, c.stored);
        f.app->defaults().synchronize();
        f.start();
        f.openFile(QStringLiteral("notes.md"), "# Notes\n\nSome words to lay out.\n");
        EXPECT_EQ(f.publishing().editorFontSize(), c.fontSize) << c.name;
        ASSERT_NE(f.editorView(), nullptr) << c.name;
        EXPECT_TRUE(f.window().isVisible()) << c.name;
        // Text a person can read: a line is taller than a few pixels and the page is not endless.
        const double height = f.editorView()->document()->size().height();
        EXPECT_GT(height, 20) << c.name;
        EXPECT_LT(height, 5000) << c.name;
    }
}

} // namespace lumaroo
