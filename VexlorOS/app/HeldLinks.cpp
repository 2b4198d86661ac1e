#include "VexlorOS/app/HeldLinks.h"

#include "VexlorOS/platform/VexlorURLSchemeIntake.h"

#include <utility>

namespace vexlor {

HeldLinks::HeldLinks(VexlorURLSchemeIntake *intake, QObject *parent) : QObject(parent)
{
    connect(intake, &VexlorURLSchemeIntake::urlReceived, this, [this](const QUrl &url) { take(url); });
    connect(intake, &VexlorURLSchemeIntake::activationRequested, this, [this] { take(std::nullopt); });
}

void HeldLinks::take(const std::optional<QUrl> &link)
{
    if (m_open)
        m_open(link);
    else
        m_held.push_back(link);
}

void HeldLinks::release(Open open)
{
    if (m_open || !open)
        return;
    m_open = std::move(open);
    // Moved out before any is opened: none can be opened twice, whatever opening one sets going.
    const std::vector<std::optional<QUrl>> held = std::exchange(m_held, {});
    for (const std::optional<QUrl> &link : held)
        m_open(link);
}

} // namespace vexlor
