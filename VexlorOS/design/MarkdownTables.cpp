#include "VexlorOS/design/MarkdownTables.h"

#include <QByteArrayView>

#include <md4c.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace vexlor {

namespace {

// A line of the markdown: where it starts and where its text ends (before "\n", or "\r\n").
struct Line {
    qsizetype start = 0;
    qsizetype end = 0;
};

std::vector<Line> linesOf(QByteArrayView text)
{
    std::vector<Line> lines;
    qsizetype start = 0;
    while (true) {
        const qsizetype br = text.indexOf('\n', start);
        qsizetype end = br < 0 ? text.size() : br;
        if (end > start && text[end - 1] == '\r')
            --end;
        lines.push_back({start, end});
        if (br < 0)
            return lines;
        start = br + 1;
    }
}

// How far a line's containers reach: a quote's ">" marks and the indent around them (a list
// item's lines are indented under it).
qsizetype containerPrefix(QByteArrayView line)
{
    qsizetype at = 0;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '>'))
        ++at;
    return at;
}

// The cells of a table row as GitHub's flavour splits it: at each pipe no backslash escapes, less
// the empty cell before a leading pipe and the one after a trailing pipe.
std::vector<QByteArrayView> cellsOf(QByteArrayView row)
{
    row = row.trimmed();
    std::vector<QByteArrayView> cells;
    qsizetype from = 0;
    bool trailingPipe = false;
    for (qsizetype at = 0; at < row.size(); ++at) {
        if (row[at] == '\\') {
            ++at;
            continue;
        }
        if (row[at] == '|') {
            cells.push_back(row.sliced(from, at - from).trimmed());
            from = at + 1;
            trailingPipe = at == row.size() - 1;
        }
    }
    if (!trailingPipe)
        cells.push_back(row.sliced(from).trimmed());
    if (row.startsWith('|') && !cells.empty() && (cells.size() > 1 || !trailingPipe))
        cells.erase(cells.begin());
    return cells;
}

// ":---", "---", "---:" or ":---:".
bool isDelimiterCell(QByteArrayView cell)
{
    if (cell.startsWith(':'))
        cell = cell.sliced(1);
    if (cell.endsWith(':'))
        cell.chop(1);
    return !cell.isEmpty() && std::all_of(cell.begin(), cell.end(), [](char c) { return c == '-'; });
}

// A row of dashes between pipes under a table's header row. A line of dashes without a pipe
// underlines a heading or draws a rule instead.
bool isDelimiterRow(QByteArrayView row)
{
    if (!row.contains('|'))
        return false;
    const std::vector<QByteArrayView> cells = cellsOf(row);
    return !cells.empty() && std::all_of(cells.begin(), cells.end(), isDelimiterCell);
}

// Where md4c found paragraphs and tables: the places in the markdown of each paragraph's first and
// last texts, and of each table's first text. The text of a tight list's item, which md4c gives no
// paragraph of its own, counts as one paragraph up to the item's next block.
struct Reading {
    std::vector<std::pair<qsizetype, qsizetype>> paragraphs;
    std::vector<qsizetype> tableStarts;
};

Reading readBlocks(QByteArrayView markdown, unsigned parserFlags)
{
    struct Reader {
        const char *begin = nullptr;
        const char *end = nullptr;
        Reading reading;
        std::vector<MD_BLOCKTYPE> open;
        std::optional<std::pair<qsizetype, qsizetype>> paragraph;
        bool tableAwaitsText = false;

        void endParagraph()
        {
            if (paragraph)
                reading.paragraphs.push_back(*paragraph);
            paragraph.reset();
        }
    } reader;
    reader.begin = markdown.data();
    reader.end = markdown.data() + markdown.size();

    MD_PARSER parser{};
    parser.flags = parserFlags;
    parser.enter_block = [](MD_BLOCKTYPE type, void *, void *self) {
        auto &r = *static_cast<Reader *>(self);
        r.endParagraph();
        r.open.push_back(type);
        r.tableAwaitsText = r.tableAwaitsText || type == MD_BLOCK_TABLE;
        return 0;
    };
    parser.leave_block = [](MD_BLOCKTYPE type, void *, void *self) {
        auto &r = *static_cast<Reader *>(self);
        r.endParagraph();
        if (!r.open.empty())
            r.open.pop_back();
        if (type == MD_BLOCK_TABLE)
            r.tableAwaitsText = false;
        return 0;
    };
    parser.enter_span = [](MD_SPANTYPE, void *, void *) { return 0; };
    parser.leave_span = [](MD_SPANTYPE, void *, void *) { return 0; };
    parser.text = [](MD_TEXTTYPE, const MD_CHAR *text, MD_SIZE, void *self) {
        auto &r = *static_cast<Reader *>(self);
        // Line breaks and the replacement of a NUL are texts of the parser's own, not the markdown's.
        const std::less<const char *> before;
        if (before(text, r.begin) || !before(text, r.end) || r.open.empty())
            return 0;
        const qsizetype at = text - r.begin;
        if (r.tableAwaitsText) {
            r.reading.tableStarts.push_back(at);
            r.tableAwaitsText = false;
        }
        if (r.open.back() != MD_BLOCK_P && r.open.back() != MD_BLOCK_LI)
            return 0;
        if (r.paragraph)
            r.paragraph->second = at;
        else
            r.paragraph = std::pair{at, at};
        return 0;
    };
    md_parse(markdown.data(), MD_SIZE(markdown.size()), &parser, &reader);
    return reader.reading;
}

} // namespace

