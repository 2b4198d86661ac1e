#pragma once

#include <QByteArray>

namespace vexlor {

// Answers are written in GitHub's flavour of markdown, where a table may follow a paragraph's line
// directly ("Summary:\n| a | b |\n|---|---|"): the paragraph ends where the table's header row
// starts. md4c reads a table only where its header row starts a block, and would show those rows
// as the paragraph's text, pipes and dashes included.
//
// The markdown (UTF-8, no fenced code in it) with a blank line before each header row that follows
// a paragraph's line, kept in the paragraph's containers (a quote's ">", a list item's indent), so
// that md4c reads the table as GitHub does. A header row counts only where GitHub's flavour reads
// one: followed by a delimiter row of as many cells, and where md4c then reads a table (never in
// code). `markdown` itself, unchanged, when it has none. `parserFlags` are md4c's flags the
// markdown is read with.
QByteArray separateTablesFromParagraphs(QByteArray markdown, unsigned parserFlags);

} // namespace vexlor
