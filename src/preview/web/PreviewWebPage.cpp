/*
 * Steers what may load or navigate in the preview: file requests are checked before they reach the
 * engine, and clicked links leave the page as linkActivated signals. A plain click and a new
 * window both end in that signal, after fileURLForPageLink has turned preview addresses back into
 * file: ones. The signal is emitted from a zero timer, so its receivers run once the engine's
 * callback has returned.
 */
#include "preview/web/PreviewWebPage.h"

#include "preview/web/PreviewURLScheme.h"

#include <QFile>
#include <QTimer>
#include <QWebEngineUrlRequestInfo>

#include <sys/stat.h>

namespace lumaroo {

namespace {

QUrl withoutFragment(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveFragment);
}

// Catches the first address of a new window (a middle click, target="_blank") and goes away.
class NewWindowCatcher final : public QWebEnginePage {
public:
    NewWindowCatcher(QWebEngineProfile* profile, PreviewWebPage* owner) : QWebEnginePage(profile, owner), m_owner(owner)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        // The engine may ask again before deleteLater takes effect, and only the first address
        // counts. The timer's lambda holds the owner and not this page, which may be gone by then.
        if (!m_done) {
            m_done = true;
            const QUrl target = PreviewURLScheme::fileURLForPageLink(url);
            QTimer::singleShot(0, m_owner, [owner = m_owner, target] { emit owner->linkActivated(target); });
            deleteLater();
        }
        return false;
    }

private:
    PreviewWebPage* m_owner;
    bool m_done = false;
};

} // namespace

bool PreviewFileRequestFilter::isRegularFile(const QString& path)
{
    // stat follows symbolic links and opens nothing, so a link to a regular file passes, while a
    // pipe, a folder or a missing file gives false.
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

void PreviewFileRequestFilter::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const QUrl url = info.requestUrl();
    if (url.isLocalFile() && !isRegularFile(url.toLocalFile())) {
        info.block(true);
    }
}

PreviewWebPage::PreviewWebPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

void PreviewWebPage::triggerAction(WebAction action, bool checked)
{
    if (action == Copy) {
        emit copyRequested();
        return;
    }
    QWebEnginePage::triggerAction(action, checked);
}

bool PreviewWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (type != NavigationTypeLinkClicked || url.isEmpty()) {
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }
    // Only a jump within the loaded page may navigate; "notes#x" or "sub/#x" would otherwise replace the
    // preview by a local file or a folder listing.
    if (withoutFragment(url) == withoutFragment(this->url())) {
        // The query has to match as well: going from "?generation=3#a" to "?generation=3#b" stays
        // in the page.
        return true;
    }
    const QUrl target = PreviewURLScheme::fileURLForPageLink(url);
    QTimer::singleShot(0, this, [this, target] { emit linkActivated(target); });
    return false;
}

QWebEnginePage* PreviewWebPage::createWindow(WebWindowType)
{
    return new NewWindowCatcher(profile(), this);
}

} // namespace lumaroo
