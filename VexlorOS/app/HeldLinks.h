#pragma once

#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace vexlor {

class VexlorURLSchemeIntake;

// What the link door takes in, kept until the app can act on it. The door opens as soon as this
// process is the running instance, so that a second start is answered at once; but a link can only
// be opened once the environment and its window exist, and the start builds those after a wait for
// the keyring (long when a locked keyring asks the user). Whatever comes meanwhile waits here, in
// the order it came, and is handed on once; from then on everything goes straight through.
// GUI thread only.
class HeldLinks : public QObject {
public:
    // One message of the door: a link to open, or none for a plain "show yourself".
    using Open = std::function<void(const std::optional<QUrl> &link)>;

    explicit HeldLinks(VexlorURLSchemeIntake *intake, QObject *parent = nullptr);

    // Hands what was held to `open`, oldest first, and everything that comes later as it comes.
    // Only the first call counts: a second would open the held links again.
    void release(Open open);

    bool isReleased() const { return static_cast<bool>(m_open); }
    size_t heldCount() const { return m_held.size(); }

private:
    void take(const std::optional<QUrl> &link);

    std::vector<std::optional<QUrl>> m_held;
    Open m_open;
};

} // namespace vexlor
