#include "VexlorOS/design/MarkdownAttr.h"

#include "VexlorOS/design/HtmlEntities.h"
#include "VexlorOS/design/MarkdownFences.h"
#include "VexlorOS/design/MarkdownTables.h"

#include <QUrl>

#include <md4c.h>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace vexlor::MarkdownAttr {

namespace {

constexpr unsigned parserFlags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_NOHTML;

// UTF-16 units of a piece of valid UTF-8: one per lead byte, two for four-byte sequences.
qsizetype utf16Length(QByteArrayView utf8)
{
    qsizetype units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        units += (byte & 0xC0) != 0x80;
        units += byte >= 0xF0;
    }
    return units;
}

// Only web pages and mail addresses are links; anything else (javascript:, file:, the app's own
// scheme, relative targets) shows as plain text.
QString openableLink(const QByteArray &target)
{
    const QUrl url = QUrl::fromEncoded(target.trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || url.isRelative())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme == u"mailto"_s)
        return url.path().isEmpty() ? QString() : url.toString();
    if ((scheme == u"https"_s || scheme == u"http"_s) && !url.host().isEmpty())
        return url.toString();
    return {};
}

// Em dashes become hyphens; `utf8` is valid UTF-8, so replacing the dash's bytes replaces the dash.
QByteArray withHyphens(QByteArray utf8)
{
    return utf8.replace("\xE2\x80\x94", "-");
}

// Builds the flattened text while md4c walks a message. Blocks are numbered as they open, so two
// runs share a block exactly when they sit in the same innermost block.
class Flattener {
public:
    StyledText finish()
    {
        StyledText result;
        result.text = QString::fromUtf8(m_out);
        Q_ASSERT(result.text.size() == m_outUtf16);
        result.runs = std::move(m_runs);
        return result;
    }

    void reserve(qsizetype bytes) { m_out.reserve(bytes); }

    // A piece of code kept as written: one block of its own, without styling.
    void appendCode(QByteArrayView code)
    {
        if (code.endsWith('\n'))
            code.chop(1);
        if (code.isEmpty())
            return;
        const int id = m_nextId++;
        BlockFlags flags;
        flags.code = true;
        startBlock(id, flags);
        append(code, TextStyle::none, {});
    }

    void parse(QByteArrayView markdown)
    {
        MD_PARSER parser{};
        parser.flags = parserFlags;
        parser.enter_block = [](MD_BLOCKTYPE type, void *detail, void *self) {
            return static_cast<Flattener *>(self)->enterBlock(type, detail);
        };
        parser.leave_block = [](MD_BLOCKTYPE type, void *, void *self) {
            return static_cast<Flattener *>(self)->leaveBlock(type);
        };
        parser.enter_span = [](MD_SPANTYPE type, void *detail, void *self) {
            return static_cast<Flattener *>(self)->enterSpan(type, detail);
        };
        parser.leave_span = [](MD_SPANTYPE type, void *, void *self) {
            return static_cast<Flattener *>(self)->leaveSpan(type);
        };
        parser.text = [](MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size, void *self) {
            return static_cast<Flattener *>(self)->text(type, QByteArrayView(text, qsizetype(size)));
        };
        // Each text piece is a document of its own: nothing one leaves open carries into the next.
        m_stack.clear();
        m_links.clear();
        m_emphasis = m_strong = m_strikethrough = 0;
        md_parse(markdown.data(), MD_SIZE(markdown.size()), &parser, this);
    }

private:
    struct BlockFlags {
        bool heading = false;
        bool listItem = false;
        bool code = false;
        bool tableCell = false;
        std::optional<int> rowId;
    };
    struct Block {
        MD_BLOCKTYPE type;
        int id;
    };

    BlockFlags flagsOfStack() const
    {
        BlockFlags flags;
        for (const Block &block : m_stack) {
            flags.heading |= block.type == MD_BLOCK_H;
            flags.listItem |= block.type == MD_BLOCK_LI;
            flags.code |= block.type == MD_BLOCK_CODE;
            flags.tableCell |= block.type == MD_BLOCK_TH || block.type == MD_BLOCK_TD;
            if (block.type == MD_BLOCK_TR)
                flags.rowId = block.id;
        }
        return flags;
    }

    // The separator and bullet in front of a new block, then the block becomes the previous one.
    void startBlock(int id, const BlockFlags &flags)
    {
        if (m_previousBlock) {
            if (flags.tableCell)
                appendPlain(!flags.rowId || flags.rowId == m_previousRow ? " | " : "\n");
            else if (flags.listItem)
                appendPlain("\n");
            else
                appendPlain("\n\n");
        }
        if (flags.listItem)
            appendPlain("• ");
        m_previousBlock = id;
        if (flags.tableCell)
            m_previousRow = flags.rowId;
    }

    int enterBlock(MD_BLOCKTYPE type, void *)
    {
        // A block, a table cell included, starts with its first text: an empty cell leaves nothing,
        // not even its " | ".
        m_stack.push_back({type, m_nextId++});
        return 0;
    }

