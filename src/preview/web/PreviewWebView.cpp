/*
 * Hosts the preview page in a web engine view and wires it to the coordinator that decides when to
 * reload or scroll. updatePreview sets the background and passes the values on; the coordinator
 * calls back through CoordinatorPage, which puts the HTML into the scheme handler and then points
 * the page at its address. Clicks travel the other way, from the page over the web channel to the
 * bridge, the coordinator and onSourceLineClick. Keys, menu items and the engine's copy action
 * meet in copySelection and onPrintRequest.
 */
#include "preview/web/PreviewWebView.h"

#include "platform/localization/Localization.h"
#include "preview/web/PreviewDecorationWorker.h"
#include "preview/web/PreviewPageScripts.h"
#include "preview/web/PreviewURLScheme.h"
#include "preview/web/PreviewWebPage.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace lumaroo {

namespace {

// Joins Qt's channel library with the code that opens the channel; the library comes first because
// it defines QWebChannel. The name "sourceLine" must match the one registered in the constructor.
// The handler appears only once the channel has answered, and if the resource cannot be opened the
// script is empty and no handler is set.
QString webChannelScript()
{
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!library.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(library.readAll()) +
           QStringLiteral("\nnew QWebChannel(qt.webChannelTransport, function (channel) {\n"
                          "  window.__lumarooSourceLineHandler = channel.objects.sourceLine;\n"
                          "});\n");
}

QWebEngineScript applicationScript(const QString& name, const QString& source,
                                   QWebEngineScript::InjectionPoint injectionPoint)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(injectionPoint);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    // Embedded frames do not get the script; it runs in the page itself.
    script.setRunsOnSubFrames(false);
    return script;
}

bool isBlankText(const QString& text)
{
    return text.trimmed().isEmpty();
}

} // namespace

class PreviewWebView::CoordinatorPage final : public WebPreviewCoordinator::Page {
public:
    explicit CoordinatorPage(PreviewWebView& view) : m_view(view) {}

    void load(const QString& html, const std::optional<QUrl>& baseURL) override
    {
        DecoratedPreviewPage page;
        page.utf8 = html.toUtf8();
        loadEncoded(page, baseURL);
    }

    void loadEncoded(const DecoratedPreviewPage& page, const std::optional<QUrl>& baseURL) override
    {
        // A new number per load keeps addresses apart even within one folder: for /notes the first
        // is /notes/.lumaroo-preview.html?generation=1, and the next ends in generation=2.
        const QUrl url = PreviewURLScheme::pageURL(baseURL, ++m_view.m_pageGeneration);
        // The bytes must be in place before setUrl, since the scheme handler answers from what it
        // holds, matching the path alone.
        m_view.m_scheme->setPage(url, page.utf8);
        ++m_view.m_loadCount;
        m_view.m_page->setUrl(url);
    }

    void evaluate(const QString& script) override
    {
        m_view.m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld);
    }

    // Local sources carry the content revision, so this only matters for what the engine keeps itself.
    void clearCachedResources() override { m_view.m_profile->clearHttpCache(); }

private:
    PreviewWebView& m_view;
};

PreviewWebView::PreviewWebView(const Clock& clock, DelayedTaskRunner& mainQueue, QWidget* parent)
    : QWebEngineView(parent), m_profile(new QWebEngineProfile(this)), m_scheme(new PreviewURLScheme(this)),
      m_page(nullptr), m_channel(nullptr)
{
    m_profile->installUrlSchemeHandler(PreviewURLScheme::name, m_scheme);
    m_profile->setUrlRequestInterceptor(new PreviewFileRequestFilter(m_profile));
    m_page = new PreviewWebPage(m_profile, this);
    setPage(m_page);

    auto* bridge = new PreviewSourceLineBridge(this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(QStringLiteral("sourceLine"), bridge);
    // The channel's transport must live in the same world as the script that opens it. The page's
    // own scripts run in the main world and do not see it.
    m_page->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);
    m_page->scripts().insert(
        applicationScript(QStringLiteral("lumarooWebChannel"), webChannelScript(), QWebEngineScript::DocumentCreation));
    QWebEngineScript colorScheme = applicationScript(QStringLiteral("lumarooColorScheme"), previewColorSchemeScript(),
                                                     QWebEngineScript::DocumentCreation);
    // Replaces the application world set by applicationScript, and has to come before insert,
    // which takes a copy.
    colorScheme.setWorldId(QWebEngineScript::MainWorld);
    m_page->scripts().insert(colorScheme);
    // The two labels become part of the script here, so they keep the wording they had when the
    // view was built.
    m_page->scripts().insert(
        applicationScript(QStringLiteral("lumarooPreviewPage"),
                          previewPageScript(localizedString(QStringLiteral("preview.image.showOriginal")),
                                            localizedString(QStringLiteral("preview.image.fit"))),
                          QWebEngineScript::DocumentReady));

    // The coordinator keeps references to this page and to the worker, so both are made before it.
    m_coordinatorPage = std::make_unique<CoordinatorPage>(*this);
    m_decorations = new PreviewDecorationWorker(this);
    m_coordinator = std::make_unique<WebPreviewCoordinator>(*m_coordinatorPage, clock, mainQueue, *m_decorations);
    // The callback is looked up at the time of the click, so it can be set or replaced after
    // construction.
    m_coordinator->setOnSourceLineClick([this](const PreviewSourceLineMessage& message) {
        if (onSourceLineClick) {
            onSourceLineClick(message);
        }
    });

    connect(bridge, &PreviewSourceLineBridge::messageReceived, this,
            [this](const QVariant& body) { m_coordinator->handleSourceLineMessage(body); });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        // The coordinator goes first, so after a good load its scroll script is already on the way
        // when listeners hear of the finish.
        m_coordinator->pageDidFinishLoad(ok);
        emit previewLoadFinished(ok);
    });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this] { m_coordinator->renderProcessTerminated(); });
    connect(m_page, &PreviewWebPage::linkActivated, this, [this](const QUrl& url) {
        if (onOpenLink) {
            onOpenLink(url);
        }
    });
    connect(m_page, &PreviewWebPage::copyRequested, this, &PreviewWebView::copySelection);
}

