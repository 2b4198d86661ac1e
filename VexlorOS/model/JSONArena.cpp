#include "VexlorOS/model/JSONArena.h"

#include "VexlorOS/model/JSONCoding.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace vexlor::detail {

namespace {

// Reads a block back into the owned form, as the decoder once did straight from the parser.
struct Thawer {
    const JSONArena &arena;
    size_t at = 0;

    std::string_view text(std::uint64_t word) const
    {
        const char *base = arena.bytes() + ((word & JSONArena::payloadMask) - arena.stringBase);
        std::uint32_t length;
        std::memcpy(&length, base, sizeof length);
        return {base + sizeof length, length};
    }

    // The index in the block just after the scope that `word` opens.
    size_t scopeEnd(std::uint64_t word) const { return size_t(std::uint32_t(word) - arena.tapeBase); }
    static size_t scopeCount(std::uint64_t word) { return size_t((word >> 32) & 0xFFFFFF); }

    JSONValue value()
    {
        const std::uint64_t word = arena.words()[at++];
        switch (tapeKind(word)) {
        case '"':
            return JSONValue(toQString(text(word), arena.loneSurrogates));
        case 'l':
            return JSONValue(double(std::bit_cast<std::int64_t>(arena.words()[at++])));
        case 'u':
            return JSONValue(double(arena.words()[at++]));
        case 'd':
            return JSONValue(std::bit_cast<double>(arena.words()[at++]));
        case 't':
            return JSONValue(true);
        case 'f':
            return JSONValue(false);
        case 'n':
            return JSONValue();
        case '{':
            return JSONValue(JSONObject::fromMembers(members(word)));
        case '[': {
            JSONArray items;
            items.reserve(scopeCount(word));
            const size_t close = scopeEnd(word) - 1;
            while (at < close)
                items.push_back(value());
            at = close + 1;
            return JSONValue(std::move(items));
        }
        }
        return JSONValue();
    }

    // The members of the object opened by `objectWord`, the word just read.
    JSONObject::container_type members(std::uint64_t objectWord)
    {
        JSONObject::container_type list;
        list.reserve(scopeCount(objectWord));
        const size_t close = scopeEnd(objectWord) - 1;
        while (at < close) {
            QString key = keyToQString(text(arena.words()[at++]), arena.loneSurrogates);
            list.emplace_back(std::move(key), value());
        }
        at = close + 1;
        return list;
    }
};

struct TextRun {
    size_t first = SIZE_MAX; // SIZE_MAX: none
    size_t end = 0;
    bool operator==(const TextRun &) const = default;
};

// The stretch of the string buffer that the texts of tape[from, end) take, found word by word,
// skipping number payloads (raw bits that could look like anything).
TextRun textRun(const std::uint64_t *tape, size_t from, size_t end, const std::uint8_t *strings)
{
    TextRun run;
    for (size_t i = from; i < end; ++i) {
        const std::uint64_t word = tape[i];
        switch (tapeKind(word)) {
        case '"': {
            const size_t offset = size_t(word & JSONArena::payloadMask);
            std::uint32_t length;
            std::memcpy(&length, strings + offset, sizeof length);
            run.first = std::min(run.first, offset);
            run.end = offset + sizeof length + length;
            break;
        }
        case 'l':
        case 'u':
        case 'd':
            ++i;
            break;
        default:
            break;
        }
    }
    return run;
}

// Where the texts of the scope whose words are tape[from, end) end in the string buffer, or
// SIZE_MAX when it has none. Texts lie in document order, so the last one is the last text among
// the scope's own values and keys, or within a scope that follows it: only the last scope is
// entered, and the words are read one by one only in the rare case that it has no text while
// other scopes come between it and the last text found.
size_t textsEnd(const std::uint64_t *tape, size_t from, size_t end, const std::uint8_t *strings)
{
    size_t text = SIZE_MAX;
    size_t scope = SIZE_MAX;
    bool scopesBefore = false; // another scope lies between `text` and `scope`
    for (size_t i = from; i < end; i = tapeAfterValue(tape, i)) {
        switch (tapeKind(tape[i])) {
        case '"':
            text = i;
            scope = SIZE_MAX;
            scopesBefore = false;
            break;
        case '{':
        case '[':
            scopesBefore = scope != SIZE_MAX;
            scope = i;
            break;
        default:
            break;
        }
    }
    if (scope != SIZE_MAX) {
        const size_t inner = textsEnd(tape, scope + 1, size_t(std::uint32_t(tape[scope])) - 1, strings);
        if (inner != SIZE_MAX)
            return inner;
        if (scopesBefore) {
            const TextRun run = textRun(tape, from, end, strings);
            return run.first == SIZE_MAX ? SIZE_MAX : run.end;
        }
    }
    if (text == SIZE_MAX)
        return SIZE_MAX;
    const size_t offset = size_t(tape[text] & JSONArena::payloadMask);
    std::uint32_t length;
    std::memcpy(&length, strings + offset, sizeof length);
    return offset + sizeof length + length;
}

} // namespace

// Small blocks are carved one after the other from a larger allocation that this thread fills, so
// a page of records with maps costs one allocation per slab instead of one per map (as texts
// share blocks of UTF-16, see toSharedQString). The slab counts the blocks carved from it that
// are still alive, plus one for the thread while it fills it, and is freed with the last.
struct ArenaSlab {
    static constexpr size_t capacity = 16 * 1024; // bytes, this header included
    // Larger blocks get an allocation of their own, so little of a slab's end is left unused
    // when a block does not fit.
    static constexpr size_t largest = 2 * 1024;

