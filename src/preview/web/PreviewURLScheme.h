#pragma once

#include "markdown/page/MarkdownLocalImageFile.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <optional>

namespace lumaroo {

// Preview pages are served from memory through their own scheme (a loaded HTML text stops at 2 MB,
// and a page with diagrams is larger). A page's address is a reserved name in the document's folder,
// so its relative links resolve as they would against the folder. Every other address of the scheme
// is a local image of the page, served after the checked read that all rendered pages share.
class PreviewURLScheme final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    static inline const QByteArray name = MarkdownRenderer::previewPageScheme;
    static inline const QString pageFileName = QStringLiteral(".lumaroo-preview.html");

    // Tells the web engine about the scheme; must run before the application object exists.
    static void registerScheme();

    // The address of a page for a document folder (none: the root); `generation` tells loads apart.
    static QUrl pageURL(const std::optional<QUrl>& baseFolder, quint64 generation);
    // The file: address a link of the page stands for; other schemes stay as they are.
    static QUrl fileURLForPageLink(const QUrl& url);

    explicit PreviewURLScheme(QObject* parent = nullptr);
    // Holds the one page of a view until the next replaces it.
    void setPage(const QUrl& url, QByteArray html);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QString m_path;
    QByteArray m_html;
};

} // namespace lumaroo
