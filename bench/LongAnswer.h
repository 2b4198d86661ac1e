#pragma once

#include <QString>
#include <QStringList>

namespace vexlor::bench {

// An answer of about `size` characters: paragraphs of a hundred words, a blank line between them.
inline QString longAnswer(qsizetype size)
{
    using namespace Qt::StringLiterals;
    static const QStringList words = {u"the"_s,   u"stream"_s, u"keeps"_s, u"draft"_s, u"state"_s,
                                      u"while"_s, u"its"_s,    u"row"_s,   u"grows"_s, u"reconnect"_s};
    QString text;
    text.reserve(size + 64);
    int word = 0;
    while (text.size() < size) {
        for (int i = 0; i < 100 && text.size() < size; ++i)
            text += words.at(word++ % words.size()) + u' ';
        text += u"\n\n"_s;
    }
    return text;
}

} // namespace vexlor::bench
