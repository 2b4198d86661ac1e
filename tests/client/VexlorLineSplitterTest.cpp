#include "VexlorOS/client/VexlorLineSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vexlor::VexlorLineSplitter;

namespace {

using Lines = std::vector<std::string>;

Lines split(const std::vector<std::string> &chunks, bool finish = false)
{
    VexlorLineSplitter splitter;
    Lines lines;
    auto collect = [&](QByteArrayView line) { lines.emplace_back(line.data(), size_t(line.size())); };
    for (const auto &chunk : chunks)
        splitter.feed(QByteArrayView(chunk.data(), qsizetype(chunk.size())), collect);
    if (finish)
        splitter.finish(collect);
    return lines;
}

// Every way of cutting `input` in two, and byte by byte, must give the lines of the whole.
void expectSameLinesForEverySplit(const std::string &input, const Lines &expected)
{
    EXPECT_EQ(split({input}), expected) << "whole input";
    for (size_t cut = 0; cut <= input.size(); ++cut)
        EXPECT_EQ(split({input.substr(0, cut), input.substr(cut)}), expected) << "cut at " << cut;
    std::vector<std::string> bytes;
    for (char c : input)
        bytes.emplace_back(1, c);
    EXPECT_EQ(split(bytes), expected) << "byte by byte";
}

} // namespace

TEST(VexlorLineSplitter, LineEndsInEveryChunking)
{
    struct Case {
        const char *name;
        std::string input;
        Lines lines;
    };
    const std::vector<Case> cases = {
        {"LF", "a\nb\n", {"a", "b"}},
        {"CR", "a\rb\r", {"a", "b"}},
        {"CR LF is one line end", "a\r\nb\r\n", {"a", "b"}},
        {"empty lines are kept", "a\n\n\nb\n", {"a", "", "", "b"}},
        {"CR CR LF: a CR line end, then an empty line", "a\r\r\nb\n", {"a", "", "b"}},
        {"LF CR: two line ends", "a\n\rb\n", {"a", "", "b"}},
        {"mixed ends", "one\rtwo\nthree\r\nfour\n", {"one", "two", "three", "four"}},
        {"unfinished last line is held back", "a\nbc", {"a"}},
        {"UTF-8 across the cut",
         "d\xC3\xA9j\xC3\xA0 \xE2\x80\x94 \xF0\x9F\x98\x80\n",
         {"d\xC3\xA9j\xC3\xA0 \xE2\x80\x94 \xF0\x9F\x98\x80"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectSameLinesForEverySplit(c.input, c.lines);
    }
}

// Lines are searched for many bytes at a time: line ends at every offset of a search block, and
// lines shorter and longer than one.
TEST(VexlorLineSplitter, LineEndsAtEveryOffsetOfLongInput)
{
    static const char *const ends[] = {"\n", "\r", "\r\n"};
    std::string input;
    Lines lines;
    for (int length = 0; length <= 90; ++length) {
        std::string line;
        for (int i = 0; i < length; ++i)
            line += "ab\x0b\xc3\xa9 \x0c\t"[(length + i) % 9];
        input += line + ends[length % 3];
        lines.push_back(line);
    }
    expectSameLinesForEverySplit(input, lines);
}

TEST(VexlorLineSplitter, FinishDeliversTheUnfinishedLineOnce)
{
    EXPECT_EQ(split({"a\nb", "c"}, true), (Lines{"a", "bc"}));
    EXPECT_EQ(split({"a\n"}, true), (Lines{"a"}));
    // A CR at the very end is a complete line end; a later LF would have been its pair.
    EXPECT_EQ(split({"a\r"}, true), (Lines{"a"}));
}

TEST(VexlorLineSplitter, StopsWhenTheCallbackSaysSo)
{
    VexlorLineSplitter splitter;
    Lines lines;
    splitter.feed("a\nb\nc\n", [&](QByteArrayView line) {
        lines.emplace_back(line.data(), size_t(line.size()));
        return line != "b";
    });
    EXPECT_EQ(lines, (Lines{"a", "b"}));
}

TEST(VexlorLineSplitter, KeepsOnlyTheUnfinishedLine)
{
    // A long stream fed chunk by chunk holds back no more than its current line.
    VexlorLineSplitter splitter;
    size_t count = 0;
    const std::string block = "data: 0123456789\n\n";
    for (int i = 0; i < 1000; ++i) {
        splitter.feed(QByteArrayView(block.data(), qsizetype(block.size())), [&](QByteArrayView) { ++count; });
        EXPECT_EQ(splitter.pendingSize(), 0);
    }
    splitter.feed("data: unfinished", [&](QByteArrayView) { ++count; });
    EXPECT_EQ(count, 2000u);
    EXPECT_EQ(splitter.pendingSize(), qsizetype(16));
}
