#pragma once

#include <QString>
#include <QStringList>

namespace vexlor {

// A text as assistive technologies receive it (an accessible name, description or value). Their
// bus carries no NUL: one inside a text would end it there, and a screen reader would never hear
// the rest. Every control character but the tab and the line breaks reads as U+FFFD, as the app
// reads any character it cannot show (a character reference to none, bytes that are not UTF-8).
QString accessibleText(QString text);

// Where an untrusted text goes: a place that draws it on one line (a field's placeholder, a
// window's title) or one that may keep its line breaks (a tooltip, an accessible name).
enum class TextLines { one, many };

// An untrusted text for a place that measures it, or hands it on, whole each time it is asked: a
// field's placeholder (elided again at every blink of the caret), a tooltip, a window's title, a
// control's accessible name, description or value. Whole up to `boundedTextLength` characters,
// else its start, cut after a word near there and ended with "…", never inside a character of two
// code units. On one line, its line breaks read as spaces. A label, a row or a text view keeps the
// whole text it shows as its own name: that is how a reader reads it.
QString boundedText(const QString &text, TextLines lines = TextLines::many);
inline constexpr qsizetype boundedTextLength = 400;

// What a place that lays out, or hands on, the whole text it is given takes: an alert's title and
// message, a menu's item, a button's title, a summary read as one name. Such a text is
// made of untrusted texts each bounded (boundedText) and the product's own words ("“…” will be
// removed.", a row's name, status and time): it comes back whole up to `boundedWholeLength`, a
// handful of bounded texts with their words, so the words after a long name still read. A long
// untrusted text given as it came is cut there, as boundedText cuts. A summary bounds its long
// parts, never the list of parts.
QString boundedWholeText(const QString &text, TextLines lines = TextLines::many);
inline constexpr qsizetype boundedWholeLength = 5 * boundedTextLength;

// An untrusted name or title as a heading or a row shows it: without the white space around it,
// and cut as boundedWholeText cuts. Read in place: a text of megabytes is neither copied whole to
// be trimmed nor kept whole.
QString boundedTrimmedText(const QString &text);

// What an editor shows of an untrusted text the user may change (an automation's prompt): Qt's
// editors lay out a paragraph whole, at every change. A person's own writing runs longer than a
// name or a message, so it stays whole up to `boundedEditLength`. An editor that shows a bounded
// text keeps the text it was given until the user changes what it shows.
QString boundedEditText(const QString &text);
inline constexpr qsizetype boundedEditLength = 50 * boundedTextLength;

// A summary read as one sentence (a row's name): `parts` joined by `separator`, each bounded on its
// own (boundedText), so that a long title never takes the place of the status, time or model after
// it. The product's own parts are short and come back as they are.
QString spokenSummary(const QStringList &parts, QStringView separator = u", ");

} // namespace vexlor
