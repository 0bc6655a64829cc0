/*
 * Builds the web editing widget in its constructor and wires the parts together in order of need:
 * profile, controller, view and page, scripts and channel, undo manager, and last the load that
 * sets it going. Messages from the page pass over the channel to the handler and on to the
 * controller, while load results and the loss of the render process reach the controller through
 * two connections made here. The view owns the page and the undo manager, the page owns the
 * channel and the channel the handler, so deleting the view takes all of them down.
 */
#include "editor/alternate/WebVisualProbe.h"

#include "editor/alternate/WebVisualEditingController.h"
#include "editor/alternate/WebVisualMessageHandler.h"
#include "editor/alternate/WebVisualProbePage.h"
#include "editor/alternate/WebVisualProbeRequestInterceptor.h"
#include "editor/alternate/WebVisualProbeUndoManager.h"
#include "editor/alternate/WebVisualProbeWebView.h"

#include <QFile>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace lumaroo {

namespace {

// A file that cannot be opened gives a script with empty source; nothing is reported.
QWebEngineScript scriptFrom(const QString& path, const QString& name, QWebEngineScript::InjectionPoint point)
{
    QFile file(path);
    QString source;
    if (file.open(QIODevice::ReadOnly))
        source = QString::fromUtf8(file.readAll());
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(point);
    // The same world the constructor gives the channel: the channel's transport object exists only
    // there, so a script in another world could not reach it.
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    // Frames could only come from the page's own markup; none of them gets the bridge.
    script.setRunsOnSubFrames(false);
    return script;
}

} // namespace

WebVisualProbe::WebVisualProbe(MarkdownEditingSession session, const QString& resourceFolder,
                               bool collectsOperationTimings, QWidget* parent)
    : QWidget(parent)
{
    // A profile without a storage name is off the record: no cookies, cache or storage outlive the probe.
    m_profile = new QWebEngineProfile(this);
    // The profile does not take ownership of its interceptor, so parenting it to the profile keeps
    // it alive for as long as requests may arrive.
    m_interceptor = new WebVisualProbeRequestInterceptor(m_profile);
    m_profile->setUrlRequestInterceptor(m_interceptor);
    m_scheme = new WebVisualProbeURLScheme(resourceFolder, m_profile);
    m_profile->installUrlSchemeHandler(WebVisualProbeURLScheme::name, m_scheme);

    m_controller = new WebVisualEditingController(std::move(session), WebVisualProbeURLScheme::folderURL(),
                                                  QWebEngineScript::ApplicationWorld, collectsOperationTimings, this);

    m_view = new WebVisualProbeWebView(this);
    m_page = new WebVisualProbePage(m_profile, m_controller, m_view);
    // Scripts and channel must be in place before the load below, as a script inserted later does
    // not run in a document already created.
    addScripts(resourceFolder);
    m_channel = new QWebChannel(m_page);
    m_handler = new WebVisualMessageHandler(m_controller, m_page, m_channel);
    m_channel->registerObject(QStringLiteral("lumarooHost"), m_handler);
    m_page->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);
    m_view->setPage(m_page);

    m_undoManager = new WebVisualProbeUndoManager(m_view);
    // The page finds the manager through the view, and the manager finds the controller through
    // its owner; without either link, undo and redo do nothing.
    m_undoManager->setOwner(m_controller);
    m_view->setJournalUndoManager(m_undoManager);
    m_controller->setUndoProxy(m_undoManager);
    m_controller->setWebView(m_view);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    resize(700, 500);

    const QPointer<WebVisualEditingController> controller(m_controller);
    connect(m_page, &QWebEnginePage::loadingChanged, this, [controller](const QWebEngineLoadingInfo& info) {
        if (!controller)
            return;
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            controller->handleNavigationFinished();
            break;
        // Asking the policy again tells the two apart, which relies on it answering as it did when
        // the navigation was requested.
        case QWebEngineLoadingInfo::LoadFailedStatus:
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            // The engine reports a navigation the controller refused as stopped; it never replaced the page, which
            // stays loaded and in step, so only a failure of the page's own load counts.
            if (controller->decideNavigationPolicy(info.url(), true))
                controller->handleNavigationFailure(info.errorString());
            break;
        case QWebEngineLoadingInfo::LoadStartedStatus:
            break;
        }
    });
    // The signal's status and exit code are dropped, so a normal exit and a crash are handled
    // alike.
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, [controller] {
        if (controller)
            controller->handleWebContentTermination();
    });
    m_view->load(WebVisualProbeURLScheme::pageURL());
}

// Left to QWidget, the children would go in the order they were made, the profile first. If the
// view is already gone, the pointer is null and the delete does nothing.
WebVisualProbe::~WebVisualProbe()
{
    // The page must go before its profile; the controller then sees its view gone and fails what still waits.
    delete m_view.data();
}

WebVisualProbeWebView* WebVisualProbe::webView() const
{
    return m_view.data();
}

WebVisualProbePage* WebVisualProbe::page() const
{
    return m_page.data();
}

WebVisualMessageHandler* WebVisualProbe::messageHandler() const
{
    return m_handler.data();
}

WebVisualProbeUndoManager* WebVisualProbe::undoManager() const
{
    return m_undoManager.data();
}

// The channel library runs at document creation, so its classes exist when the probe script runs
// at document ready. The probe script is read straight from the folder, because the scheme handler
// serves the page alone.
void WebVisualProbe::addScripts(const QString& resourceFolder)
{
    QWebEngineScriptCollection& scripts = m_page->scripts();
    scripts.insert(scriptFrom(QStringLiteral(":/qtwebchannel/qwebchannel.js"), QStringLiteral("qwebchannel"),
                              QWebEngineScript::DocumentCreation));
    scripts.insert(scriptFrom(resourceFolder + QStringLiteral("/visual-probe.js"), QStringLiteral("visual-probe"),
                              QWebEngineScript::DocumentReady));
}

} // namespace lumaroo