QByteArray separateTablesFromParagraphs(QByteArray markdown, unsigned parserFlags)
{
    const std::vector<Line> lines = linesOf(markdown);
    const auto content = [&](std::size_t index) {
        const QByteArrayView line =
            QByteArrayView(markdown).sliced(lines[index].start, lines[index].end - lines[index].start);
        return line.sliced(containerPrefix(line));
    };
    // Most answers have no delimiter row under two lines of text: they are not read twice more.
    bool mayHaveOne = false;
    for (std::size_t index = 2; index < lines.size() && !mayHaveOne; ++index)
        mayHaveOne = isDelimiterRow(content(index)) && !content(index - 1).trimmed().isEmpty() &&
                     !content(index - 2).trimmed().isEmpty();
    if (!mayHaveOne)
        return markdown;

    const auto lineAt = [&](qsizetype offset) {
        const auto after = std::upper_bound(lines.begin(), lines.end(), offset,
                                            [](qsizetype at, const Line &line) { return at < line.start; });
        return std::size_t(std::distance(lines.begin(), after) - 1);
    };
    // A paragraph's first header row after its first line; the rows after it belong to its table.
    std::vector<std::size_t> headers;
    for (const auto &[first, last] : readBlocks(markdown, parserFlags).paragraphs) {
        const std::size_t lastLine = lineAt(last);
        for (std::size_t header = lineAt(first) + 1; header < lastLine; ++header) {
            if (isDelimiterRow(content(header + 1)) &&
                cellsOf(content(header)).size() == cellsOf(content(header + 1)).size()) {
                headers.push_back(header);
                break;
            }
        }
    }
    if (headers.empty())
        return markdown;
    std::sort(headers.begin(), headers.end());

    // The markdown with a blank line before each of `rows`, in the header row's own containers;
    // where each of those rows starts in it.
    const auto separated = [&](const std::vector<std::size_t> &rows, std::vector<qsizetype> *starts) {
        QByteArray out;
        out.reserve(markdown.size() + qsizetype(rows.size()) * 8);
        qsizetype copied = 0;
        for (const std::size_t row : rows) {
            const qsizetype start = lines[row].start;
            const QByteArrayView line = QByteArrayView(markdown).sliced(start, lines[row].end - start);
            out.append(QByteArrayView(markdown).sliced(copied, start - copied));
            // The quote marks stay (a blank line without them would end the quote); the indent
            // after the last one goes with the blank line's own white space.
            QByteArrayView containers = line.first(containerPrefix(line));
            while (containers.endsWith(' ') || containers.endsWith('\t'))
                containers.chop(1);
            out.append(containers);
            out.append('\n');
            if (starts)
                starts->push_back(out.size());
            copied = start;
        }
        out.append(QByteArrayView(markdown).sliced(copied));
        return out;
    };
    std::vector<qsizetype> starts;
    const QByteArray candidate = separated(headers, &starts);
    // Only where md4c then reads a table starting on the header row (an indented one would be code).
    const std::vector<qsizetype> tableStarts = readBlocks(candidate, parserFlags).tableStarts;
    std::vector<std::size_t> tables;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const qsizetype end = starts[i] + (lines[headers[i]].end - lines[headers[i]].start);
        const auto table = std::lower_bound(tableStarts.begin(), tableStarts.end(), starts[i]);
        if (table != tableStarts.end() && *table < end)
            tables.push_back(headers[i]);
    }
    if (tables.size() == headers.size())
        return candidate;
    return tables.empty() ? markdown : separated(tables, nullptr);
}

} // namespace vexlor
