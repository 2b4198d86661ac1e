/*
 * Runs the text reader for kept string builders in two ways: over the real source tree, where it
 * must find nothing, and over small samples whose outcome is known. The samples go in as plain
 * strings and are never compiled, so they may use names that are declared nowhere. Each finding
 * comes back as text that starts with its line number; the table test cuts that number out and
 * compares it, while the last test pins the full wording. The tests share no state and can run in
 * any order.
 */
#include "tests/layers/StringBuilders.h"

#include <gtest/gtest.h>

using namespace vexlor::test;

namespace {

// Puts each finding on its own line for a failure message; an empty list gives an empty string.
std::string oneALine(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

} // namespace

TEST(StringBuilders, NoLambdaOrAutoOfTheTreeKeepsABuilder)
{
    // The folders are taken relative to the root. `tests` is among them, so the samples below have
    // to stay inside string literals, which the reader is expected to skip; written as real code,
    // they would be reported here.
    const std::vector<std::string> problems =
        keptStringBuildersInTree(VEXLOR_SOURCE_DIR, {"VexlorOS", "tests", "bench"});
    EXPECT_TRUE(problems.empty()) << oneALine(problems);
}

TEST(StringBuilders, FindsWhatDeducesABuilderAndPassesWhatSpellsItsType)
{
    // One sample with its expected outcome. `source` and `header` become string views, so neither
    // may be null; a sample without a header passes "".
    struct Case {
        const char *name;
        const char *source;
        const char *header;
        // Counted from 1, in the order of the findings, with one entry per finding; empty when
        // nothing may be reported.
        std::vector<int> lines; // the lines reported
    };
    const Case cases[] = {
        // What keeps a builder.
        {"a lambda stored as a std::function<QString()>, its member declared in the header",
         "void Sheet::build()\n{\n    m_list->setOneTabStop([this] { return u\"zone:\"_s + m_selected; });\n}\n",
         "class Sheet {\n    QString m_selected;\n};\n",
         {3}},
        {"a lambda over two names declared QString, on lines of their own",
         "const QString prefix = u\"a\"_s;\nconst auto make = [&](const QString &name) {\n    if (name.isEmpty())\n"
         "        return QString();\n    return (prefix + name);\n};\n",
         "",
         {5}},
        {"auto variables, also references and braces, and one with %",
         "auto a = u\"x\"_s + name;\nconst auto &b = QString::number(1) + u\"px\"_s;\nauto &&c{tr(\"x\") % value};\n"
         "for (auto d = QStringLiteral(\"x\") + s; d.isEmpty();) {}\n",
         "",
         {1, 2, 3, 4}},
        {"functions declared auto, and a branch of a conditional",
         "auto Label::text() const\n{\n    return m_title + u\": \"_s;\n}\ndecltype(auto) f() { return u\"a\"_s + g(); "
         "}\n"
         "const auto pick = [](bool b, const QString &s) { return b ? s + u\"!\"_s : s; };\n",
         "",
         {3, 5, 6}},
        {"names nobody declares, and a lambda inside a typed one",
         "auto id = prefix + suffix;\nauto f = [&]() -> std::function<QString()> {\n    return [&] { return head + "
         "tail; };\n};\n",
         "",
         {1, 3}},
        {"a plain literal with a QByteArray",
         "const QByteArray path = \"/x\";\nconst auto url = [&] { return \"http://host\" + path; };\n",
         "",
         {2}},
        // What keeps no builder.
        {"the type spelled out",
         "QString a = u\"x\"_s + name;\nconst auto f = [&]() -> QString { return u\"x\"_s + name; };\n"
         "auto g() -> QString { return u\"x\"_s + name; }\nconst auto h = [&] { return QString(u\"x\"_s + name); };\n",
         "",
         {}},
        {"the sum used inside its expression: compared, passed, converted, streamed",
         "auto ok = [&] { return u\"x\"_s + name == text; };\nauto call = [&] { return send(u\"id-\"_s + id); };\n"
         "auto x = QString(a + b).size();\nauto s = [&] { return stream << u\"x\"_s + name; };\n",
         "",
         {}},
        {"numbers, iterators, clocks and std::string",
         "const int before = 1;\nconst auto total = [&] { return before + count; };\n"
         "const auto at = m_rows.begin() + std::ptrdiff_t(first);\nauto mix = [a](double t, double b) { return t * a + "
         "b * (1 - a); };\n"
         "const auto until = std::chrono::steady_clock::now() + duration;\nstd::string json = \"{\";\n"
         "auto body = [&] { return json + \"}\"; };\nauto n = [&] { return list.size() + 1; };\nauto *p = base + 4;\n",
         "",
         {}},
        {"a local of another type shadows a QString member",
         "void A::f()\n{\n    const int m_selected = 2;\n    const auto next = [&] { return m_selected + offset; "
         "};\n}\n",
         "class A {\n    QString m_selected;\n};\n",
         {}},
        {"code in comments, strings and directives",
         "// auto a = u\"x\"_s + name;\nconst char *text = \"[this] { return u\\\"a\\\"_s + b; }\";\n"
         "const char *raw = R\"(auto c = u\"x\"_s + d;)\";\n#define TEXT(x) [&] { return u\"x\"_s + x; }\n",
         "",
         {}},
        {"structured bindings, template arguments and subscripts",
         "auto [a, b] = pair;\ntemplate <auto N> struct S {};\nauto v = static_cast<int>(x) + 1;\n"
         "auto w = rows[u\"a\"_s + b];\n",
         "",
         {}},
    };
    for (const Case &row : cases) {
        std::vector<std::string> found = keptStringBuilders(row.source, row.header);
        std::vector<int> lines;
        for (const std::string &finding : found)
            lines.push_back(std::stoi(finding.substr(5)));
        // A mismatch doesn't end the loop, so one run shows every failing row, with its name and
        // the full findings.
        EXPECT_EQ(lines, row.lines) << row.name << "\n" << oneALine(found);
    }
}

TEST(StringBuilders, NamesTheFileLineAndExpression)
{
    const std::vector<std::string> found = keptStringBuilders(
        "\n    m_list->setOneTabStop([this] { return u\"zone:\"_s + m_selected; });\n", "QString m_selected;");
    // Has to stop the test on a mismatch, since `found[0]` below needs an element.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], "line 2: a lambda without a declared return type returns the string builder of "
                        "`u\"zone:\"_s + m_selected`: declare `-> QString` (or the type it should be)");
}