    int leaveBlock(MD_BLOCKTYPE type)
    {
        if (m_stack.empty())
            return 0;
        if (type == MD_BLOCK_CODE && m_previousBlock == m_stack.back().id && m_out.endsWith('\n')) {
            m_out.chop(1); // the block's last line break; the next separator stands in its place
            --m_outUtf16;
        }
        m_stack.pop_back();
        return 0;
    }

    int enterSpan(MD_SPANTYPE type, void *detail)
    {
        switch (type) {
        case MD_SPAN_EM:
            ++m_emphasis;
            break;
        case MD_SPAN_STRONG:
            ++m_strong;
            break;
        case MD_SPAN_DEL:
            ++m_strikethrough;
            break;
        case MD_SPAN_A:
            m_links.push_back(openableLink(attributeText(static_cast<MD_SPAN_A_DETAIL *>(detail)->href)));
            break;
        default: // code spans show as ordinary text; an image shows its alt text
            break;
        }
        return 0;
    }

    // The parser can report leaving a link it never reported entering: a "[" inside an image's
    // target ("![i]([) x](https://x.y)") opens one that only its closer reports. Such a leave
    // ends nothing.
    int leaveSpan(MD_SPANTYPE type)
    {
        const auto close = [](int &open) { open = std::max(open - 1, 0); };
        switch (type) {
        case MD_SPAN_EM:
            close(m_emphasis);
            break;
        case MD_SPAN_STRONG:
            close(m_strong);
            break;
        case MD_SPAN_DEL:
            close(m_strikethrough);
            break;
        case MD_SPAN_A:
            if (!m_links.empty())
                m_links.pop_back();
            break;
        default:
            break;
        }
        return 0;
    }

    int text(MD_TEXTTYPE type, QByteArrayView bytes)
    {
        if (bytes.isEmpty() || m_stack.empty())
            return 0;
        const Block &leaf = m_stack.back();
        const BlockFlags flags = flagsOfStack();
        if (m_previousBlock != leaf.id)
            startBlock(leaf.id, flags);

        TextStyle styles = TextStyle::none;
        if (flags.heading) {
            styles = TextStyle::strong;
        } else if (!flags.code) {
            if (m_emphasis > 0)
                styles = styles | TextStyle::emphasis;
            if (m_strong > 0)
                styles = styles | TextStyle::strong;
            if (m_strikethrough > 0)
                styles = styles | TextStyle::strikethrough;
        }
        const QString link = flags.code || m_links.empty() ? QString() : m_links.back();

        switch (type) {
        case MD_TEXT_BR:
        case MD_TEXT_SOFTBR:
            append("\n", styles, link);
            break;
        case MD_TEXT_NULLCHAR:
            append("\xEF\xBF\xBD", styles, link);
            break;
        case MD_TEXT_ENTITY:
            // "&mdash;" and its numeric forms would bring back the dash the cleaning replaced.
            if (const std::optional<QByteArray> decoded = decodeCharacterReference(bytes))
                append(withHyphens(*decoded), styles, link);
            else
                append(bytes, styles, link);
            break;
        default:
            append(bytes, styles, link);
            break;
        }
        return 0;
    }

    // The text of a link target, with its character references decoded.
    static QByteArray attributeText(const MD_ATTRIBUTE &attribute)
    {
        QByteArray out;
        for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
            const MD_OFFSET start = attribute.substr_offsets[i];
            const QByteArrayView piece(attribute.text + start, qsizetype(attribute.substr_offsets[i + 1] - start));
            if (attribute.substr_types[i] == MD_TEXT_ENTITY) {
                const std::optional<QByteArray> decoded = decodeCharacterReference(piece);
                out.append(decoded ? QByteArrayView(*decoded) : piece);
            } else if (attribute.substr_types[i] == MD_TEXT_NULLCHAR) {
                out.append("\xEF\xBF\xBD");
            } else {
                out.append(piece);
            }
        }
        return out;
    }

    void appendPlain(QByteArrayView bytes) { append(bytes, TextStyle::none, {}); }

    void append(QByteArrayView bytes, TextStyle styles, const QString &link)
    {
        const qsizetype start = m_outUtf16;
        const qsizetype length = utf16Length(bytes);
        m_out.append(bytes);
        m_outUtf16 += length;
        if (styles == TextStyle::none && link.isEmpty())
            return;
        if (!m_runs.empty()) {
            StyledRun &last = m_runs.back();
            if (last.start + last.length == start && last.styles == styles && last.link == link) {
                last.length += length;
                return;
            }
        }
        m_runs.push_back({start, length, styles, link});
    }

    QByteArray m_out;
    qsizetype m_outUtf16 = 0;
    std::vector<StyledRun> m_runs;
    std::vector<Block> m_stack;
    std::vector<QString> m_links;
    int m_nextId = 0;
    std::optional<int> m_previousBlock;
    std::optional<int> m_previousRow;
    int m_emphasis = 0;
    int m_strong = 0;
    int m_strikethrough = 0;
};

} // namespace

