// Markdown rendering speed on agent-sized messages. The corpus is 50 seeded messages of about 20 KB
// (headings, styled paragraphs, an aligned 40×4 table, lists, python code fences, some non-ASCII),
// joined by the line "<!-- message -->"; a file given as the first argument replaces it (split on
// the same line). Each message is rendered uncached, one call per message (OURS), and converted to
// HTML by md4c's own renderer on the same bytes with the same flags (MD4C_HTML). Lines:
//   <KIND> markdown <bytes> bytes <seconds> s <MB/s> MB/s <items> items
//   RATIO markdown ours/md4c_html <x.xx>
// where seconds is the best of 5 timed runs (after 1 warm-up) over the whole corpus, MB = 10^6 bytes.

#include "VexlorOS/design/MarkdownAttr.h"
#include "bench/BenchSmoke.h"

#include <md4c-html.h>
#include <md4c.h>

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

using namespace vexlor;
using namespace Qt::StringLiterals;

namespace {

const QString separator = u"<!-- message -->"_s;

QString message(QRandomGenerator &random, int index)
{
    static const QStringList words = {u"service"_s, u"cursor"_s,  u"migration"_s, u"handler"_s, u"route"_s,
                                      u"session"_s, u"é"_s,       u"→"_s,         u"—"_s,       u"✓"_s,
                                      u"🙂"_s,    u"request"_s, u"index"_s,     u"build"_s,   u"agent"_s};
    const auto word = [&] { return words.at(int(random.bounded(words.size()))); };
    const auto sentence = [&] {
        QString s;
        const int n = 8 + int(random.bounded(10));
        for (int i = 0; i < n; ++i) {
            const QString w = word();
            switch (random.bounded(12)) {
            case 0:
                s += u"*"_s + w + u"*"_s;
                break;
            case 1:
                s += u"**"_s + w + u"**"_s;
                break;
            case 2:
                s += u"`"_s + w + u"()`"_s;
                break;
            default:
                s += w;
            }
            s += i + 1 < n ? u" "_s : u". "_s;
        }
        return s;
    };
    QString text = u"# Report "_s + QString::number(index) + u"\n\n"_s;
    while (text.size() < 20000) {
        text += u"## Section\n\n"_s;
        for (int p = 0; p < 3; ++p)
            text += sentence() + sentence() + u"\n\n"_s;
        text += u"### Steps\n\n"_s;
        for (int i = 0; i < 5; ++i)
            text += (i % 2 ? u"- "_s : u"1. "_s) + sentence() + u"\n"_s;
        text += u"\n```python\n"_s;
        const int lines = 8 + int(random.bounded(13));
        for (int i = 0; i < lines; ++i)
            text += u"    value_"_s + QString::number(i) + u" = compute(\"" + word() + u"\", retries=3)\n"_s;
        text += u"```\n\n"_s;
        if (text.size() < 6000) {
            text += u"| Name | Kind | Count | Note |\n|:-----|:----:|-----:|------|\n"_s;
            for (int r = 0; r < 40; ++r)
                text += u"| "_s + word() + u" | "_s + word() + u" | "_s + QString::number(r * 7) + u" | "_s + word() +
                        u" |\n"_s;
            text += u"\n"_s;
        }
    }
    return text;
}

QStringList corpus(int argc, char **argv)
{
    if (argc > 1) {
        QFile file(QString::fromLocal8Bit(argv[1]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            std::exit(1);
        }
        QStringList messages = QString::fromUtf8(file.readAll()).split(u"\n"_s + separator + u"\n"_s);
        messages.removeAll(QString());
        return messages;
    }
    QRandomGenerator random(42);
    QStringList messages;
    for (int i = 0; i < bench::sized(50, 5); ++i)
        messages.append(message(random, i));
    return messages;
}

double bestSeconds(const std::function<void()> &work)
{
    work(); // warm-up
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void report(const char *kind, qint64 bytes, double seconds, qsizetype items)
{
    std::printf("%s markdown %lld bytes %.6f s %.1f MB/s %lld items\n", kind, static_cast<long long>(bytes), seconds,
                double(bytes) / seconds / 1e6, static_cast<long long>(items));
}

} // namespace

int main(int argc, char **argv)
{
    const QStringList messages = corpus(argc, argv);
    std::vector<QByteArray> utf8;
    qint64 bytes = 0;
    for (const QString &m : messages) {
        utf8.push_back(m.toUtf8());
        bytes += utf8.back().size();
    }

    qsizetype sink = 0;
    const double ours = bestSeconds([&] {
        for (const QString &m : messages)
            sink += MarkdownAttr::parse(m).text.size();
    });
    const double html = bestSeconds([&] {
        for (const QByteArray &m : utf8) {
            md_html(
                m.constData(), MD_SIZE(m.size()),
                [](const MD_CHAR *, MD_SIZE size, void *out) { *static_cast<qsizetype *>(out) += qsizetype(size); },
                &sink, MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_NOHTML, 0);
        }
    });
    report("OURS", bytes, ours, messages.size());
    report("MD4C_HTML", bytes, html, messages.size());
    std::printf("RATIO markdown ours/md4c_html %.2f\n", html / ours);
    return sink > 0 ? 0 : 1;
}
