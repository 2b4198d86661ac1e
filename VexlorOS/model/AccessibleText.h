#pragma once

#include <QString>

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

} // namespace vexlor