PreviewWebView::~PreviewWebView()
{
    // Ends the coordinator while the page still exists: its queued clicks and late decorations are
    // dropped from here on, so none of them can reach a deleted page.
    m_coordinator.reset();
    // The page must go before the profile it was made with.
    delete m_page;
    m_page = nullptr;
}

void PreviewWebView::setDiagnosticsLog(std::function<void(const QString&)> log)
{
    m_coordinator->setDiagnosticsLog(std::move(log));
}

void PreviewWebView::updatePreview(const WebPreview& preview)
{
    // Comes before the coordinator, so that a reload starts with the new background already set.
    applyAppearance(preview);
    m_coordinator->update(preview);
}

void PreviewWebView::applyAppearance(const WebPreview& preview)
{
    // The translucent theme shows the window behind the page.
    const bool translucent = preview.interfaceTheme == InterfaceTheme::crystal;
    const QColor background = translucent ? QColor(Qt::transparent) : preview.colors.editorBackground;
    m_page->setBackgroundColor(background);
    // Until the engine has drawn its first frame the view shows what lies under it; it paints the page's
    // colour itself, so a dark theme never shows a light surface while a page loads.
    QPalette colors = palette();
    colors.setColor(QPalette::Window, background);
    setPalette(colors);
    setAutoFillBackground(!translucent);
}

void PreviewWebView::copySelection()
{
    // The script runs asynchronously, so the clipboard changes some time after this method has
    // returned.
    m_page->runJavaScript(previewSelectionCopyScript(), QWebEngineScript::ApplicationWorld, [](const QVariant& result) {
        const QVariantMap selection = result.toMap();
        const QString text = selection.value(QStringLiteral("text")).toString();
        // If the result is no map, or its text is only white space, the clipboard keeps what it
        // had.
        if (result.metaType().id() != QMetaType::QVariantMap || isBlankText(text)) {
            return;
        }
        auto* data = new QMimeData;
        const QString html = selection.value(QStringLiteral("html")).toString();
        if (!isBlankText(html)) {
            data->setHtml(html);
        }
        // The text goes in as selected, untrimmed; the clipboard then takes ownership of the data.
        data->setText(text);
        QApplication::clipboard()->setMimeData(data);
    });
}

// One stroke of Ctrl+C arrives as two events: the ShortcutOverride is accepted without acting,
// then the KeyPress copies, so the selection is copied once. The print keys are consumed even when
// no onPrintRequest is set. A result of true means the event must go no further.
bool PreviewWebView::handleOwnKey(QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const bool copies = key->matches(QKeySequence::Copy);
    const bool prints = key->matches(QKeySequence::Print);
    if (!copies && !prints) {
        return false;
    }
    // Taking the override keeps the window's Copy and Print items from claiming the same keys, which
    // would leave both unanswered; the key press then comes here instead of reaching the engine.
    key->accept();
    if (event->type() == QEvent::KeyPress) {
        if (copies) {
            copySelection();
        } else if (onPrintRequest) {
            onPrintRequest();
        }
    }
    return true;
}

bool PreviewWebView::event(QEvent* event)
{
    // The engine puts its own widget inside the view and gives it the focus.
    if (event->type() == QEvent::ChildAdded) {
        // Keys typed into the engine's widget are delivered to that widget and not to the view's
        // own event method, so child widgets are watched from the moment they are added.
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) {
            child->installEventFilter(this);
        }
    }
    if (handleOwnKey(event)) {
        return true;
    }
    return QWebEngineView::event(event);
}

bool PreviewWebView::eventFilter(QObject* watched, QEvent* event)
{
    // Covers direct children only; keys sent to the view itself are handled in event.
    if (watched != this && watched->parent() == this && handleOwnKey(event)) {
        return true;
    }
    return QWebEngineView::eventFilter(watched, event);
}

void PreviewWebView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createPreviewContextMenu();
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QMenu* PreviewWebView::createPreviewContextMenu()
{
    // Only what works on a page the application feeds: the engine's own items would go back or reload a page
    // that has no history, or view the source of a file that does not exist.
    auto* menu = new QMenu(this);
    QAction* copy = menu->addAction(localizedString(QStringLiteral("menuItem.copy")));
    copy->setObjectName(QStringLiteral("copy:"));
    // Read once while the menu is built; a selection made later does not enable the item.
    copy->setEnabled(hasSelection());
    connect(copy, &QAction::triggered, this, [this] { copySelection(); });
    QAction* selectAll = menu->addAction(localizedString(QStringLiteral("menuItem.selectAll")));
    selectAll->setObjectName(QStringLiteral("selectAll:"));
    connect(selectAll, &QAction::triggered, this, [this] { triggerPageAction(QWebEnginePage::SelectAll); });
    menu->addSeparator();
    QAction* print = menu->addAction(localizedString(QStringLiteral("command.print.ellipsis")));
    print->setObjectName(QStringLiteral("printPreviewFromContextMenu:"));
    connect(print, &QAction::triggered, this, [this] {
        if (onPrintRequest) {
            onPrintRequest();
        }
    });
    return menu;
}

} // namespace lumaroo
