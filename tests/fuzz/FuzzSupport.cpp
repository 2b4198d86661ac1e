/*
 * Holds the registry of properties and the helpers they use to fail, print values and cut input
 * into pieces. Registration objects fill the registry during static initialization, and the entry
 * points walk it later. A failed check throws through the property to the loop that called it.
 */
#include "tests/fuzz/FuzzSupport.h"

#include <cstdio>

namespace vexlor::fuzz {

std::vector<Target> &targets()
{
    // Built on the first call, so registrations in different source files may run in any order.
    static std::vector<Target> all;
    return all;
}

void fail(const std::string &message)
{
    throw PropertyFailure(message);
}

std::string describe(const QString &text)
{
    return describe(QByteArrayView(text.toUtf8()));
}

std::string describe(QByteArrayView bytes)
{
    std::string out = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    return out + "\"";
}

std::vector<qsizetype> chunkSchedule(QByteArrayView input, qsizetype size)
{
    // FNV-1a of the input seeds a small linear congruential generator.
    std::uint64_t state = 1469598103934665603ULL;
    for (const char c : input)
        state = (state ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    std::vector<qsizetype> sizes;
    for (qsizetype done = 0; done < size;) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The last piece is cut to what remains: a draw of 12 with 5 left gives 5, so the sizes
        // add up to exactly `size`, and a size of 0 gives no pieces.
        const qsizetype piece = std::min<qsizetype>(qsizetype((state >> 33) % 17) + 1, size - done);
        sizes.push_back(piece);
        done += piece;
    }
    return sizes;
}

} // namespace vexlor::fuzz
