#pragma once

#include <QString>

#include <stdexcept>

namespace vexlor {

// Malformed or unexpected JSON. `path` names the failing field from the top of the document,
// such as "data[3].lifecycleStatus"; `reason` says what was wrong with it.
class DecodeError : public std::runtime_error {
public:
    DecodeError(QString path, QString reason);

    const QString &path() const noexcept { return m_path; }
    const QString &reason() const noexcept { return m_reason; }
    // "data[3].lifecycleStatus: unknown LifecycleStatusParent value \"x\"", or the reason alone
    // at the top level.
    QString description() const;

    // A copy of this error one level further out: `segment` is a key or "[index]".
    DecodeError prefixed(QStringView segment) const;

private:
    QString m_path;
    QString m_reason;
};

// A value that has no JSON form (a non-finite number).
class EncodeError : public std::runtime_error {
public:
    explicit EncodeError(const char *what) : std::runtime_error(what) {}
};

} // namespace vexlor
