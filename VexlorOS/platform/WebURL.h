#pragma once

#include <QUrl>

#include <optional>

namespace vexlor {

// Whether the app ever hands `url` to another program: only web pages (http, https) with a host.
bool isOpenableWebURL(const QUrl &url);

// A mail link as the desktop's mail client gets it: its address, and of its fields only those a
// message is written with (to, cc, bcc, subject, body), in their order; every other field
// (attach, attachment, …) and the fragment are dropped. Nothing when `url` is no mailto link or
// names no address.
std::optional<QUrl> writableMailLink(const QUrl &url);

} // namespace vexlor
