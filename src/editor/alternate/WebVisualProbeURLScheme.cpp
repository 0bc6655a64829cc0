#include "editor/alternate/WebVisualProbeURLScheme.h"

#include <QBuffer>
#include <QFile>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace lumaroo {

void WebVisualProbeURLScheme::registerScheme()
{
    if (QWebEngineUrlScheme::schemeByName(name).name() == name)
        return;
    QWebEngineUrlScheme scheme(name);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Secure: the page runs in a secure context without a server. Not local: the engine lets a local scheme's pages
    // read file: addresses, which the request filter alone would then stand against.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl WebVisualProbeURLScheme::folderURL()
{
    return QUrl(QString::fromLatin1(name) + QStringLiteral(":/"));
}

QUrl WebVisualProbeURLScheme::pageURL()
{
    return QUrl(QString::fromLatin1(name) + QStringLiteral(":/") + QString::fromLatin1(pageName));
}

WebVisualProbeURLScheme::WebVisualProbeURLScheme(QString resourceFolder, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), m_resourceFolder(std::move(resourceFolder))
{
}

void WebVisualProbeURLScheme::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QUrl requested =
        job->requestUrl().adjusted(QUrl::NormalizePathSegments | QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (requested != pageURL()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    QFile page(m_resourceFolder + u'/' + QString::fromLatin1(pageName));
    if (!page.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(page.readAll());
    buffer->open(QIODevice::ReadOnly);
    job->reply("text/html;charset=utf-8", buffer);
}

} // namespace lumaroo
