#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor::test {

// With QT_USE_QSTRINGBUILDER, `a + b` (and `a % b`) of strings is a QStringBuilder that holds
// references to its operands; it is meant to become a QString before the end of its expression.
// Whatever deduces its type from such a sum keeps the builder instead, and the builder outlives
// the temporaries it refers to:
//   - a lambda without a declared return type that returns a sum (the builder is converted only
//     after the lambda returned, e.g. by the std::function<QString()> it was stored in);
//   - a function declared `auto` or `decltype(auto)` without a trailing return type, likewise;
//   - a variable declared `auto` (also `const auto &`, `auto &&`) initialised with a sum.
// The reader works on the text, so it judges the operands by their look: a sum is reported when an
// operand reads as a string (a string or character literal, a QString-family type, tr(), .arg()…),
// or names something the file (or its header) declares with a string type, or when no operand reads
// as anything else (so `prefix + name` is reported, `size() + 1`, `begin + std::ptrdiff_t(i)` and
// the sum of two names declared `int` are not). Declaring the type (`-> QString`, `QString x = …`) is
// the mend in every case.

// Each place of one file's text that keeps a builder, as "line N: what". The names an operand ends
// on are looked up in the file and in its header (a member's type), when it has one.
std::vector<std::string> keptStringBuilders(std::string_view source, std::string_view header = {});

// The same over the .h, .cpp and .inc files below each of the folders (relative to root), as
// "folder/file:N: what".
std::vector<std::string> keptStringBuildersInTree(const std::filesystem::path &root,
                                                  const std::vector<std::string> &folders);

} // namespace vexlor::test
