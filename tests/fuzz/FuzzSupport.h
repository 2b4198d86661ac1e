#pragma once

// The properties that the fuzz targets check. Each fuzz_*.cpp defines its properties with
// VEXLOR_FUZZ_PROPERTY; the same sources are linked into a libFuzzer program of their own (with
// FuzzEntry.cpp, clang only) and, all together, into the corpus replay test that every normal
// build runs. A broken property throws PropertyFailure: libFuzzer then keeps the input, the
// replay test reports the seed file.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexlor::fuzz {

using Property = void (*)(QByteArrayView input);

struct Target {
    const char *name; // also the name of the seed folder under tests/fuzz/corpus/
    Property check;
};

// Every target linked into this program, in registration order.
std::vector<Target> &targets();

struct Registration {
    Registration(const char *name, Property check) { targets().push_back({name, check}); }
};

class PropertyFailure : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

[[noreturn]] void fail(const std::string &message);
std::string describe(const QString &text);
std::string describe(QByteArrayView bytes);
inline std::string describe(const QByteArray &bytes)
{
    return describe(QByteArrayView(bytes));
}

// Chunk sizes for feeding `size` bytes (or UTF-16 units) in pieces: a pseudo-random schedule of
// 1 to 17 taken from the input's own hash, so a saved input always replays the same way.
std::vector<qsizetype> chunkSchedule(QByteArrayView input, qsizetype size);

} // namespace vexlor::fuzz

#define VEXLOR_FUZZ_PROPERTY(name)                                                                                     \
    static void name(QByteArrayView input);                                                                            \
    static const ::vexlor::fuzz::Registration name##Registration(#name, &name);                                        \
    static void name(QByteArrayView input)

// Checks one property; the message says what broke, the fuzzer's saved input says with what.
#define VEXLOR_FUZZ_CHECK(condition, message)                                                                          \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::vexlor::fuzz::fail(std::string(#condition) + ": " + (message));                                          \
    } while (false)
