#include "app/launch/LumarooApplication.h"

#include "app/window/MainWindow.h"
#include "editor/alternate/WebVisualProbeURLScheme.h"
#include "export/renderer/WebExportRenderer.h"
#include "platform/app/BuildSettings.h"
#include "preview/web/PreviewURLScheme.h"
#include "ui/ai/AIRequestSheet.h"
#include "ui/ai/AIResultSheet.h"
#include "ui/sheets/DocumentHistorySheet.h"
#include "ui/sheets/EditorModeChoiceView.h"
#include "ui/sheets/FileRecoverySheet.h"
#include "ui/sheets/MissingInputRecoverySheet.h"
#include "ui/sheets/ProjectedInputRecoverySheet.h"
#include "ui/sheets/TableEditorSheet.h"
#include "ui/sheets/VersionHistorySheet.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/ApplicationWorkspace.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/ExternalOpenArgument.h"
#include "workspace/files/WorkspaceExport.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QStyleFactory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lumaroo {

void LumarooApplication::prepareBeforeApplication()
{
#if defined(__GLIBC__)
    // A large document's texts, pages and encodings are blocks of many megabytes that come and go with
    // every render and save. Left to itself the allocator raises its threshold for mapping such blocks
    // after the first is freed, and from then on keeps them in its heaps after they are freed, so the
    // process grows by hundreds of megabytes it never gives back. A fixed threshold keeps them mapped
    // and returned when freed.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    PreviewURLScheme::registerScheme();
    WebVisualProbeURLScheme::registerScheme();
    WebExportRenderer::registerPageScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    quietWebEngine();
}

void LumarooApplication::quietWebEngine()
{
    // A normal start prints nothing: the engine's account of its GL set-up is for whoever debugs it, and
    // QT_LOGGING_RULES, read after these rules, still turns it on.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    // Chromium's own log speaks only of what ends it, unless the environment already chose its logging.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--log-level") && !flags.contains("--enable-logging")) {
        flags = (flags.trimmed() + " --log-level=3").trimmed();
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
}

void LumarooApplication::configureApplication()
{
    QCoreApplication::setApplicationName(BuildSettings::applicationName);
    QCoreApplication::setApplicationVersion(BuildSettings::compiled().applicationVersion());
    // Ties the windows to the desktop entry, so the shell shows its name and icon for them.
    QGuiApplication::setDesktopFileName(desktopFileName);
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
}

