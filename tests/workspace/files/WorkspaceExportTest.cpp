// Exporting on its own, over a context of the test's making rather than a whole workspace: an export the build
// cannot make fails with the message that says so, in the status line and the alert, and writes nothing.

#include "workspace/files/WorkspaceExport.h"
#include "platform/localization/Localization.h"
#include "workspace/support/ComponentContext.h"
#include "workspace/tabs/DocumentSession.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// One tab and no web exports.
struct ExportOverAContext : test::ComponentContext {
    ExportOverAContext()
    {
        // The id is read from the local tab after the list is stored, so the active id names the
        // stored session.
        const DocumentSession tab(QStringLiteral("# Title\n"));
        tabs.storeSessions({tab});
        tabs.storeActiveSessionID(tab.id);
    }

    QTemporaryDir root;
    // The guards agree to everything so that an export gets past them and reaches the point where
    // it fails. The save panel callback does nothing, because the test hands beginExport its
    // destination directly.
    WorkspaceExport exporting{
        context, WorkspaceExport::Callbacks{
                     .requireOpenDocument = [] { return true; },
                     .confirmEditorContent = [](QUuid) { return true; },
                     .selectedExportTemplate = [] { return ExportTemplate::clean; },
                     .activeDocumentTitle = [] { return QStringLiteral("Title"); },
                     .panelStartingFolder = [] { return QUrl(); },
                     .beginSavePanelForContentAction = [](const Dialogs::SaveLocationChoice&, std::function<void()>,
                                                          std::function<void(const QUrl&)>) {},
                     .captureContentActionOrigin = [] { return ContentActionOrigin{}; },
                     .verifyContentActionOrigin = [](const ContentActionOrigin&) { return true; },
                     .activeDocumentDirectoryURL = [] { return std::optional<QUrl>(); },
                     .assetFolderAccessURL = [](const std::optional<QUrl>&) { return std::optional<QUrl>(); },
                     .imageAccessURLs = [](const std::optional<QUrl>&, const QString&) { return QList<QUrl>(); },
                     .selectedProjectURL = [] { return std::optional<QUrl>(); },
                     .revealInFinder = [](const QUrl&) {},
                 }};
};

TEST(WorkspaceExport, AWebExportWithoutTheWebExportsFailsWithItsMessage)
{
    for (ExportFormat format : {ExportFormat::pdf, ExportFormat::longImage}) {
        // A new fixture for each format, so the alert count and the status line start fresh and
        // the second format cannot pass on the first one's results.
        ExportOverAContext f;
        // The spy is connected before the export begins, so a finish signalled from within
        // beginExport is recorded too.
        QSignalSpy finished(&f.exporting, &WorkspaceExport::exportFinished);
        const QString destination = f.root.filePath(QStringLiteral("out.") + exportFormatFileExtension(format));
        f.exporting.beginExport(format, QUrl::fromLocalFile(destination), PreviewPlatform::standard,
                                PublishingTheme::qingyu, ExportTemplate::clean);

        // The spy is checked before waiting, because wait() only returns true for a signal that
        // arrives after it starts. An export that already ended would otherwise run into the
        // 10-second limit and fail.
        ASSERT_TRUE(!finished.isEmpty() || finished.wait(10000)) << exportFormatRawValue(format).toStdString();
        // The signal's first argument tells whether the export succeeded.
        EXPECT_FALSE(finished.first().first().toBool());
        // The same reason is expected in two forms: wrapped in the status.exportFailed sentence in
        // the status line, and bare as the alert's informative text.
        const QString unavailable = localizedString(QStringLiteral("error.webExportUnavailable"));
        EXPECT_EQ(f.status.statusMessage(),
                  f.localization.localizedFormat(QStringLiteral("status.exportFailed"), {unavailable}));
        // Fatal on a wrong count, since the checks below index the first alert.
        ASSERT_EQ(f.dialogs.alerts.size(), 1);
        EXPECT_EQ(f.dialogs.alerts[0].style, Dialogs::AlertStyle::warning);
        EXPECT_EQ(f.dialogs.alerts[0].informativeText, unavailable);
        // The temporary folder is new, so a file at this path could only come from the export.
        EXPECT_FALSE(QFileInfo::exists(destination));
    }
}

} // namespace
} // namespace lumaroo
