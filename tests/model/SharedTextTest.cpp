// Texts of typed fields are slices of one block of UTF-16 shared by the texts a thread decodes:
// each must read, change and die as an ordinary QString, without touching its neighbours.

#include "VexlorOS/model/JSONCoding.h"
#include "VexlorOS/model/SessionTypes.h"

#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

QString shared(const std::string &utf8)
{
    return detail::toSharedQString(utf8);
}

bool nullTerminated(const QString &text)
{
    return text.utf16()[text.size()] == 0 && text.constData()[text.size()] == QChar(u'\0');
}

} // namespace

TEST(SharedText, SlicesReadAsQtReadsTheText)
{
    const std::vector<std::string> texts = {
        "ses_01J2Q8ZK4M7",
        "d\xC3\xA9j\xC3\xA0 \xE2\x80\x94 \xE2\x80\xA6",
        "\xF0\x9F\x98\x80 emoji",
        "x",
        std::string(256, 'a'), // the longest placed in a block
        std::string(257, 'b'), // its own allocation
        std::string(255, 'c') + "\xC3\xA9",
        "a\x80"
        "b", // not UTF-8: Qt's decoder has the last word
    };
    for (const auto &utf8 : texts) {
        const QString text = shared(utf8);
        EXPECT_EQ(text, QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))) << utf8;
        EXPECT_TRUE(nullTerminated(text)) << utf8;
    }
    const QString empty = shared("");
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isNull()) << "an empty text reads as a present, empty string";
    // Half a surrogate pair kept by the parser as a private-use character reads as that unit.
    EXPECT_EQ(detail::toSharedQString("a\xF4\x8F\xA0\x80", true), u"a"_s + QChar(0xD800));
}

TEST(SharedText, ChangingASliceLeavesItsNeighboursAlone)
{
    struct Case {
        const char *name;
        std::function<void(QString &)> change;
    };
    const std::vector<Case> cases = {
        {"append", [](QString &s) { s.append(u"-tail-that-is-longer-than-the-gap"_s); }},
        {"prepend", [](QString &s) { s.prepend(u"head-"_s); }},
        {"write a unit", [](QString &s) { s.data()[0] = u'X'; }},
        {"index", [](QString &s) { s[1] = u'Y'; }},
        {"grow", [](QString &s) { s.resize(40, u'z'); }},
        {"shrink", [](QString &s) { s.resize(2); }},
        {"truncate", [](QString &s) { s.truncate(3); }},
        {"chop", [](QString &s) { s.chop(1); }},
        {"squeeze", [](QString &s) { s.squeeze(); }},
        {"reserve", [](QString &s) { s.reserve(500); }},
        {"insert", [](QString &s) { s.insert(2, u"--"_s); }},
        {"replace", [](QString &s) { s.replace(u'i', u'I'); }},
        {"remove", [](QString &s) { s.remove(0, 2); }},
        {"fill", [](QString &s) { s.fill(u'f'); }},
        {"clear", [](QString &s) { s.clear(); }},
        {"assign", [](QString &s) { s = u"other"_s; }},
    };
    for (const auto &c : cases) {
        const QString before = shared("before-1");
        QString middle = shared("middle-2");
        const QString after = shared("after-33");
        QString expected = u"middle-2"_s;
        c.change(expected);
        c.change(middle);
        EXPECT_EQ(middle, expected) << c.name;
        EXPECT_TRUE(nullTerminated(middle)) << c.name;
        EXPECT_EQ(before, u"before-1"_s) << c.name;
        EXPECT_EQ(after, u"after-33"_s) << c.name;
        EXPECT_TRUE(nullTerminated(before) && nullTerminated(after)) << c.name;
    }
}

TEST(SharedText, ALastSurvivingSliceOutlivesItsBlockAndChangesAsItsOwn)
{
    QString survivor = shared("survivor");
    QString copy = survivor;
    {
        // Enough texts to fill the block, so the thread moves on to a new one and drops its hold.
        std::vector<QString> others;
        for (int i = 0; i < 40; ++i)
            others.push_back(shared(std::string(200, char('a' + i % 26))));
        EXPECT_EQ(others.back(), QString(200, QChar(u'a' + 39 % 26)));
    }
    EXPECT_FALSE(survivor.isDetached()) << "the copy still shares it";
    copy.clear();
    EXPECT_TRUE(survivor.isDetached());
    // Grows in place over the unused block, then past its end into a string of its own.
    survivor.append(u"-more"_s);
    EXPECT_EQ(survivor, u"survivor-more"_s);
    survivor.append(QString(9000, u'm'));
    EXPECT_EQ(survivor.size(), 13 + 9000);
    EXPECT_TRUE(survivor.startsWith(u"survivor-more"_s) && nullTerminated(survivor));
    survivor.squeeze();
    EXPECT_EQ(survivor.size(), 13 + 9000);
}

TEST(SharedText, DecodedFieldsOutliveTheirPageAndOtherThreads)
{
    const QByteArray json =
        R"({"cursor":{"next":"n1"},"data":[{"createdAt":"c","id":"ses_1","lifecycleStatus":"busy","listSignal":"old",)"
        R"("model":{"modelID":"m","providerID":"p"},"syncStatus":"ready","title":"Déjà vu","updatedAt":"u","workspaceId":"w"}]})";
    QString title;
    QString next;
    {
        const auto page = decodeJSON<SessionList>(QByteArrayView(json));
        ASSERT_EQ(page.data.size(), 1u);
        title = *page.data[0].title;
        next = *page.cursor.next;
        EXPECT_EQ(page.data[0].id, u"ses_1"_s);
    }
    EXPECT_EQ(title, u"Déjà vu"_s);
    EXPECT_EQ(next, u"n1"_s);
    // Slices made on one thread are copied, changed and released on another.
    std::thread([title, next]() mutable {
        QString changed = title;
        changed += u"!"_s;
        EXPECT_EQ(changed, u"Déjà vu!"_s);
        EXPECT_EQ(title, u"Déjà vu"_s);
        next.clear();
    }).join();
    EXPECT_EQ(next, u"n1"_s);
}
