#pragma once

#include "VexlorOS/design/StyledText.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <optional>

namespace vexlor {

// Agent messages arrive as markdown. MarkdownAttr turns one into a single styled text that one text
// view can show: emphasis, strong emphasis, strikethrough and web links stay; headings become strong
// text; paragraphs, list items, code blocks and table rows are flattened into line breaks, "• "
// bullets and " | " column separators. Em dashes become hyphens.
//
// Message texts are untrusted: HTML stays text, images show their alt text and are never loaded,
// and only http, https and mailto links are kept as links.
namespace MarkdownAttr {

// With `plain`, the cleaned text (em dashes replaced, fence lines removed) without parsing and
// without touching the cache; else renderMarkdown(text).
StyledText render(const QString &text, bool plain);

// The styled text of a message, from the process-wide cache when the exact text was rendered
// before. Safe to call from any thread.
StyledText renderMarkdown(const QString &text);

// The rendering itself, without the cache.
StyledText parse(const QString &text);

// The cleaning of the plain mode.
QString clean(const QString &text);

// The cleaning of `text` that extends `before`, given `cleanedBefore` (clean(before)) and that
// `before` holds no code fence: what was cleaned is kept and only the appended characters are
// cleaned, so a streaming answer is not cleaned whole at every step. Nothing when the text does
// not extend `before` or now holds a fence (a fence's lines are read as a whole): the caller
// cleans the whole text.
std::optional<QString> cleanExtended(const QString &before, const QString &cleanedBefore, const QString &text);
// Whether the rendering of `text` could hold a link, told without parsing it: false only for a
// text with no web or mail address in it (no "http" nor "mailto", in any case) and no character
// reference that could spell one.
bool mayHoldLink(QStringView text);
// Whether `text` holds a code fence's mark.
bool hasFence(QStringView text);

// Finished renderings by their exact raw text, bounded with a cheap eviction: when full, one
// arbitrary entry goes (the hash's first), not the oldest. One instance serves the process.
class Cache {
public:
    static constexpr qsizetype limit = 80;
    static Cache &shared();

    std::optional<StyledText> find(const QString &text) const;
    void store(const QString &text, const StyledText &rendering);
    qsizetype size() const;

private:
    mutable QMutex m_lock;
    QHash<QString, StyledText> m_values;
};

} // namespace MarkdownAttr

} // namespace vexlor
