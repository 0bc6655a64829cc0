// A new draft written with a project open keeps a pasted picture in the project's "Assets" folder. Saved for
// the first time into a subfolder of the project, the file written must still show the picture, and the
// tab and its editor must hold exactly what was written.

#include "app/window/MainWindow.h"
#include "editor/source/MarkdownNSTextView.h"
#include "support/AppFixture.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using test::AppFixture;

} // namespace

TEST(RealWindowDraftProjectImageSave, APictureInANewDraftStillShowsAfterSaveAsIntoAProjectSubfolder)
{
    AppFixture f;
    const QString project = f.folder.filePath(QStringLiteral("proj"));
    ASSERT_TRUE(QDir().mkpath(project + QStringLiteral("/sub")));
    // The answer is queued before the action is triggered, so that it is there when the action
    // asks for a folder.
    f.dialogs.folderAnswers = {QUrl::fromLocalFile(project)};
    f.menuAction(QStringLiteral("openProject:"))->trigger();
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.projects().selectedProject().has_value(); }));

    f.menuAction(QStringLiteral("newDocument:"))->trigger();
    // Both the tab and the editor must have moved to the new draft before any key is sent;
    // otherwise the typing could land in the text shown before it.
    ASSERT_TRUE(AppFixture::waitFor([&] {
        return !f.tabs().activeSession().fileURL && f.editorView() &&
               f.editorView()->rawText() == QStringLiteral("# \n\n");
    }));
    // Kept to check at the end that the save stayed in this tab rather than opening another.
    const std::optional<QUuid> draft = f.tabs().activeSessionID();
    ASSERT_TRUE(draft);
    f.editorView()->setFocus();
    f.typeKeys(QStringLiteral("Trip"));
    QTest::keyClick(f.editorView(), Qt::Key_Return);

    // The uneven 6 by 5 size lets the last checks recognise this very picture once it is read back
    // from disk.
    QImage image(6, 5, QImage::Format_RGB32);
    image.fill(Qt::cyan);
    // The clipboard takes ownership of the data in setMimeData, so nothing here deletes it.
    auto* data = new QMimeData;
    data->setImageData(image);
    QApplication::clipboard()->setMimeData(data);
    QTest::keyClick(f.editorView(), Qt::Key_V, Qt::ControlModifier);
    // At this point the link is relative to the project folder, one level above where the draft
    // will be saved.
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.editorView()->rawText().contains(QStringLiteral("](Assets/")); }))
        << f.editorView()->rawText().toStdString();
    QApplication::clipboard()->clear();

    const QString saved = project + QStringLiteral("/sub/Draft One.md");
    f.dialogs.saveLocationAnswers.push_back(QUrl::fromLocalFile(saved));
    f.menuAction(QStringLiteral("saveAs:"))->trigger();
    ASSERT_TRUE(AppFixture::waitFor([&] {
        return f.tabs().activeSession().fileURL == QUrl::fromLocalFile(saved) &&
               !f.tabs().activeSession().editingState.editingStateRequiresSave();
    })) << f.status().statusMessage().toStdString();

    const QByteArray bytes = test::readFileBytes(saved);
    // Captures the target of the first image link, with or without angle brackets:
    // "![](<../Assets/a.png>)" gives "../Assets/a.png". The target ends at whitespace, so a space
    // in it has to be percent-encoded, which the decoding below undoes.
    static const QRegularExpression reference(QStringLiteral(R"(!\[[^\]]*\]\(<?([^)>\s]+)>?\))"));
    const QRegularExpressionMatch match = reference.match(QString::fromUtf8(bytes));
    ASSERT_TRUE(match.hasMatch()) << bytes.toStdString();
    const QString path = QUrl::fromPercentEncoding(match.captured(1).toUtf8());
    // The target is resolved from the saved file's own folder, so a link left as "Assets/a.png"
    // would point into "proj/sub/Assets". A picture that can't be loaded has size 0 by 0 and fails
    // here; a rewritten link and a copied picture both pass.
    EXPECT_EQ(QImage(QDir(QFileInfo(saved).path()).filePath(path)).size(), QSize(6, 5)) << bytes.toStdString();
    EXPECT_EQ(f.tabs().activeSessionID(), draft);
    EXPECT_EQ(f.tabs().activeSession().text(), QString::fromUtf8(bytes));
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.editorView()->rawText() == QString::fromUtf8(bytes); }))
        << f.editorView()->rawText().toStdString();
}

} // namespace lumaroo
