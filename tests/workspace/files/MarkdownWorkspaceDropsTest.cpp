/*
 * Checks how a workspace routes dropped files and followed links, and which files count as
 * runnable. The routing tests take URLs from a folder of small sample files, hand them to the
 * document operations of a new workspace, then read the outcome back from its tabs, selected
 * project and status message. Links that leave the workspace go through a replaceable opener, so a
 * test can see what reached it and decide whether it succeeds. With no string table installed, the
 * status message is the bare key, which is what most expectations compare.
 */
#include "platform/localization/Localization.h"
#include "support/TemporaryDirectory.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/RunnableFile.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/support/OpeningFiles.h"
#include "workspace/support/WorkspaceFixture.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace lumaroo;
using namespace lumaroo::test;

namespace {

// The files every routing case may point at.
struct DropFolder {
    TemporaryDirectory root;
    DropFolder()
    {
        writeFile(root, "doc.md", "# Doc\n");
        writeFile(root, "CAPS.MARKDOWN", "caps");
        writeFile(root, "other.md", "other");
        makeFolder(root, "folder.md");
        makeFolder(root, "plain");
        // The bytes are plain text on purpose: a case that treats this file as an image can only
        // be going by its name.
        writeFile(root, "picture.HEIC", "not really an image");
        writeFile(root, "archive.zip", "PK");
        writeFile(root, "paper.pdf", "%PDF-1.4\n");
        writeFile(root, "run.sh", "#!/bin/sh\necho hi\n");
        writeFile(root, "launcher.desktop", "[Desktop Entry]\nType=Application\nExec=true\n");
        // Neither the suffix nor a permission set here marks this one as a script; the interpreter
        // line at its start does.
        writeFile(root, "notes.data", "#!/usr/bin/env python3\nprint(1)\n");
        const QUrl tool = writeFile(root, "tool", "plain bytes");
        // The name and the bytes of this file say nothing about running it, so the owner's execute
        // bit is its only sign. The call replaces the whole permission set, so read and write have
        // to be listed again.
        QFile::setPermissions(tool.toLocalFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(root.filePath(name)); }
};

} // namespace

TEST(MarkdownWorkspaceDrops, DroppedFilesRouteByKind)
{
    const DropFolder files;
    struct Case {
        QString name;
        QString status;
        QString activeFile; // "-" when no file tab is active
        bool opensProject;
    };
    // The suffix is matched without regard to case, as CAPS.MARKDOWN shows, but being a folder
    // outweighs it: folder.md selects a project and opens no tab.
    const Case cases[] = {
        {"doc.md", "status.openedFile", "doc.md", false},
        {"CAPS.MARKDOWN", "status.openedFile", "CAPS.MARKDOWN", false},
        {"folder.md", "status.projectNoMarkdown", "-", true},
        {"picture.HEIC", "status.insertedImage", "-", false},
        {"archive.zip", "status.unsupportedDropType", "-", false},
        {"launcher.desktop", "status.unsupportedDropType", "-", false},
        {"run.sh", "status.unsupportedDropType", "-", false},
        {"tool", "status.unsupportedDropType", "-", false},
    };
    for (const Case& c : cases) {
        WorkspaceFixture w;
        w.documentOperations().handleDroppedFile(files.url(c.name));
        EXPECT_EQ(activeFileName(w.tabs()), c.activeFile) << c.name.toStdString();
        EXPECT_EQ(w.projects().selectedProject().has_value(), c.opensProject) << c.name.toStdString();
        if (!c.opensProject) {
            EXPECT_EQ(w.status().statusMessage(), c.status) << c.name.toStdString();
        }
    }
}

TEST(MarkdownWorkspaceDrops, PreviewLinksOpenInsideOrGoToTheOpenerOrAreRefused)
{
    const DropFolder files;
    struct Case {
        QUrl url;
        QString status;
        bool reachesOpener;
        bool openerSucceeds;
    };
    // One status can have two causes, which the last two fields tell apart. The ftp link and
    // run.sh both end in status.openLinkFailed, but the ftp link reaches the opener, which returns
    // false, while run.sh is refused before the opener is called.
    const Case cases[] = {
        {QUrl("https://example.org/page?q=1"), "status.openedLink", true, true},
        {QUrl("HTTP://example.org/"), "status.openedLink", true, true},
        {QUrl("mailto:someone@example.org"), "status.openedLink", true, true},
        {QUrl("tel:+441234"), "status.openedLink", true, true},
        {QUrl("ftp://example.org/file"), "status.openLinkFailed", true, false},
        {QUrl("javascript:alert(1)"), "status.unsupportedLink", false, false},
        {QUrl("data:text/html,hi"), "status.unsupportedLink", false, false},
        {QUrl("other.md"), "status.unsupportedLink", false, false},
        {files.url("paper.pdf"), "status.openedLink", true, true},
        {files.url("run.sh"), "status.openLinkFailed", false, false},
        {files.url("launcher.desktop"), "status.openLinkFailed", false, false},
        {files.url("tool"), "status.openLinkFailed", false, false},
        {files.url("notes.data"), "status.openLinkFailed", false, false},
    };
    for (const Case& c : cases) {
        WorkspaceFixture w;
        QList<QUrl> opened;
        w.systemURLOpener = [&](const QUrl& url) {
            opened.append(url);
            return c.openerSucceeds;
        };
        w.documentOperations().openLink(c.url);
        EXPECT_EQ(w.status().statusMessage(), c.status) << c.url.toString().toStdString();
        // Comparing the whole list also proves that the opener ran exactly once, with the URL
        // unchanged, or not at all.
        EXPECT_EQ(opened, c.reachesOpener ? QList<QUrl>{c.url} : QList<QUrl>{}) << c.url.toString().toStdString();
    }
}

TEST(MarkdownWorkspaceDrops, OpenedLinksNameTheHostTheAddressOrTheFile)
{
    const DropFolder files;
    struct Case {
        QUrl url;
        QString shown;
    };
    // A web link is shown by its host alone, so the path /deep/page is dropped; a mail address has
    // no host and is shown whole; a local file is shown by its name without the folder.
    const Case cases[] = {
        {QUrl("https://example.org/deep/page"), "example.org"},
        {QUrl("mailto:someone@example.org"), "mailto:someone@example.org"},
        {files.url("paper.pdf"), "paper.pdf"},
    };
    for (const Case& c : cases) {
        WorkspaceFixture w;
        installLocalizedStringTable({{QStringLiteral("status.openedLink"), QStringLiteral("Opened %@")}});
        w.systemURLOpener = [](const QUrl&) { return true; };
        w.documentOperations().openLink(c.url);
        // The table is shared beyond this workspace, and the other tests expect bare keys, so it
        // is emptied before the check. The message must therefore have been formatted while the
        // link was being opened.
        installLocalizedStringTable({});
        EXPECT_EQ(w.status().statusMessage(), QStringLiteral("Opened ") + c.shown);
    }
}

TEST(MarkdownWorkspaceDrops, ARelativeLinkBesideTheDocumentOpensOrSwitchesToThatFile)
{
    const DropFolder files;
    WorkspaceFixture w;
    // Starts from no tabs, so that the exact tab lists below hold only what this test opens.
    w.tabs().setSessions({});
    ASSERT_TRUE(w.documentOperations().openDocument(files.url("doc.md")));
    // The preview resolves a link against the page of the document it shows.
    const QUrl link = files.url("doc.md").resolved(QUrl("other.md"));

    w.documentOperations().openLink(link);
    EXPECT_EQ(tabFileNames(w.tabs()), (QStringList{"doc.md", "other.md"}));
    EXPECT_EQ(activeFileName(w.tabs()), QStringLiteral("other.md"));

    // Going back to doc.md first makes the second click do visible work: it has to activate the
    // existing other.md tab, and the unchanged list of two names shows that no duplicate was
    // opened.
    w.documentOperations().switchToSession(w.tabs().sessions().first().id);
    w.documentOperations().openLink(link);
    EXPECT_EQ(tabFileNames(w.tabs()), (QStringList{"doc.md", "other.md"}));
    EXPECT_EQ(w.status().statusMessage(), QStringLiteral("status.switchedTab"));
}

TEST(RunnableFile, RecognisesProgramsScriptsAndDesktopEntriesByBitNameOrContent)
{
    const DropFolder files;
    // The runnable names cover different signs: tool has just its execute bit and notes.data its
    // first line, so dropping either check fails a row.
    const std::pair<const char*, bool> cases[] = {
        {"run.sh", true},     {"launcher.desktop", true}, {"tool", true},         {"notes.data", true},
        {"paper.pdf", false}, {"doc.md", false},          {"archive.zip", false},
    };
    for (const auto& [name, runnable] : cases)
        EXPECT_EQ(isRunnableFile(files.root.filePath(QString::fromLatin1(name))), runnable) << name;
}
