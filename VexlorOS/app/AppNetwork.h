#pragma once

class QNetworkAccessManager;

namespace vexlor {

// The process's one HTTP session, shared by every transport of the app (made on first use, on the
// GUI thread, and kept until the application object goes).
QNetworkAccessManager *appNetworkSession();

} // namespace vexlor
