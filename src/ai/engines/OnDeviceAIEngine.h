#pragma once

#include "ai/engines/AIEngine.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lumaroo {

// The device's own language model. This platform has none, so the production model is never available; tests put
// an available one behind the same interface.
class OnDeviceLanguageModel {
public:
    virtual ~OnDeviceLanguageModel() = default;
    virtual bool isAvailable() const = 0;
    // One complete answer for the instructions and the prompt, delivered later through `done` (text or failure).
    virtual void respond(const QString& instructions, const QString& prompt,
                         std::function<void(std::optional<QString> text)> done) const = 0;
};

class UnavailableOnDeviceLanguageModel final : public OnDeviceLanguageModel {
public:
    bool isAvailable() const override { return false; }
    void respond(const QString&, const QString&, std::function<void(std::optional<QString>)> done) const override
    {
        done(std::nullopt);
    }
};

class OnDeviceAIEngine final : public AIEngine {
public:
    explicit OnDeviceAIEngine(std::shared_ptr<const OnDeviceLanguageModel> model);

    QString label() const override;
    // One element, the whole answer; without a model the stream fails at once with `notConfigured`.
    std::unique_ptr<AIStream> stream(const QString& system, const QString& user) const override;

private:
    std::shared_ptr<const OnDeviceLanguageModel> m_model;
};

} // namespace lumaroo
