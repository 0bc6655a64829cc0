// The launch shows the document's text before the preview's web engine starts, and the preview follows.

#include "app/window/MainWindow.h"
#include "preview/pane/PreviewPane.h"
#include "preview/web/PreviewWebView.h"
#include "support/AppFixture.h"
#include "support/WebEngineTestSupport.h"
#include "ui/content/ContentView.h"
#include "workspace/core/MarkdownWorkspace.h"

#include <QApplication>
#include <QFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using test::AppFixture;

// Every paint of an editor's text in the fixture's window: its first line, and whether the preview's page
// existed by then.
class TextPaintRecorder final : public QObject {
public:
    struct Paint {
        QString firstLine;
        bool previewExisted = false;
    };

    // The filter sits on the application, so it sees events for widgets that do not exist yet. The
    // fixture is held by reference and must outlive the recorder: a test declares the recorder
    // after the fixture, so the filter is gone before the fixture is torn down.
    explicit TextPaintRecorder(AppFixture& fixture) : m_fixture(fixture) { qApp->installEventFilter(this); }
    ~TextPaintRecorder() override { qApp->removeEventFilter(this); }

    // The first paint that showed this first line, if any.
    std::optional<Paint> firstPaintOf(const QString& firstLine) const
    {
        // Paints are appended as they happen, so the first match is the earliest one, and repaints
        // made after the preview started do not count.
        for (const Paint& paint : paints) {
            if (paint.firstLine == firstLine)
                return paint;
        }
        return std::nullopt;
    }

    QList<Paint> paints;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The recorder is installed before the application is started, so early paints arrive with
        // no app or content view to ask. The order of these checks matters, as each one guards the
        // next.
        if (event->type() != QEvent::Paint || !m_fixture.app || !m_fixture.coordinator().contentView())
            return false;
        // A QTextEdit draws its text on its viewport, a child widget, so the paint is addressed to
        // the viewport and the editor is its parent. Comparing the two leaves out other children,
        // such as scroll bars.
        auto* editor = qobject_cast<QTextEdit*>(watched->parent());
        if (!editor || editor->viewport() != watched || !m_fixture.window().isAncestorOf(editor))
            return false;
        // An empty first line is not recorded, since it shows no text.
        const QString first = editor->document()->firstBlock().text();
        if (!first.isEmpty())
            paints.append({first, m_fixture.content().previewPane()->existingWebView() != nullptr});
        // Returning false lets the paint go on to the editor.
        return false;
    }

private:
    AppFixture& m_fixture;
};

QString firstLineOf(const QString& text)
{
    // Without a newline the whole text comes back; "# A\n\nB" gives "# A", the same text the
    // editor's first block holds.
    return text.section(u'\n', 0, 0);
}

} // namespace

TEST(RealWindowLaunchPreview, TheDocumentsTextShowsBeforeThePreviewStartsAndThePreviewThenShowsIt)
{
    struct Case {
        const char* name;
        bool handsOverAFile;
        bool fileExists;
    };
    const Case cases[] = {
        {"a document handed to the launch", true, true},
        {"no document: the launch's own tab", false, false},
        {"a missing document: the failed open does not hold the preview back", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        const QString path = f.folder.filePath(QStringLiteral("launch.md"));
        if (c.fileExists) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("# Launch heading\n\nThe launch's own words.\n");
        }
        // Installed before start(), or the paint this test looks for could be missed.
        TextPaintRecorder recorder(f);
        f.start(std::nullopt, c.handsOverAFile ? QStringList{path} : QStringList{});
        // Wide enough for the preview beside the editor (the offscreen screen alone would make it compact).
        f.window().resize(1280, 820);
        PreviewPane& pane = *f.content().previewPane();
        ASSERT_TRUE(AppFixture::waitFor([&] { return pane.existingWebView() != nullptr; }))
            << "the preview never started";
        EXPECT_TRUE(pane.isVisible());

        const QString expected =
            c.fileExists ? QStringLiteral("# Launch heading") : firstLineOf(f.workspace().activeSession().text());
        // The recorder skips empty lines, so an empty expectation could never be met.
        ASSERT_FALSE(expected.isEmpty());
        // The assertion also guards the dereference on the next line.
        ASSERT_TRUE(AppFixture::waitFor([&] { return recorder.firstPaintOf(expected).has_value(); }));
        EXPECT_FALSE(recorder.firstPaintOf(expected)->previewExisted)
            << "the web engine started before the window showed the document's text";

        if (c.fileExists) {
            EXPECT_EQ(f.workspace().activeSession().fileURL, QUrl::fromLocalFile(path));
            EXPECT_TRUE(test::waitUntil(*pane.existingWebView()->page(),
                                        "!!document.body && document.body.innerText.indexOf(\"The launch's own "
                                        "words.\") >= 0"))
                << "the preview never showed the document";
        }
    }
}

} // namespace lumaroo
