#include "app/settings/AISettingsSection.h"

#include "ai/controller/AIController.h"

namespace lumaroo {

AISettingsSection::AISettingsSection(AIController& ai, QWidget* parent) : QWidget(parent), m_ai(ai)
{
    setObjectName(QStringLiteral("aiSettingsSection"));
}

AISettingsSection::~AISettingsSection() = default;

} // namespace lumaroo
