#pragma once

#include <QString>
#include <QWebEngineUrlSchemeHandler>

namespace lumaroo {

// The web prototype's own scheme: its page is "lumaroo-visual:/index.html", read from a resource folder, and nothing
// else is served. The engine learns of the scheme only before the application object exists.
class WebVisualProbeURLScheme final : public QWebEngineUrlSchemeHandler {
public:
    static constexpr char name[] = "lumaroo-visual";
    static constexpr char pageName[] = "index.html";
    static constexpr char defaultResourceFolder[] = ":/VisualProbe";

    // Registers the scheme; call before the application object exists. Registering twice does nothing.
    static void registerScheme();
    // The folder the page lies in ("lumaroo-visual:/"), and the page's own address.
    static QUrl folderURL();
    static QUrl pageURL();

    explicit WebVisualProbeURLScheme(QString resourceFolder = QString::fromLatin1(defaultResourceFolder),
                                     QObject* parent = nullptr);

    const QString& resourceFolder() const { return m_resourceFolder; }
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QString m_resourceFolder;
};

} // namespace lumaroo