namespace {

// Whether cleaning leaves `text` as it is: no em dash, no fence's mark, no half of a character
// without its other half (which the round through UTF-8 replaces).
bool cleansToItself(QStringView text)
{
    const QChar *c = text.data();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = c[i].unicode();
        if (u < 0x60 || (u > 0x60 && u < 0x2014))
            continue;
        if (u == 0x2014)
            return false;
        if (u == u'`') {
            if (i + 2 < size && c[i + 1] == u'`' && c[i + 2] == u'`')
                return false;
            continue;
        }
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 >= size || !c[i + 1].isLowSurrogate())
                return false;
            ++i;
        } else if (QChar::isLowSurrogate(u)) {
            return false;
        }
    }
    return true;
}

} // namespace

QString clean(const QString &text)
{
    // Most texts come out as they went in: the same characters, not a copy (a streaming answer of
    // megabytes was copied twice at every step).
    if (cleansToItself(text))
        return text;
    const QByteArray utf8 = withHyphens(text.toUtf8());
    // Most texts have no fence at all: they are read where they lie, not copied twice more (a
    // streaming answer is cleaned whole at every step).
    if (!utf8.contains("```"))
        return QString::fromUtf8(utf8);
    QByteArray unwrapped;
    unwrapped.reserve(utf8.size());
    for (const FencedPiece &piece : splitFencedCode(utf8))
        unwrapped.append(piece.bytes);
    return QString::fromUtf8(removeStrayFenceLines(unwrapped));
}

bool hasFence(QStringView text)
{
    return text.contains(u"```");
}

std::optional<QString> cleanExtended(const QString &before, const QString &cleanedBefore, const QString &text)
{
    // Without a fence the cleaning goes character for character (an em dash becomes a hyphen, a
    // lone surrogate a replacement character): the cleaned text is as long as the text.
    // (Over one buffer the two hold the same characters as far as the shorter goes: a streaming
    // answer writes its buffer on only past what the strings holding it have.)
    if (before.size() != cleanedBefore.size() || text.size() < before.size() ||
        (text.constData() != before.constData() && !text.startsWith(before)))
        return std::nullopt;
    qsizetype from = before.size();
    // A character's first half at the end may have its second one now.
    if (from > 0 && before.at(from - 1).isHighSurrogate())
        --from;
    // A fence's mark that the appended characters complete.
    if (hasFence(QStringView(text).mid(std::max<qsizetype>(0, from - 2))))
        return std::nullopt;
    const QString tail = text.mid(from);
    const QString cleanedTail = clean(tail);
    // Nothing cleaned away before or now: the text itself, its characters shared.
    if (cleanedBefore.constData() == before.constData() && cleanedTail.constData() == tail.constData())
        return text;
    QString cleaned;
    cleaned.reserve(text.size());
    cleaned.append(QStringView(cleanedBefore).first(from));
    cleaned.append(cleanedTail);
    return cleaned;
}

StyledText parse(const QString &text)
{
    const QByteArray utf8 = withHyphens(text.toUtf8());
    Flattener flattener;
    flattener.reserve(utf8.size());
    for (const FencedPiece &piece : splitFencedCode(utf8)) {
        if (piece.isCode)
            flattener.appendCode(piece.bytes);
        else
            flattener.parse(separateTablesFromParagraphs(removeStrayFenceLines(piece.bytes), parserFlags));
    }
    return flattener.finish();
}

StyledText renderMarkdown(const QString &text)
{
    Cache &cache = Cache::shared();
    if (std::optional<StyledText> cached = cache.find(text))
        return std::move(*cached);
    StyledText rendering = parse(text);
    cache.store(text, rendering);
    return rendering;
}

bool mayHoldLink(QStringView text)
{
    return text.contains(u"http", Qt::CaseInsensitive) || text.contains(u"mailto", Qt::CaseInsensitive) ||
           text.contains(u'&');
}

StyledText render(const QString &text, bool plain)
{
    if (plain)
        return StyledText{clean(text), {}};
    return renderMarkdown(text);
}

Cache &Cache::shared()
{
    static Cache instance;
    return instance;
}

std::optional<StyledText> Cache::find(const QString &text) const
{
    QMutexLocker locker(&m_lock);
    const auto found = m_values.constFind(text);
    if (found == m_values.constEnd())
        return std::nullopt;
    return *found;
}

void Cache::store(const QString &text, const StyledText &rendering)
{
    QMutexLocker locker(&m_lock);
    if (m_values.size() >= limit && !m_values.contains(text))
        m_values.erase(m_values.begin());
    m_values.insert(text, rendering);
}

qsizetype Cache::size() const
{
    QMutexLocker locker(&m_lock);
    return m_values.size();
}

} // namespace vexlor::MarkdownAttr
