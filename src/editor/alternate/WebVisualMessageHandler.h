#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWebEnginePage>

namespace lumaroo {

class WebVisualEditingController;

// The object the page reaches as "lumarooHost" through its channel. The page posts its messages here, each under a
// number of its own choosing, and gets the reply as `replied` with that number; it also settles here the calls the
// controller makes into it. The handler knows the page it was made for, so that the controller can tell a message of
// its own page from one of another.
class WebVisualMessageHandler final : public QObject {
    Q_OBJECT

public:
    WebVisualMessageHandler(WebVisualEditingController* controller, QWebEnginePage* page, QObject* parent = nullptr);

    QWebEnginePage* page() const { return m_page.data(); }

    // A message from the page; its reply comes back once, as `replied` with the same number.
    Q_INVOKABLE void post(double number, const QVariant& body);
    // The answer to the call numbered `call` into the page: its settled value, or the text of its error.
    Q_INVOKABLE void settle(double call, bool succeeded, const QVariant& value, const QString& error);

signals:
    void replied(double number, const QVariantMap& reply);

private:
    QPointer<WebVisualEditingController> m_controller;
    QPointer<QWebEnginePage> m_page;
};

} // namespace lumaroo
