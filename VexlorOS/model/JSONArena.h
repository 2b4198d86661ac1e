#pragma once

// The frozen form of a decoded free-form object (see JSONObject). One block holds a header, a tape
// of 64-bit words and the text bytes:
//
//   word = kind << 56 | payload
//   string:        payload = offset of its text in the bytes (a 32-bit length, then UTF-8)
//   number:        the next word holds the double's bits
//   object, array: payload = count << 32 | index of the word after the last member; an object's
//                  members are a key (a string word) and a value each, in the order received
//   true, false, null: no payload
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

struct JSONArena {
    enum Kind : std::uint64_t { String = 1, Number, True, False, Null, Object, Array };
    static constexpr unsigned kindShift = 56;
    static constexpr std::uint64_t payloadMask = (std::uint64_t(1) << kindShift) - 1;

    mutable std::atomic<std::size_t> refs{1};
    mutable std::atomic<JSONObject::container_type *> members{nullptr}; // made on first read
    std::uint32_t wordCount = 0;
    std::uint32_t byteCount = 0;
    bool loneSurrogates = false; // see detail::toQString

    const std::uint64_t *words() const noexcept { return reinterpret_cast<const std::uint64_t *>(this + 1); }
    const char *bytes() const noexcept { return reinterpret_cast<const char *>(words() + wordCount); }
};
static_assert(sizeof(JSONArena) % alignof(std::uint64_t) == 0);

// Freezes a parsed, non-empty object into a new block (reference count 1).
const JSONArena *freezeObject(simdjson::dom::object object);

} // namespace vexlor::detail
