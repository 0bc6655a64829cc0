// A region of the screen into the document: our windows step aside while the user chooses, the region is
// stored as a PNG file in the asset folder, and referenced at the selection.

#include "workspace/assets/WorkspaceAssets.h"

#include "capture/geometry/ScreenCaptureOperations.h"
#include "platform/localization/Localization.h"
#include "platform/time/Clock.h"
#include "workspace/assets/MarkdownImageImport.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceContext.h"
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
    case ScreenCaptureFailure::unavailable:
        return QStringLiteral("status.screenshotUnavailable");
    case ScreenCaptureFailure::captureFailed:
        break;
    }
    return QStringLiteral("status.screenshotFailed");
}

} // namespace

bool WorkspaceAssets::canCaptureScreenshot() const
{
    return m_context.tabs().activeSessionIndex() && !m_components.sheets.isCapturingScreenshot() &&
           m_screenCaptureOperations && m_screenCaptureOperations->isScreenCaptureAvailable() &&
           !m_screenCaptureOperations->isCapturing();
}

std::optional<QString> WorkspaceAssets::screenshotUnavailableReason() const
{
    if (!m_screenCaptureOperations || m_screenCaptureOperations->isScreenCaptureAvailable())
        return std::nullopt;
    return localizedString(QStringLiteral("status.screenshotUnavailable"));
}

void WorkspaceAssets::captureScreenshot()
{
    const WorkspaceContext::Operation operation(m_context);
    if (m_components.sheets.isCapturingScreenshot() ||
        (m_screenCaptureOperations && m_screenCaptureOperations->isCapturing())) {
        m_context.setStatusMessage(localizedString(QStringLiteral("status.screenshotAlreadyCapturing")));
        return;
    }
    if (!m_screenCaptureOperations) {
        m_context.setStatusMessage(localizedString(QStringLiteral("status.screenshotFailed")));
        return;
    }
    if (const std::optional<QString> reason = screenshotUnavailableReason()) {
        m_context.setStatusMessage(*reason);
        return;
    }
    if (!m_callbacks.requireOpenDocument())
        return;
    // There is no permission alert of our own: a desktop that asks does so in its own picker. A backend
    // that knows beforehand it will be refused hides nothing and captures nothing.
    if (!m_screenCaptureOperations->preflightScreenCaptureAccess()) {
        m_context.setStatusMessage(localizedString(QStringLiteral("status.screenshotPermissionNeeded")));
        return;
    }
    beginScreenshotCapture();
}

void WorkspaceAssets::beginScreenshotCapture()
{
    const WorkspaceContext::Operation operation(m_context);
    if (!m_screenCaptureOperations)
        return;
    if (m_context.tabs().activeSessionID() && !m_callbacks.confirmEditorContent(*m_context.tabs().activeSessionID()))
        return;
    const ScreenshotCaptureStart start{m_callbacks.captureContentActionOrigin(), m_callbacks.activeSelectionRange()};
    m_components.sheets.setIsCapturingScreenshot(true);
    const std::function<void()> restore = restoringOnce(m_screenCaptureOperations->hideApplicationWindows());
    m_context.setStatusMessage(localizedString(QStringLiteral("status.capturingScreenshot")));

    // The windows need a turn of the event loop to leave the screen before the capture looks at it.
    QTimer::singleShot(0, [this, alive = QPointer<QObject>(&m_lifetime), start, restore] {
        if (!alive) {
            restore();
            return;
        }
        const WorkspaceContext::Operation operation(m_context);
        const auto stop = [&](bool changedSelection) {
            restore();
            m_components.sheets.setIsCapturingScreenshot(false);
            if (changedSelection)
                m_context.setStatusMessage(localizedString(QStringLiteral("editor.content.changedDuringAction")));
        };
        if (!m_callbacks.verifyContentActionOrigin(start.origin))
            return stop(false);
        if (m_callbacks.activeSelectionRange() != start.selection)
            return stop(true);
        if (!m_screenCaptureOperations)
            return stop(false);
        m_screenCaptureOperations->captureScreenRegion(
            [this, alive, start, restore](const ScreenCaptureResult& result) {
                restore();
                if (alive)
                    handleScreenCaptureResult(result, start);
            });
    });
}

void WorkspaceAssets::handleScreenCaptureResult(const ScreenCaptureResult& result, const ScreenshotCaptureStart& start)
{
    const WorkspaceContext::Operation operation(m_context);
    if (const auto* payload = std::get_if<ScreenCapturePayload>(&result)) {
        if (!m_callbacks.verifyContentActionOrigin(start.origin)) {
            // The check has said what changed.
        } else if (m_callbacks.activeSelectionRange() != start.selection) {
            m_context.setStatusMessage(localizedString(QStringLiteral("editor.content.changedDuringAction")));
        } else {
            insertCapturedScreenshot(payload->pngData);
        }
    } else if (const auto* failure = std::get_if<ScreenCaptureFailure>(&result)) {
        m_context.setStatusMessage(localizedString(failureStatusKey(*failure)));
    } else {
        m_context.setStatusMessage(localizedString(QStringLiteral("status.screenshotCancelled")));
    }
    m_components.sheets.setIsCapturingScreenshot(false);
}

void WorkspaceAssets::insertCapturedScreenshot(const QByteArray& pngData)
{
    const WorkspaceContext::Operation operation(m_context);
    if (!m_callbacks.requireOpenDocument())
        return;
    if (m_context.tabs().activeSessionID() && !m_callbacks.confirmEditorContent(*m_context.tabs().activeSessionID()))
        return;
    const ContentActionOrigin origin = m_callbacks.captureContentActionOrigin();
    const DocumentTextRange selection = m_callbacks.activeSelectionRange();
    const QDateTime now = m_context.clock().now();
    QUrl written;
    try {
        written = performAssetFolderWrite(
            {}, true, [&](const QUrl& folder) { return writeScreenshotFile(folder, pngData, now); });
    } catch (const std::exception& error) {
        m_context.setStatusMessage(m_context.localization().localizedFormat(QStringLiteral("status.pastedImageFailed"),
                                                                            {QString::fromUtf8(error.what())}));
        return;
    }
    // The file stays in the asset folder when the document moved on: it is written, only not referenced.
    if (!m_callbacks.verifyContentActionOrigin(origin))
        return;
    if (m_callbacks.activeSelectionRange() != selection) {
        m_context.setStatusMessage(localizedString(QStringLiteral("editor.content.changedDuringAction")));
        return;
    }
    if (insertImageReference(imageDestination(written), localizedString(QStringLiteral("image.alt"))))
        m_context.setStatusMessage(localizedString(QStringLiteral("status.screenshotInserted")));
}

QUrl WorkspaceAssets::writeScreenshotFile(const QUrl& folder, const QByteArray& pngData, const QDateTime& now)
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