LumarooApplication::LumarooApplication(Options options)
    : m_dialogs([this]() -> QWidget* { return m_coordinator ? m_coordinator->window() : nullptr; })
{
    // The workspace applies the stored interface language before anything shows a text.
    QList<QUrl> launchDocuments;
    for (const QString& file : options.launchFiles)
        launchDocuments.append(externalOpenArgumentURL(file));
    m_workspace =
        std::make_unique<ApplicationWorkspace>(options.dialogs ? *options.dialogs : m_dialogs,
                                               options.defaultsDirectory, options.ai, std::move(launchDocuments));
    MarkdownWorkspace& w = m_workspace->workspace();
    AppLocalization& localization = m_workspace->localization();
    m_exports = std::make_unique<ExportService>(m_printDialogs,
                                                [&localization](const QString& key, const QVariantList& arguments) {
                                                    return localization.localizedFormat(key, arguments);
                                                });
    w.exporting().setWebExportOperations(m_exports.get());
    const ScreenCaptureService::Localizer captureTexts = [&localization](const QString& key) {
        return localization.localizedFormat(key, {});
    };
    m_screenCapture =
        options.captureScreens
            ? std::make_unique<ScreenCaptureService>(options.captureScreens(), captureTexts)
            : std::make_unique<ScreenCaptureService>(ScreenCaptureService::backendForPlatform(), captureTexts);
    w.assets().setScreenCaptureOperations(m_screenCapture.get());
    w.exporting().setPrintWindow([this]() -> QWidget* { return m_coordinator ? m_coordinator->window() : nullptr; });
    // The image entries of the menu, palette, slash list and toolbars open these; they stay unavailable
    // where they are left empty.
    w.commands().services().showInsertImageDialog = [&w] { w.assets().showInsertImageDialog(); };
    w.commands().services().insertImageFromOpenPanel = [&w] { w.assets().insertImageFromOpenPanel(); };
    UserDefaults& defaults = m_workspace->defaults();
    m_scrollDiagnostics = std::make_unique<ScrollDiagnosticsLog>(
        ScrollDiagnosticsLog::defaultLogFilePath(),
        [&defaults] { return defaults.boolean(scrollDiagnosticsEnabledKey).value_or(false); }, w.services().clock);
    ScrollDiagnosticsLog* diagnostics = m_scrollDiagnostics.get();
    w.editing().setScrollDiagnosticsLog([diagnostics](const QString& message) {
        if (diagnostics->isEnabled())
            diagnostics->write(message);
    });
    MarkdownTextView::Services editor;
    editor.clock = &w.services().clock;
    editor.runner = &m_tasks;
    editor.defaults = &defaults;
    editor.diagnostics = diagnostics;
    const PreviewPane::Hooks preview =
        PreviewPane::workspaceHooks(w.exporting(), w.copies(), w, [diagnostics] { return diagnostics->isEnabled(); });
    ContentView::Services content{editor, preview, {}};
    m_quit = std::make_unique<QuitCoordinator>(w);
    // Closing the main window is a request to quit: the window stays until the quit flow ends the
    // application, or stays for good when the writer decides to keep working.
    const auto shouldClose = [this] {
        m_quit->requestQuit();
        return false;
    };
    m_menus = std::make_unique<AppMenuController>();
    m_menus->setWorkspace({w.announcements(), w, w.writingPreferences(), w.tabs(), w.sheets(), w.publishing(),
                           w.language(), w.projects(), w.fileOperations(), w.documentSaves(), w.fileRecovery(),
                           w.editing(), w.formattedEdits(), w.formatting(), w.find(), w.exporting(), w.copies(),
                           w.defaultApplication(), w.commands(), w.assistant(), w.services().defaults,
                           w.services().localization, w.services().build});
    m_menus->setQuitHandler([this] { m_quit->requestQuit(); });
    MainWindowSheetMakers sheets;
    sheets.editorOnboarding = EditorModeChoiceView::maker(w.commands(), w.writingPreferences(), w.announcements());
    sheets.fileRecovery = FileRecoverySheet::maker(w.fileRecovery(), w.sheets(), w.fileOperations(), w.documentSaves(),
                                                   w.services().defaults, w.services().localization, w.announcements());
    sheets.missingInputRecovery =
        MissingInputRecoverySheet::maker(w.editorInputRecovery(), w.status(), w.announcements());
    sheets.projectedInputRecovery = ProjectedInputRecoverySheet::maker(
        {w.projectedRecovery(), w.launchRestore(), w.editorContent(), w.announcements(), w.services().dialogs});
    sheets.documentHistory = DocumentHistorySheet::maker(w.history(), w.announcements());
    sheets.versionHistory =
        VersionHistorySheet::maker(w.tabs(), w.sheets(), w.history(), w.saving(), w.services().defaults,
                                   w.services().localization, w.announcements());
    sheets.tableEditor = TableEditorSheet::maker(w.formatting(), w.sheets(), w.services().defaults, w.announcements());
    sheets.aiRequest = AIRequestSheet::maker(w.assistant(), w.services().defaults, w.announcements());
    sheets.aiResult = AIResultSheet::maker(w.assistant(), w.copies(), w.services().defaults, w.announcements());
    // The version-history command opens its sheet only where a window can present it.
    w.commands().services().showsVersionHistorySheet = true;
    // The coordinator installs the menu bar on the window it makes, and keeps it installed.
    m_coordinator = std::make_unique<AppWindowCoordinator>(
        w, AppWindowCoordinator::Services{content, m_tasks, shouldClose, m_menus.get(), sheets});
}

LumarooApplication::~LumarooApplication()
{
    // The window with its editors, then the menus it reaches, go before the workspace they read from.
    m_coordinator.reset();
    m_menus.reset();
    m_workspace->workspace().exporting().setWebExportOperations(nullptr);
    m_workspace->workspace().assets().setScreenCaptureOperations(nullptr);
    m_workspace->workspace().editing().setScrollDiagnosticsLog(nullptr);
}

MarkdownWorkspace& LumarooApplication::workspace()
{
    return m_workspace->workspace();
}

UserDefaults& LumarooApplication::defaults()
{
    return m_workspace->defaults();
}

} // namespace lumaroo
