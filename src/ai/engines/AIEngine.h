#pragma once

#include "ai/engines/AIStream.h"

#include <QString>

#include <memory>

namespace lumaroo {

class AIEngine {
public:
    virtual ~AIEngine() = default;
    virtual QString label() const = 0;
    // Starts one request; the caller owns the stream, and dropping it cancels the request.
    virtual std::unique_ptr<AIStream> stream(const QString& system, const QString& user) const = 0;
};

} // namespace lumaroo
