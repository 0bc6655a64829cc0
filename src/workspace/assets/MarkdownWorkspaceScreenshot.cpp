// A region of the screen into the document: our windows step aside while the user chooses, the region is
// stored as a PNG file in the asset folder, and referenced at the selection.

#include "workspace/core/MarkdownWorkspace.h"

#include "capture/geometry/ScreenCaptureOperations.h"
#include "platform/localization/Localization.h"
#include "workspace/assets/MarkdownImageImport.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <memory>
#include <utility>

namespace lumaroo {

namespace {

// The windows come back on the first call only: the run has several ways to end, and a second show would
// bring back a window the user closed or minimised after the first.
std::function<void()> restoringOnce(std::function<void()> restore)
{
    auto pending = std::make_shared<std::function<void()>>(std::move(restore));
    return [pending] {
        if (const std::function<void()> restore = std::exchange(*pending, nullptr))
            restore();
    };
}

QString failureStatusKey(ScreenCaptureFailure failure)
{
    switch (failure) {
    case ScreenCaptureFailure::alreadyCapturing:
        return QStringLiteral("status.screenshotAlreadyCapturing");
    case ScreenCaptureFailure::permissionDenied:
        return QStringLiteral("status.screenshotPermissionNeeded");
    case ScreenCaptureFailure::noDisplays:
        return QStringLiteral("status.screenshotNoDisplays");
    case ScreenCaptureFailure::displayConfigurationChanged:
        return QStringLiteral("status.screenshotDisplaysChanged");
    case ScreenCaptureFailure::selectionTooLarge:
        return QStringLiteral("status.screenshotSelectionTooLarge");
    case ScreenCaptureFailure::captureFailed:
        break;
    }
    return QStringLiteral("status.screenshotFailed");
}

} // namespace

bool MarkdownWorkspace::canCaptureScreenshot() const
{
    return activeSessionIndex() && !sheets().isCapturingScreenshot() && screenCaptureOperations &&
           !screenCaptureOperations->isCapturing();
}

void MarkdownWorkspace::captureScreenshot()
{
    const Operation operation(*this);
    if (sheets().isCapturingScreenshot() || (screenCaptureOperations && screenCaptureOperations->isCapturing())) {
        setStatusMessage(localizedString(QStringLiteral("status.screenshotAlreadyCapturing")));
        return;
    }
    if (!screenCaptureOperations) {
        setStatusMessage(localizedString(QStringLiteral("status.screenshotFailed")));
        return;
    }
    if (!requireOpenDocument())
        return;
    // There is no permission alert of our own: a desktop that asks does so in its own picker. A backend
    // that knows beforehand it will be refused hides nothing and captures nothing.
    if (!screenCaptureOperations->preflightScreenCaptureAccess()) {
        setStatusMessage(localizedString(QStringLiteral("status.screenshotPermissionNeeded")));
        return;
    }
    beginScreenshotCapture();
}

void MarkdownWorkspace::beginScreenshotCapture()
{
    const Operation operation(*this);
    if (!screenCaptureOperations)
        return;
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    const ScreenshotCaptureStart start{captureContentActionOrigin(), activeSelectionRange()};
    sheets().setIsCapturingScreenshot(true);
    const std::function<void()> restore = restoringOnce(screenCaptureOperations->hideApplicationWindows());
    setStatusMessage(localizedString(QStringLiteral("status.capturingScreenshot")));

    // The windows need a turn of the event loop to leave the screen before the capture looks at it.
    QTimer::singleShot(0, [workspace = QPointer<MarkdownWorkspace>(this), start, restore] {
        if (!workspace) {
            restore();
            return;
        }
        const Operation operation(*workspace);
        const auto stop = [&](bool changedSelection) {
            restore();
            workspace->sheets().setIsCapturingScreenshot(false);
            if (changedSelection)
                workspace->setStatusMessage(localizedString(QStringLiteral("editor.content.changedDuringAction")));
        };
        if (!workspace->verifyContentActionOrigin(start.origin))
            return stop(false);
        if (workspace->activeSelectionRange() != start.selection)
            return stop(true);
        if (!workspace->screenCaptureOperations)
            return stop(false);
        workspace->screenCaptureOperations->captureScreenRegion(
            [workspace, start, restore](const ScreenCaptureResult& result) {
                restore();
                if (workspace)
                    workspace->handleScreenCaptureResult(result, start);
            });
    });
}

void MarkdownWorkspace::handleScreenCaptureResult(const ScreenCaptureResult& result,
                                                  const ScreenshotCaptureStart& start)
{
    const Operation operation(*this);
    if (const auto* payload = std::get_if<ScreenCapturePayload>(&result)) {
        if (!verifyContentActionOrigin(start.origin)) {
            // The check has said what changed.
        } else if (activeSelectionRange() != start.selection) {
            setStatusMessage(localizedString(QStringLiteral("editor.content.changedDuringAction")));
        } else {
            insertCapturedScreenshot(payload->pngData);
        }
    } else if (const auto* failure = std::get_if<ScreenCaptureFailure>(&result)) {
        setStatusMessage(localizedString(failureStatusKey(*failure)));
    } else {
        setStatusMessage(localizedString(QStringLiteral("status.screenshotCancelled")));
    }
    sheets().setIsCapturingScreenshot(false);
}

void MarkdownWorkspace::insertCapturedScreenshot(const QByteArray& pngData)
{
    const Operation operation(*this);
    if (!requireOpenDocument())
        return;
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    const ContentActionOrigin origin = captureContentActionOrigin();
    const DocumentTextRange selection = activeSelectionRange();
    const QDateTime now = m_services.clock.now();
    QUrl written;
    try {
        written = performAssetFolderWrite(
            {}, true, [&](const QUrl& folder) { return writeScreenshotFile(folder, pngData, now); });
    } catch (const std::exception& error) {
        setStatusMessage(m_services.localization.localizedFormat(QStringLiteral("status.pastedImageFailed"),
                                                                 {QString::fromUtf8(error.what())}));
        return;
    }
    // The file stays in the asset folder when the document moved on: it is written, only not referenced.
    if (!verifyContentActionOrigin(origin))
        return;
    if (activeSelectionRange() != selection) {
        setStatusMessage(localizedString(QStringLiteral("editor.content.changedDuringAction")));
        return;
    }
    if (insertImageReference(imageDestination(written), localizedString(QStringLiteral("image.alt"))))
        setStatusMessage(localizedString(QStringLiteral("status.screenshotInserted")));
}

QUrl MarkdownWorkspace::writeScreenshotFile(const QUrl& folder, const QByteArray& pngData, const QDateTime& now)
{
    // The C locale keeps the names alike for every user, in order by time, and free of characters that a
    // link would have to escape; the random part keeps two captures in one second apart.
    const QString stamp = QLocale::c().toString(now.toLocalTime(), QStringLiteral("yyyyMMdd-HHmmss"));
    const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
    const QString path = QDir(folder.toLocalFile()).filePath(QStringLiteral("screenshot-%1-%2.png").arg(stamp, unique));
    MarkdownImageImport::writeExclusively(path, pngData);
    return QUrl::fromLocalFile(path);
}

} // namespace lumaroo
