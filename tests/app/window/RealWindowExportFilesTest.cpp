// Exported files on disk as the real window writes them through the File menu's Export items: their
// permissions, what a link at the destination becomes, the longest names, and one picture in a DOCX
// package however often the article shows it.

#include "app/window/MainWindow.h"
#include "export/zip/StoredZipReader.h"
#include "markdown/page/ExportFormat.h"
#include "support/AppFixture.h"
#include "support/UmaskScope.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceExport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {

namespace {

using test::AppFixture;
using test::UmaskScope;

// Menu items share the object name "export:", so the format's raw value stored in the action's
// data tells them apart. Gives null when no item carries that format.
QAction* exportAction(AppFixture& f, ExportFormat format)
{
    for (QAction* action : f.window().menuWidget()->findChildren<QAction*>(QStringLiteral("export:"))) {
        if (action->data().toString() == exportFormatRawValue(format))
            return action;
    }
    return nullptr;
}

// Reads the entry itself with lstat, so a link is not followed to its target. The mask drops the
// file type and keeps the permission, set-id and sticky bits; a path that cannot be read gives 0,
// which matches none of the expected modes.
mode_t permissions(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

bool isLink(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Chooses the export item in the menu bar, answers the save panel with `destination` and waits for the
// export's end; true when it reports success.
bool exportThroughMenu(AppFixture& f, ExportFormat format, const QString& destination)
{
    QAction* action = exportAction(f, format);
    if (!action || !action->isEnabled()) {
        ADD_FAILURE() << "no enabled export item for " << exportFormatRawValue(format).toStdString();
        return false;
    }
    // The spy and the queued panel answer must both be in place before the trigger, or a panel or
    // a finish that comes during the call would be missed.
    QSignalSpy finished(&f.exporting(), &WorkspaceExport::exportFinished);
    f.dialogs.saveLocationAnswers.push_back(QUrl::fromLocalFile(destination));
    action->trigger();
    if (!AppFixture::waitFor([&] { return !finished.isEmpty(); }, 60000)) {
        ADD_FAILURE() << "the export did not finish: " << f.status().statusMessage().toStdString();
        return false;
    }
    return finished.first().first().toBool();
}

} // namespace

TEST(RealWindowExportFiles, ExportedFilesGetTheModeASaveWouldGiveThemAndLinksStay)
{
    AppFixture f;
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(f.folder.filePath("pic.png"), "PNG"));
    // Kept to check that the DOCX package holds the picture's own bytes, not a re-encoded copy.
    const QByteArray pictureBytes = test::readFileBytes(f.folder.filePath("pic.png"));
    QByteArray article = "# Exported heading\n\nExported body text.\n\n";
    for (int reference = 1; reference <= 10; ++reference)
        article += "![view " + QByteArray::number(reference) + "](pic.png)\n";
    f.openFile("article.md", article);

    ASSERT_TRUE(QDir(f.folder.path()).mkpath(QStringLiteral("out")));
    ASSERT_TRUE(QDir(f.folder.path()).mkpath(QStringLiteral("shared")));
    // Writes an older file for an export to replace. The mode is set with chmod after creation
    // because the mode given at creation would be cut down by the umask.
    const auto existing = [&](const QString& name, mode_t mode) {
        const QString path = f.folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("an older export");
        file.close();
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        return path;
    };
    const QString linkedTarget = existing(QStringLiteral("shared/linked.docx"), 0640);
    // A relative link target is resolved from the link's own folder, so "../shared" leads from
    // out/ to shared/.
    ASSERT_EQ(::symlink("../shared/linked.docx", QFile::encodeName(f.folder.filePath("out/linked.docx")).constData()),
              0);

    struct Case {
        ExportFormat format;
        QString name;
        mode_t umask;
        std::optional<mode_t> existingMode;
        mode_t expectedMode;
    };
    // 83 characters of three UTF-8 bytes each make 249 bytes, and "a.html" adds 6, which gives
    // 255, the usual limit for one file name. A temporary name made by lengthening this one would
    // not fit.
    const QString longest = QString(83, QChar(0x6587)) + QStringLiteral("a.html");
    ASSERT_EQ(QFile::encodeName(longest).size(), 255);
    // A new file gets 0666 less the umask: 077 leaves 0600 and 022 leaves 0644. The kept files
    // start at 0600 under 022, so a result of 0644 would show that the old mode was lost.
    const Case cases[] = {
        {ExportFormat::html, QStringLiteral("out/private.html"), 077, std::nullopt, 0600},
        {ExportFormat::docx, QStringLiteral("out/private.docx"), 077, std::nullopt, 0600},
        {ExportFormat::html, QStringLiteral("out/kept.html"), 022, 0600, 0600},
        {ExportFormat::docx, QStringLiteral("out/kept.docx"), 022, 0600, 0600},
        {ExportFormat::html, QStringLiteral("out/") + longest, 022, std::nullopt, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString destination = f.folder.filePath(c.name);
        if (c.existingMode)
            existing(c.name, *c.existingMode);
        {
            // The umask belongs to the whole process, so the block holds it around the export
            // alone.
            const UmaskScope mask(c.umask);
            ASSERT_TRUE(exportThroughMenu(f, c.format, destination)) << f.status().statusMessage().toStdString();
        }
        EXPECT_EQ(permissions(destination), c.expectedMode);
        const QByteArray bytes = test::readFileBytes(destination);
        if (c.format == ExportFormat::html) {
            EXPECT_TRUE(bytes.startsWith("<!doctype html>")) << bytes.left(32).toStdString();
            EXPECT_TRUE(bytes.contains("Exported heading"));
        } else {
            const QMap<QString, QByteArray> entries = test::storedZipEntries(bytes);
            EXPECT_EQ(entries.keys().filter(QStringLiteral("word/media/")),
                      QStringList{QStringLiteral("word/media/image1.png")});
            EXPECT_EQ(entries.value(QStringLiteral("word/media/image1.png")), pictureBytes);
            // Ten references in the article become ten drawings that share one relationship and
            // one media entry.
            EXPECT_EQ(entries.value(QStringLiteral("word/document.xml")).count("<a:blip r:embed=\"rId1\"/>"), 10);
        }
    }

    // Through a link: the link stays and the file it leads to is replaced beside itself, keeping its mode.
    {
        // Under 077 a newly made file would be 0600, so finding 0640 afterwards shows the target's
        // mode was carried over.
        const UmaskScope mask(077);
        ASSERT_TRUE(exportThroughMenu(f, ExportFormat::docx, f.folder.filePath("out/linked.docx")));
    }
    EXPECT_TRUE(isLink(f.folder.filePath("out/linked.docx")));
    EXPECT_EQ(permissions(linkedTarget), 0640u);
    // The ZIP signature proves the target was replaced, since it held plain text before.
    EXPECT_TRUE(test::readFileBytes(linkedTarget).startsWith("PK\x03\x04"));
    // Hidden entries are listed too, so a leftover temporary file with a leading dot would show
    // up.
    EXPECT_EQ(QDir(f.folder.filePath("shared")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("linked.docx")});
    // Five exports from the cases and the link make six.
    EXPECT_EQ(QDir(f.folder.filePath("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
              6)
        << "no temporary file is left beside the exports";
    EXPECT_TRUE(f.dialogs.saveLocationAnswers.empty());
}

} // namespace lumaroo
