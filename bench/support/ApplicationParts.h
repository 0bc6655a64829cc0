#pragma once

#include "app/launch/LumarooApplication.h"
#include "support/WorkspaceParts.h"

namespace lumaroo::bench {

// The components of the application's workspace, handed out one by one as the window tests' fixture hands them
// out, so that a benchmark of the real window includes only the concerns it drives.
class ApplicationParts final : public test::WorkspaceParts {
public:
    explicit ApplicationParts(LumarooApplication& app) : m_app(app) {}

protected:
    MarkdownWorkspace& partsOwner() override { return m_app.workspace(); }

private:
    LumarooApplication& m_app;
};

} // namespace lumaroo::bench
