#include "VexlorOS/platform/WebURL.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace Qt::StringLiterals;

// A mail link keeps its address and the fields a message is written with; whatever else it asks
// of the mail client (a file to attach, in any spelling or encoding of the field's name) is
// dropped. What the kept fields say is the message's text, shown to the user before sending.
TEST(WebURL, AMailLinkKeepsOnlyTheFieldsOfAMessage)
{
    struct Case {
        QString link;
        std::optional<QString> opened;
    };
    const std::vector<Case> cases = {
        {u"mailto:a@b.invalid?attach=/etc/passwd&subject=x"_s, u"mailto:a@b.invalid?subject=x"_s},
        {u"mailto:a@b.invalid?attachment=file:///etc/passwd"_s, u"mailto:a@b.invalid"_s},
        {u"mailto:a@b.invalid?ATTACH=%2Fetc%2Fpasswd&Subject=Hi"_s, u"mailto:a@b.invalid?subject=Hi"_s},
        {u"mailto:a@b.invalid?%61ttach=/etc/passwd&%73ubject=x"_s, u"mailto:a@b.invalid?subject=x"_s},
        {u"mailto:a@b.invalid?x-attach=/etc/passwd&attach&body=see%20below"_s,
         u"mailto:a@b.invalid?body=see%20below"_s},
        // An encoded delimiter inside a kept field stays inside it.
        {u"mailto:a@b.invalid?subject=a%26attach%3D%2Fetc%2Fpasswd"_s,
         u"mailto:a@b.invalid?subject=a%26attach%3D%2Fetc%2Fpasswd"_s},
        // A file URL in a kept field is only text of the message.
        {u"mailto:a@b.invalid?body=file:///etc/passwd"_s, u"mailto:a@b.invalid?body=file%3A%2F%2F%2Fetc%2Fpasswd"_s},
        {u"mailto:a@b.invalid?to=c@d.invalid&cc=e@f.invalid&bcc=g@h.invalid&subject=S&body=B&in-reply-to=x"_s,
         u"mailto:a@b.invalid?to=c%40d.invalid&cc=e%40f.invalid&bcc=g%40h.invalid&subject=S&body=B"_s},
        {u"mailto:a@b.invalid,c@d.invalid#attach=/etc/passwd"_s, u"mailto:a@b.invalid,c@d.invalid"_s},
        {u"mailto:a@b.invalid"_s, u"mailto:a@b.invalid"_s},
        // No address, or no mail link at all: nothing opens.
        {u"mailto:?attach=/etc/passwd"_s, std::nullopt},
        {u"file:///etc/passwd"_s, std::nullopt},
        {u"https://example.com/?attach=/etc/passwd"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        const std::optional<QUrl> opened = writableMailLink(QUrl(c.link));
        ASSERT_EQ(opened.has_value(), c.opened.has_value());
        if (opened) {
            EXPECT_EQ(QString::fromLatin1(opened->toEncoded()), *c.opened);
        }
    }
}
