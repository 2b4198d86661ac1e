#include "VexlorOS/model/JSONArena.h"

#include "VexlorOS/model/JSONCoding.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace vexlor::detail {

namespace {

// Builds the tape and the text of one object in this thread's scratch buffers (they keep their
// capacity), so that the block itself is one allocation of the exact size.
struct Freezer {
    std::vector<std::uint64_t> words;
    std::vector<char> bytes;

    static std::uint64_t word(JSONArena::Kind kind, std::uint64_t payload = 0)
    {
        return (std::uint64_t(kind) << JSONArena::kindShift) | payload;
    }

    void string(std::string_view text)
    {
        words.push_back(word(JSONArena::String, bytes.size()));
        const auto length = std::uint32_t(text.size());
        const size_t at = bytes.size();
        bytes.resize(at + sizeof length + text.size());
        std::memcpy(bytes.data() + at, &length, sizeof length);
        std::memcpy(bytes.data() + at + sizeof length, text.data(), text.size());
    }

    void value(simdjson::dom::element element)
    {
        using simdjson::dom::element_type;
        switch (element.type()) {
        case element_type::NULL_VALUE:
            words.push_back(word(JSONArena::Null));
            return;
        case element_type::BOOL:
            words.push_back(word(element.get_bool().value_unsafe() ? JSONArena::True : JSONArena::False));
            return;
        case element_type::INT64:
            number(double(element.get_int64().value_unsafe()));
            return;
        case element_type::UINT64:
        case element_type::DOUBLE:
            number(element.get_double().value_unsafe());
            return;
        case element_type::STRING:
            string(element.get_string().value_unsafe());
            return;
        case element_type::OBJECT:
            object(simdjson::dom::object(element.get_object().value_unsafe()));
            return;
        case element_type::ARRAY: {
            const size_t start = words.size();
            words.push_back(0);
            std::uint64_t count = 0;
            const simdjson::dom::array items = element.get_array().value_unsafe();
            for (simdjson::dom::element item : items) {
                value(item);
                ++count;
            }
            words[start] = word(JSONArena::Array, (countField(count) << 32) | words.size());
            return;
        }
        }
        throw DecodeError({}, QStringLiteral("Unsupported JSON value"));
    }

    // The count is only a size hint for reading back: it is kept to the 24 bits it has.
    static std::uint64_t countField(std::uint64_t count) { return std::min<std::uint64_t>(count, 0xFFFFFF); }

    void number(double value)
    {
        words.push_back(word(JSONArena::Number));
        words.push_back(std::bit_cast<std::uint64_t>(value));
    }

    void object(simdjson::dom::object members)
    {
        const size_t start = words.size();
        words.push_back(0);
        std::uint64_t count = 0;
        for (auto member : members) {
            string(member.key);
            value(member.value);
            ++count;
        }
        words[start] = word(JSONArena::Object, (countField(count) << 32) | words.size());
    }
};

// Reads a block back into the owned form, as the decoder once did straight from the parser.
struct Thawer {
    const JSONArena &arena;
    size_t at = 0;

    static JSONArena::Kind kindOf(std::uint64_t word) { return JSONArena::Kind(word >> JSONArena::kindShift); }

    std::string_view text(std::uint64_t word) const
    {
        const char *base = arena.bytes() + (word & JSONArena::payloadMask);
        std::uint32_t length;
        std::memcpy(&length, base, sizeof length);
        return {base + sizeof length, length};
    }

    JSONValue value()
    {
        const std::uint64_t word = arena.words()[at++];
        switch (kindOf(word)) {
        case JSONArena::String:
            return JSONValue(toQString(text(word), arena.loneSurrogates));
        case JSONArena::Number:
            return JSONValue(std::bit_cast<double>(arena.words()[at++]));
        case JSONArena::True:
            return JSONValue(true);
        case JSONArena::False:
            return JSONValue(false);
        case JSONArena::Null:
            return JSONValue();
        case JSONArena::Object:
            return JSONValue(JSONObject::fromMembers(members(word)));
        case JSONArena::Array: {
            JSONArray items;
            items.reserve(size_t((word & JSONArena::payloadMask) >> 32));
            const size_t end = size_t(word & 0xFFFFFFFFu);
            while (at < end)
                items.push_back(value());
            return JSONValue(std::move(items));
        }
        }
        return JSONValue();
    }

    JSONObject::container_type members(std::uint64_t objectWord)
    {
        JSONObject::container_type list;
        list.reserve(size_t((objectWord & JSONArena::payloadMask) >> 32));
        const size_t end = size_t(objectWord & 0xFFFFFFFFu);
        while (at < end) {
            QString key = keyToQString(text(arena.words()[at++]), arena.loneSurrogates);
            list.emplace_back(std::move(key), value());
        }
        return list;
    }
};

} // namespace

const JSONArena *freezeObject(simdjson::dom::object object)
{
    thread_local Freezer freezer;
    freezer.words.clear();
    freezer.bytes.clear();
    freezer.object(object);
    const size_t wordBytes = freezer.words.size() * sizeof(std::uint64_t);
    void *block = ::operator new(sizeof(JSONArena) + wordBytes + freezer.bytes.size());
    auto *arena = new (block) JSONArena;
    arena->wordCount = std::uint32_t(freezer.words.size());
    arena->byteCount = std::uint32_t(freezer.bytes.size());
    arena->loneSurrogates = parsedLoneSurrogates();
    char *payload = static_cast<char *>(block) + sizeof(JSONArena);
    std::memcpy(payload, freezer.words.data(), wordBytes);
    if (!freezer.bytes.empty())
        std::memcpy(payload + wordBytes, freezer.bytes.data(), freezer.bytes.size());
    return arena;
}

void retainArena(const JSONArena *arena) noexcept
{
    arena->refs.fetch_add(1, std::memory_order_relaxed);
}

void releaseArena(const JSONArena *arena) noexcept
{
    if (arena->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    delete arena->members.load(std::memory_order_acquire);
    arena->~JSONArena();
    ::operator delete(const_cast<JSONArena *>(arena));
}

// The object's member list in key order, made once from the block. Two threads may both make it
// the first time; one list wins and the other is dropped.
const JSONObject::container_type &thawedMembers(const JSONArena &arena)
{
    if (auto *made = arena.members.load(std::memory_order_acquire))
        return *made;
    Thawer thawer{arena};
    const std::uint64_t rootWord = arena.words()[thawer.at++];
    auto list = std::make_unique<JSONObject::container_type>(thawer.members(rootWord));
    JSONObject::orderMembers(*list);
    JSONObject::container_type *expected = nullptr;
    if (arena.members.compare_exchange_strong(expected, list.get(), std::memory_order_acq_rel,
                                              std::memory_order_acquire))
        return *list.release();
    return *expected;
}

} // namespace vexlor::detail

namespace vexlor {

const JSONObject::container_type &JSONObject::frozenMembers() const
{
    return detail::thawedMembers(*m_arena.get());
}

void JSONObject::thaw()
{
    m_members = detail::thawedMembers(*m_arena.get());
    m_arena = detail::JSONArenaRef();
}

} // namespace vexlor
