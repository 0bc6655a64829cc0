#include "editor/alternate/WebVisualMessageHandler.h"

#include "editor/alternate/WebVisualEditingController.h"

#include <cmath>
#include <limits>

namespace lumaroo {

WebVisualMessageHandler::WebVisualMessageHandler(WebVisualEditingController* controller, QWebEnginePage* page,
                                                 QObject* parent)
    : QObject(parent), m_controller(controller), m_page(page)
{
}

void WebVisualMessageHandler::post(double number, const QVariant& body)
{
    if (!m_controller) {
        // The page's promise still resolves: without a controller nothing can accept the message.
        emit replied(number, {{QStringLiteral("accepted"), false},
                              {QStringLiteral("error"),
                               WebVisualProbeError(WebVisualProbeError::Case::staleMessage).errorDescription()}});
        return;
    }
    const QPointer<WebVisualMessageHandler> self(this);
    m_controller->handleWebVisualMessage(body, this, [self, number](const QVariantMap& reply) {
        if (self)
            emit self->replied(number, reply);
    });
}

void WebVisualMessageHandler::settle(double call, bool succeeded, const QVariant& value, const QString& error)
{
    // Call numbers are the controller's own whole numbers; anything else cannot name a call.
    if (!m_controller || !std::isfinite(call) || call != std::floor(call) || call < 1 ||
        call > double(std::numeric_limits<qint64>::max() / 2))
        return;
    m_controller->settleBridgeCall(qint64(call), succeeded, value, error);
}

} // namespace lumaroo
