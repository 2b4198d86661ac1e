#pragma once

#include <QString>
#include <QStringView>

#include <initializer_list>
#include <memory>

namespace vexlor {

// Buffers for a text that grows to megabytes, made ahead of need on a worker thread, where their
// pages are touched. A buffer of megabytes first written whole costs a page fault every 4 KB
// (tens of milliseconds at 10 MB), which a streaming text would otherwise pay in one turn of the
// window's loop each time it outgrows its buffer; with one ready, outgrowing it costs one copy
// into memory that is there already.
class BufferReserve {
public:
    // Buffers below this many characters are never made: outgrowing one costs little.
    static constexpr qsizetype smallest = 256 * 1024;

    BufferReserve() = default;
    // A copy starts with nothing ready: a buffer belongs to one text.
    BufferReserve(const BufferReserve &) {}
    BufferReserve &operator=(const BufferReserve &other);
    BufferReserve(BufferReserve &&) noexcept = default;
    BufferReserve &operator=(BufferReserve &&) noexcept = default;
    ~BufferReserve();

    // Works towards `count` buffers that hold at least `atLeast` characters; a new one holds
    // `capacity`. Buffers that hold less than `atLeast` are dropped, ready or still being made;
    // below the smallest size, all of them.
    void prepare(qsizetype capacity, int count, qsizetype atLeast);
    // The largest ready buffer, when it holds at least `capacity` characters: empty, every page
    // touched. A null string when none is ready.
    QString take(qsizetype capacity);
    // Whether a buffer of at least `capacity` characters is ready.
    bool isReady(qsizetype capacity) const;
    // Drops every buffer, ready or being made.
    void clear();

private:
    struct State;
    std::shared_ptr<State> m_state; // made when a buffer is first asked for
};

// Appends `more` to `text`; when that outgrows its buffer, the text moves into a ready one from
// `reserve` when there is one, otherwise it grows as a string does.
void appendGrowing(QString &text, QStringView more, BufferReserve &reserve);

// How far a text that grows at its end has written the buffer it shares with copies of it (the
// rows shown, a view's layout): a copy holds characters up to `written` at most, and sees only its
// own (its length is its own). So the text goes on writing past them in that buffer instead of
// copying itself whole into one of its own at every change, as long as it never writes again a
// character a copy may hold, but with what it holds already. The copies' characters stay as they
// were; what lies past a copy's own (its terminating null) does not.
// One text writes a buffer: a copy of this writes none until it has a buffer of its own.
class SharedGrowth {
public:
    SharedGrowth() = default;
    SharedGrowth(const SharedGrowth &) {}
    SharedGrowth &operator=(const SharedGrowth &other);
    SharedGrowth(SharedGrowth &&) noexcept = default;
    SharedGrowth &operator=(SharedGrowth &&) noexcept = default;

    // The text was made, or changed with no copy of it out: this writes its buffer from now on.
    void own(const QString &text);
    // Makes `text` its first `keep` characters followed by `more`, in the buffer it shares. False,
    // with `text` left as it was, when this does not write that buffer, the buffer has no room,
    // or a character a copy may hold would change (the text would be shorter than a copy, or not
    // begin as it does).
    bool replaceTail(QString &text, qsizetype keep, std::initializer_list<QStringView> more);

private:
    const QChar *m_data = nullptr;
    qsizetype m_written = 0;
};

} // namespace vexlor
