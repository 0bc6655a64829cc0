/*
 * Turns a single callback answer from the on-device model into an AIStream: one received element
 * and the finish, or one failure. The engine only hands its shared model to a new stream, whose
 * constructor schedules the work with zero-delay timers, so results arrive after the caller has
 * been given the stream.
 */
#include "ai/engines/OnDeviceAIEngine.h"

#include "ai/text/AILocalizedText.h"

#include <QPointer>
#include <QTimer>

namespace lumaroo {

namespace {

class OnDeviceAIStream final : public AIStream {
public:
    OnDeviceAIStream(std::shared_ptr<const OnDeviceLanguageModel> model, const QString& system, const QString& user)
    {
        if (!model || !model->isAvailable()) {
            // Failing from the event loop leaves the caller time to connect first; with `this` as
            // context, nothing fires once the stream is destroyed.
            QTimer::singleShot(0, this, [this] {
                emitFailed({AIStreamFailure::Kind::engine, {AIEngineError::Kind::notConfigured}, {}, {}});
            });
            return;
        }
        // The model may answer after the stream is gone, so its callback checks a QPointer, which
        // turns null on destruction.
        QPointer<OnDeviceAIStream> guarded(this);
        QTimer::singleShot(0, this, [guarded, model, system, user] {
            model->respond(system, user, [guarded](std::optional<QString> text) {
                if (!guarded)
                    return;
                if (!text) {
                    guarded->emitFailed({AIStreamFailure::Kind::transport, {}, {}, {}});
                    return;
                }
                guarded->emitReceived(*text);
                guarded->emitFinished(false);
            });
        });
    }

    void cancel() override { markEnded(); }
};

} // namespace

OnDeviceAIEngine::OnDeviceAIEngine(std::shared_ptr<const OnDeviceLanguageModel> model) : m_model(std::move(model)) {}

QString OnDeviceAIEngine::label() const
{
    return aiLocalized(QStringLiteral("ai.engine.onDevice"));
}

std::unique_ptr<AIStream> OnDeviceAIEngine::stream(const QString& system, const QString& user) const
{
    return std::make_unique<OnDeviceAIStream>(m_model, system, user);
}

} // namespace lumaroo
