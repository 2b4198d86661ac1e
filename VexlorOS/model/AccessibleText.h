#pragma once

#include <QString>

namespace vexlor {

// A text as assistive technologies receive it (an accessible name, description or value). Their
// bus carries no NUL: one inside a text would end it there, and a screen reader would never hear
// the rest. Every control character but the tab and the line breaks reads as U+FFFD, as the app
// reads any character it cannot show (a character reference to none, bytes that are not UTF-8).
QString accessibleText(QString text);

} // namespace vexlor
