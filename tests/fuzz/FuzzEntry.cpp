// libFuzzer's entry point for a program that links exactly one fuzz_*.cpp.

#include "tests/fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    for (const vexlor::fuzz::Target &target : vexlor::fuzz::targets()) {
        try {
            target.check(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
        } catch (const std::exception &error) {
            // Any exception is a finding: a broken property, or a failure that escaped a reader
            // which promises to take any input.
            std::fprintf(stderr, "fuzz property %s failed: %s\n", target.name, error.what());
            std::abort();
        }
    }
    return 0;
}
