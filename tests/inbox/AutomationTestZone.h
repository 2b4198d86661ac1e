#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace vexlor::test {

// Makes `zone` the process's current zone for the life of the object (TZ, then tzset, as a user's
// session would have it), and puts back what was there before.
class ScopedSystemZone {
public:
    explicit ScopedSystemZone(const char *zone) : m_hadZone(qEnvironmentVariableIsSet("TZ")), m_previous(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedSystemZone()
    {
        if (m_hadZone)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }
    ScopedSystemZone(const ScopedSystemZone &) = delete;
    ScopedSystemZone &operator=(const ScopedSystemZone &) = delete;

private:
    bool m_hadZone;
    QByteArray m_previous;
};

} // namespace vexlor::test
