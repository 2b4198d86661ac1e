#include "VexlorOS/model/AccessibleText.h"

namespace vexlor {

namespace {

bool isUnreadable(QChar c)
{
    const char16_t unit = c.unicode();
    if (unit == u'\t' || unit == u'\n' || unit == u'\r')
        return false;
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
}

} // namespace

QString accessibleText(QString text)
{
    // Most texts hold none: they are returned as they are, shared.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (isUnreadable(text.at(i)))
            text[i] = QChar::ReplacementCharacter;
    return text;
}

} // namespace vexlor
