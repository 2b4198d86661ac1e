#pragma once

#include <QString>
#include <QStringList>

namespace vexlor {

// Time zones as the automation editor offers and labels them, from the system's zone database.
// Everything that involves the current zone reads it from the system at the moment of the call.
namespace AutomationTimeZones {

// The zones offered first, in this order.
const QStringList &common();

// The identifier of the system's current zone.
QString currentIdentifier();
// The current zone, then the common zones, each identifier once (the current one keeps the front).
QStringList commonIdentifiers();
// Every identifier the zone database lists, sorted by character code. The database's list leaves
// out some zones it can still make (such as "Etc/UTC").
QStringList allIdentifiers();

// "Eastern", "Tokyo", … for the zones with a short name; otherwise the identifier with every "_"
// shown as a space.
QString shortLabel(const QString &identifier);
// The short label, marked " (Local)" for exactly the current zone's identifier (not an alias of it).
QString pickerLabel(const QString &identifier);
// The identifier with every "_" shown as a space.
QString displayName(const QString &identifier);

} // namespace AutomationTimeZones

} // namespace vexlor
