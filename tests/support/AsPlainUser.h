#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vexlor::test {

// While it lives, the calling thread is held to files' permissions as a user without privileges
// is. A test run as root, whom no permission stops, then meets an unreadable file or a read-only
// folder as a user does; for a user without those privileges nothing changes. Only this thread:
// the kernel keeps capabilities per thread.
class AsPlainUser {
public:
    AsPlainUser()
    {
        if (::syscall(SYS_capget, &m_header, m_before) != 0)
            return;
        __user_cap_data_struct without[2] = {m_before[0], m_before[1]};
        for (const int capability : overriding)
            without[capability / 32].effective &= ~(1u << (capability % 32));
        m_dropped = ::syscall(SYS_capset, &m_header, without) == 0;
    }
    ~AsPlainUser()
    {
        if (m_dropped)
            ::syscall(SYS_capset, &m_header, m_before);
    }
    AsPlainUser(const AsPlainUser &) = delete;
    AsPlainUser &operator=(const AsPlainUser &) = delete;

    static bool isRoot() { return ::geteuid() == 0; }

    // Starts `program` in `process` as a user without those privileges would run it: when this
    // test runs as root, through setpriv with them out of the bounding set.
    static void start(QProcess &process, const QString &program, const QStringList &arguments)
    {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (!isRoot() || setpriv.isEmpty()) {
            process.start(program, arguments);
            return;
        }
        process.start(setpriv, QStringList{QStringLiteral("--bounding-set"),
                                           QStringLiteral("-dac_override,-dac_read_search,-fowner"),
                                           QStringLiteral("--"), program} +
                                   arguments);
    }

private:
    static constexpr int overriding[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_before[2]{};
    bool m_dropped = false;
};

} // namespace vexlor::test
