/*
 * Ties a POSIX descriptor to one owning object, with -1 standing for nothing held: moving from an
 * object or releasing it leaves -1 behind, so its destructor then closes nothing.
 */
#pragma once

#include <utility>

#include <unistd.h>

namespace vexlor {

// An open file descriptor, closed when it goes. Move-only: one owner closes it once.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept : m_fd(fd) {}
    FileDescriptor(FileDescriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor() { reset(); }

    int get() const noexcept { return m_fd; }
    bool isValid() const noexcept { return m_fd >= 0; }
    explicit operator bool() const noexcept { return isValid(); }
    // The caller takes over the duty to close the returned descriptor.
    int release() noexcept { return std::exchange(m_fd, -1); }
    // The old descriptor is closed before the new one is stored, so fd must not be the one already
    // held.
    void reset(int fd = -1) noexcept
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

} // namespace vexlor
