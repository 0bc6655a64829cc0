#include "preview/web/PreviewURLScheme.h"

#include "markdown/page/MarkdownLocalImageFile.h"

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
    // Neither secure nor local (the engine counts local schemes as trustworthy too): a page in a secure
    // context has its http: images blocked as mixed content, where an ordinary page shows them. The
    // page's scripts need no secure context (copying goes through the application). Its media may still
    // be file: addresses, which the request filter narrows to regular files.
    scheme.setFlags(QWebEngineUrlScheme::LocalAccessAllowed);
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
    if (!m_path.isEmpty() && job->requestUrl().path() == m_path) {
        auto* buffer = new QBuffer(job);
        buffer->setData(m_html);
        buffer->open(QIODevice::ReadOnly);
        job->reply("text/html;charset=utf-8", buffer);
        return;
    }
    // Any other address is a local image of the page, served only after the checked read.
    MarkdownRenderer::replyWithPageImage(job, job->requestUrl().path(QUrl::FullyDecoded));
}

} // namespace lumaroo
