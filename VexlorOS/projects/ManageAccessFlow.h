#pragma once

#include <QUrl>

#include <functional>
#include <optional>

namespace vexlor {

// The round trip to the GitHub page where the user chooses which repositories the app may reach:
// the page opens in the browser, and the next time the app comes back to the front the screen's
// data is fetched again, once. The add-a-project and the settings stores each run one.
class ManageAccessFlow {
public:
    // Hands `url` to `open` when it is a web page and remembers that a refresh is due; false, with
    // nothing changed and nothing opened, for anything else (no page, not http or https).
    bool open(const std::optional<QUrl> &url, const std::function<void(const QUrl &)> &open);
    // True once after an open: the caller then fetches again.
    bool takePendingRefresh();

private:
    bool m_pendingRefresh = false;
};

} // namespace vexlor