    std::atomic<size_t> refs{1};

    static void release(ArenaSlab *slab, size_t count = 1) noexcept
    {
        if (slab->refs.fetch_sub(count, std::memory_order_acq_rel) == count) {
            slab->~ArenaSlab();
            ::operator delete(slab);
        }
    }
};
static_assert(sizeof(ArenaSlab) % alignof(JSONArena) == 0);

namespace {

// As the text blocks do, the filler takes at once the references of all the blocks a slab can
// hold (each takes at least its header and the map's two braces) and hands one to each block, so
// carving a block costs no atomic operation; the ones left over are given back, with its own,
// when it moves on to another slab.
struct SlabFiller {
    static constexpr size_t mostBlocks =
        (ArenaSlab::capacity - sizeof(ArenaSlab)) / (sizeof(JSONArena) + 2 * sizeof(std::uint64_t));

    ArenaSlab *slab = nullptr;
    size_t used = 0;
    size_t blocks = 0; // references handed out

    SlabFiller() = default;
    SlabFiller(const SlabFiller &) = delete;
    SlabFiller &operator=(const SlabFiller &) = delete;
    ~SlabFiller() { release(); }

    void release() noexcept
    {
        if (slab)
            ArenaSlab::release(std::exchange(slab, nullptr), mostBlocks - blocks + 1);
    }

    // Room for a block of `bytes` (a multiple of the block's alignment), and the slab it is in.
    std::pair<void *, ArenaSlab *> take(size_t bytes)
    {
        if (!slab || used + bytes > ArenaSlab::capacity) {
            release();
            slab = new (::operator new(ArenaSlab::capacity)) ArenaSlab;
            slab->refs.store(1 + mostBlocks, std::memory_order_relaxed); // not yet seen by anyone else
            used = sizeof(ArenaSlab);
            blocks = 0;
        }
        Q_ASSERT(blocks < mostBlocks);
        ++blocks;
        void *at = reinterpret_cast<char *>(slab) + used;
        used += bytes;
        return {at, slab};
    }
};

thread_local SlabFiller slabFiller;

} // namespace

const JSONArena *freezeObject(simdjson::dom::element object)
{
    const auto position = std::bit_cast<TapePosition>(object);
    const std::uint64_t *tape = position.document->tape.get();
    const std::uint64_t open = tape[position.index];
    if (tapeKind(open) != '{')
        throw DecodeError({}, QStringLiteral("expected an object"));
    const size_t end = std::uint32_t(open); // after the matching '}'
    const size_t wordCount = end - position.index;
    // The texts of the object are one run of the string buffer: from its first key to the end of
    // its last text. The parser writes each text (its 32-bit length, its bytes, a null) right
    // after the one before, in document order, so the run ends where the document's next text
    // starts, less that null. Nearly always a text follows within a word or two (the key of the
    // object's next sibling), past nothing but closing words, which carry no payload; otherwise
    // (the last member of a document, as an event's data) textsEnd finds it.
    const std::uint8_t *strings = position.document->string_buf.get();
    size_t after = end;
    while (tapeKind(tape[after]) == '}' || tapeKind(tape[after]) == ']')
        ++after;
    TextRun run;
    if (end > position.index + 2) { // not empty: its first word is its first key
        run.first = size_t(tape[position.index + 1] & JSONArena::payloadMask);
        run.end = tapeKind(tape[after]) == '"' ? size_t(tape[after] & JSONArena::payloadMask) - 1
                                               : textsEnd(tape, position.index + 1, end - 1, strings);
    }
    auto [firstText, textEnd] = run;
    Q_ASSERT(textRun(tape, position.index + 1, end, strings) == (TextRun{firstText, textEnd}));
    if (firstText == SIZE_MAX) // a non-empty object has at least its keys
        firstText = textEnd = 0;
    const size_t wordBytes = wordCount * sizeof(std::uint64_t);
    const size_t byteCount = textEnd - firstText;
    const size_t blockBytes =
        (sizeof(JSONArena) + wordBytes + byteCount + alignof(JSONArena) - 1) & ~(alignof(JSONArena) - 1);
    void *block;
    ArenaSlab *slab = nullptr;
    if (blockBytes <= ArenaSlab::largest)
        std::tie(block, slab) = slabFiller.take(blockBytes);
    else
        block = ::operator new(blockBytes);
    auto *arena = new (block) JSONArena;
    arena->slab = slab;
    arena->tapeBase = position.index;
    arena->stringBase = firstText;
    arena->wordCount = std::uint32_t(wordCount);
    arena->byteCount = std::uint32_t(byteCount);
    arena->loneSurrogates = parsedLoneSurrogates();
    char *payload = static_cast<char *>(block) + sizeof(JSONArena);
    std::memcpy(payload, tape + position.index, wordBytes);
    if (byteCount)
        std::memcpy(payload + wordBytes, strings + firstText, byteCount);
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
    ArenaSlab *const slab = arena->slab;
    arena->~JSONArena();
    if (slab)
        ArenaSlab::release(slab);
    else
        ::operator delete(const_cast<JSONArena *>(arena));
}

// The object's member list in key order, made once from the block. Two threads may both make it
// the first time; one list wins and the other is dropped.
const JSONObject::container_type &thawedMembers(const JSONArena &arena)
{
    if (auto *made = arena.members.load(std::memory_order_acquire))
        return *made;
    Thawer thawer{arena};
    const std::uint64_t rootWord = arena.words()[thawer.at++]; // the object's '{'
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
