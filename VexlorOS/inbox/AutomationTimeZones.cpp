/*
 * Supplies the zone identifiers that a picker offers and turns identifiers into the text shown for
 * them. The lists hold plain identifiers; labels are made apart, with pickerLabel building on
 * shortLabel, which falls back to displayName. The system is asked for the current zone on each
 * call, so a change of zone shows at the next call, while the common list and the label table are
 * built once and kept.
 */
#include "VexlorOS/inbox/AutomationTimeZones.h"

#include <QTimeZone>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vexlor::AutomationTimeZones {

const QStringList &common()
{
    // Built on the first call and kept until the program ends, so a caller may hold on to the
    // returned reference.
    static const QStringList zones{
        u"America/New_York"_s,    u"America/Chicago"_s,   u"America/Denver"_s,
        u"America/Los_Angeles"_s, u"America/Sao_Paulo"_s, u"UTC"_s,
        u"Europe/London"_s,       u"Europe/Paris"_s,      u"Europe/Berlin"_s,
        u"Asia/Dubai"_s,          u"Asia/Kolkata"_s,      u"Asia/Singapore"_s,
        u"Asia/Tokyo"_s,          u"Australia/Sydney"_s,  u"Pacific/Auckland"_s,
    };
    return zones;
}

QString currentIdentifier()
{
    return QString::fromUtf8(QTimeZone::systemTimeZoneId());
}

QStringList commonIdentifiers()
{
    QStringList identifiers{currentIdentifier()};
    // With Europe/Paris as the current zone the result has 15 entries, Paris first; with a zone
    // outside the common list it has 16.
    for (const QString &zone : common())
        if (!identifiers.contains(zone))
            identifiers.append(zone);
    return identifiers;
}

QStringList allIdentifiers()
{
    QStringList identifiers;
    const QList<QByteArray> known = QTimeZone::availableTimeZoneIds();
    identifiers.reserve(known.size());
    for (const QByteArray &id : known)
        identifiers.append(QString::fromUtf8(id));
    // QString's ordering compares UTF-16 code units, which for zone identifiers is character code order.
    std::sort(identifiers.begin(), identifiers.end());
    return identifiers;
}

QString shortLabel(const QString &identifier)
{
    static const QHash<QString, QString> labels{
        {u"America/New_York"_s, u"Eastern"_s},
        {u"America/Chicago"_s, u"Central"_s},
        {u"America/Denver"_s, u"Mountain"_s},
        {u"America/Los_Angeles"_s, u"Pacific"_s},
        {u"UTC"_s, u"UTC"_s},
        {u"Etc/UTC"_s, u"UTC"_s},
        {u"Europe/London"_s, u"London"_s},
        {u"Europe/Paris"_s, u"Paris"_s},
        {u"Asia/Tokyo"_s, u"Tokyo"_s},
    };
    const auto found = labels.constFind(identifier);
    // America/Sao_Paulo has no entry in the table, for example, so it is shown as "America/Sao
    // Paulo".
    return found != labels.constEnd() ? *found : displayName(identifier);
}

QString pickerLabel(const QString &identifier)
{
    if (identifier == currentIdentifier())
        return shortLabel(identifier) + u" (Local)"_s;
    return shortLabel(identifier);
}

QString displayName(const QString &identifier)
{
    QString name = identifier;
    name.replace(u'_', u' ');
    return name;
}

} // namespace vexlor::AutomationTimeZones
