#include "preview/web/PreviewURLScheme.h"

#include <QBuffer>
#include <QDir>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace lumaroo {

void PreviewURLScheme::registerScheme()
{
    if (QWebEngineUrlScheme::schemeByName(name).name() == name) {
        return;
    }
    QWebEngineUrlScheme scheme(name);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                    QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl PreviewURLScheme::pageURL(const std::optional<QUrl>& baseFolder, quint64 generation)
{
    QString folder =
        baseFolder && baseFolder->isLocalFile() ? QDir::cleanPath(baseFolder->toLocalFile()) : QStringLiteral("/");
    if (!folder.endsWith(u'/')) {
        folder += u'/';
    }
    QUrl url;
    url.setScheme(QString::fromLatin1(name));
    url.setPath(folder + pageFileName);
    url.setQuery(QStringLiteral("generation=") + QString::number(generation));
    return url;
}

QUrl PreviewURLScheme::fileURLForPageLink(const QUrl& url)
{
    if (url.scheme() != QLatin1String(name)) {
        return url;
    }
    QUrl file = QUrl::fromLocalFile(url.path());
    if (url.hasFragment()) {
        file.setFragment(url.fragment(QUrl::FullyDecoded));
    }
    return file;
}

PreviewURLScheme::PreviewURLScheme(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

void PreviewURLScheme::setPage(const QUrl& url, QByteArray html)
{
    m_path = url.path();
    m_html = std::move(html);
}

void PreviewURLScheme::requestStarted(QWebEngineUrlRequestJob* job)
{
    if (job->requestUrl().path() != m_path || m_path.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(m_html);
    buffer->open(QIODevice::ReadOnly);
    job->reply("text/html;charset=utf-8", buffer);
}

} // namespace lumaroo
