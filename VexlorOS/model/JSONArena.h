#pragma once

// The frozen form of a decoded free-form object (see JSONObject): the object's stretch of the
// parser's tape and of its string buffer, copied as they are into one block behind a header. The
// parser lays an object out as one contiguous run of tape words, and writes its strings (keys and
// values) one after the other in document order, so freezing an object is two copies and no walk
// over its values. Layout of a tape word (the parser's own):
//
//   word = kind character << 56 | payload
//   '"'            payload = offset of the text in the parser's string buffer (a 32-bit length,
//                  the UTF-8, then a null)
//   'l', 'u', 'd'  the next word holds the int64, uint64 or double
//   '{', '['       payload = count << 32 | tape index after the matching '}' or ']' (the count is
//                  capped at 24 bits); an object's members are a key (a string) and a value each,
//                  in the order received
//   '}', ']'       closes the scope
//   't', 'f', 'n'  true, false, null
//
// Offsets and indexes in the copy still count from the start of the parsed document's tape and
// string buffer: `tapeBase` and `stringBase` are subtracted when reading.
//
// The block is immutable once built. The member list that readers see (QStrings, values, key
// order, the last duplicate key winning) is made from it on the first read and kept in the block,
// so every copy of the object reads the same list and pays for it once.

#include "VexlorOS/model/JSONValue.h"

#include <simdjson.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vexlor::detail {

struct ArenaSlab;

struct JSONArena {
    static constexpr unsigned kindShift = 56;
    static constexpr std::uint64_t payloadMask = (std::uint64_t(1) << kindShift) - 1;

    mutable std::atomic<std::size_t> refs{1};
    mutable std::atomic<JSONObject::container_type *> members{nullptr}; // made on first read
    std::uint64_t tapeBase = 0;   // the tape index of the object's '{' in its document
    std::uint64_t stringBase = 0; // the offset of its first text in its document's string buffer
    std::uint32_t wordCount = 0;
    std::uint32_t byteCount = 0;
    bool loneSurrogates = false; // see detail::toQString
    ArenaSlab *slab = nullptr;   // the shared allocation it was carved from; none: its own

    const std::uint64_t *words() const noexcept { return reinterpret_cast<const std::uint64_t *>(this + 1); }
    const char *bytes() const noexcept { return reinterpret_cast<const char *>(words() + wordCount); }
};
static_assert(sizeof(JSONArena) % alignof(std::uint64_t) == 0);

// Freezes a parsed, non-empty object into a new block (reference count 1).
const JSONArena *freezeObject(simdjson::dom::element object);

} // namespace vexlor::detail
