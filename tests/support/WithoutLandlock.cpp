// Preloaded (LD_PRELOAD) into a test program, takes the kernel's Landlock away from it and from the
// programs it starts: Landlock's three system calls fail with ENOSYS, as on a kernel built without
// it, and every other call goes on to the C library.

#include <cerrno>
#include <cstdarg>

#include <dlfcn.h>
#include <sys/syscall.h>

extern "C" long syscall(long number, ...)
{
    if (number == SYS_landlock_create_ruleset || number == SYS_landlock_add_rule ||
        number == SYS_landlock_restrict_self) {
        errno = ENOSYS;
        return -1;
    }
    // A system call takes at most six arguments, each passed as a long.
    va_list list;
    va_start(list, number);
    long arguments[6];
    for (long &argument : arguments)
        argument = va_arg(list, long);
    va_end(list);
    using Syscall = long (*)(long, ...);
    static const auto next = reinterpret_cast<Syscall>(::dlsym(RTLD_NEXT, "syscall"));
    return next(number, arguments[0], arguments[1], arguments[2], arguments[3], arguments[4], arguments[5]);
}
