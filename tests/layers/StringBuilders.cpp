/*
 * Finds places where a deduced type would keep Qt's lazy string concatenation instead of a
 * finished string: `auto` variables, and returns from lambdas and functions whose type is not
 * written out. It works on text, without a parser: blanked removes what could mislead the scan
 * while keeping all offsets, Scanner locates declarations and bodies, and readsAsBuilder judges an
 * expression by its operators and the look of its operands. Bodies are gathered in a first pass
 * and their returns judged in a second, since a return must be matched to its innermost body.
 * Offsets are shared by the source, the blanked code and the declarations.
 */
#include "tests/layers/StringBuilders.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

namespace vexlor::test {

// The helpers have a namespace of their own: the unity build compiles this file with the layers'.
namespace builders {

// The cast matters: the character functions of <cctype> are undefined for negative values, which a
// plain char can have for bytes outside ASCII.
bool isWord(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool isSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c));
}

// The text with comments, preprocessor lines and the contents of string and character literals
// blanked (newlines kept, so offsets keep their lines). A literal keeps its quotes, prefix and
// suffix: `u"zone:"_s` stays a recognisable string.
std::string blanked(std::string_view source)
{
    // Characters are overwritten in place and none is removed, so an offset in the result means
    // the same place in the source. snippet and lineAt depend on that.
    std::string code(source);
    const size_t n = code.size();
    size_t i = 0;
    // True until the first character of a line that is not a space, so an indented # opens a
    // directive and one in the middle of a line does not.
    bool lineStart = true;
    const auto blank = [&code](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k)
            if (code[k] != '\n')
                code[k] = ' ';
    };
    while (i < n) {
        const char c = code[i];
        if (c == '\n') {
            lineStart = true;
            ++i;
            continue;
        }
        if (lineStart && c == '#') {
            // A directive, with its continuation lines.
            size_t end = i;
            // A newline ends the directive unless a backslash stands right before it. The first
            // character is the #, so `end - 1` is not evaluated at offset 0.
            while (end < n && !(code[end] == '\n' && code[end - 1] != '\\'))
                ++end;
            blank(i, end);
            i = end;
            continue;
        }
        if (!isSpace(c))
            lineStart = false;
        if (c == '/' && i + 1 < n && code[i + 1] == '/') {
            // On a last line without a newline find gives npos, and min turns that into the end of
            // the text.
            const size_t end = std::min(n, code.find('\n', i));
            blank(i, end);
            i = end;
            continue;
        }
        if (c == '/' && i + 1 < n && code[i + 1] == '*') {
            const size_t close = code.find("*/", i + 2);
            const size_t end = close == std::string::npos ? n : close + 2;
            blank(i, end);
            i = end;
            continue;
        }
        // Raw strings come before ordinary literals because quotes and backslashes inside them
        // have no special meaning. The character before the R must not belong to a longer name,
        // unless it can end an encoding prefix such as u8.
        if (c == 'R' && i + 1 < n && code[i + 1] == '"' &&
            (i == 0 || !isWord(code[i - 1]) || code[i - 1] == 'u' || code[i - 1] == 'U' || code[i - 1] == 'L' ||
             code[i - 1] == '8')) {
            const size_t open = code.find('(', i + 2);
            if (open != std::string::npos) {
                // The delimiter is what stands between the quote and the parenthesis: for
                // `R"x(a)x"` it is x, and the literal ends at `)x"`.
                const std::string closing = ")" + code.substr(i + 2, open - i - 2) + "\"";
                const size_t close = code.find(closing, open + 1);
                const size_t end = close == std::string::npos ? n : close + closing.size();
                // The raw string is reduced to an ordinary one: R becomes a space, everything up
                // to the final quote is blanked, and the opening quote is then put back. Later
                // steps need to know one form of string only.
                code[i] = ' ';
                blank(i + 1, end - 1);
                code[i + 1] = '"';
                i = end;
                continue;
            }
        }
        if (c == '"' || (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(code[i - 1])) && i + 1 < n &&
                                        std::isxdigit(static_cast<unsigned char>(code[i + 1]))))) {
            // (A quote between two hex digits is a digit separator: 1'000.)
            size_t k = i + 1;
            // Stopping at the newline limits an unclosed quote to its own line. A backslash skips
            // the character after it, so `\"` does not end the literal; that step can carry k past
            // the end, hence the min calls below.
            while (k < n && code[k] != c && code[k] != '\n') {
                if (code[k] == '\\')
                    ++k;
                ++k;
            }
            blank(i + 1, std::min(k, n));
            i = std::min(k + 1, n);
            continue;
        }
        ++i;
    }
    return code;
}

// Lines count from 1. The blanked code serves as well as the source here, since its newlines are
// untouched.
int lineAt(const std::string &code, size_t pos)
{
    return 1 + int(std::count(code.begin(), code.begin() + std::ptrdiff_t(pos), '\n'));
}

size_t skipSpace(const std::string &code, size_t i)
{
    while (i < code.size() && isSpace(code[i]))
        ++i;
    return i;
}

// The position just after the bracket that closes the one at `open`, or npos.
size_t closing(const std::string &code, size_t open)
{
    // `open` must be the offset of an opening bracket; anything but the three named ones is
    // treated as an angle bracket. Only brackets of the same kind are counted, which relies on
    // literals and comments having been blanked.
    const char o = code[open];
    const char c = o == '(' ? ')' : o == '[' ? ']' : o == '{' ? '}' : '>';
    int depth = 0;
    // An angle bracket may also be a less-than sign, so its search gives up at a semicolon or
    // brace. For `a < b; c > d` the result is npos.
    for (size_t i = open; i < code.size(); ++i) {
        if (code[i] == o)
            ++depth;
        else if (code[i] == c && --depth == 0)
            return i + 1;
        else if (o == '<' && (code[i] == ';' || code[i] == '{' || code[i] == '}'))
            return std::string::npos;
    }
    return std::string::npos;
}

// Skips spaces to the left first; the result is empty when punctuation or the start of the text
// comes before.
std::string wordBefore(const std::string &code, size_t i)
{
    size_t end = i;
    while (end > 0 && isSpace(code[end - 1]))
        --end;
    size_t start = end;
    while (start > 0 && isWord(code[start - 1]))
        --start;
    return code.substr(start, end - start);
}

// The null character stands for the start of the text. It is neither a word character nor a
// bracket, so callers need no separate check.
char charBefore(const std::string &code, size_t i)
{
    while (i > 0 && isSpace(code[i - 1]))
        --i;
    return i == 0 ? '\0' : code[i - 1];
}

// Does not skip spaces: the result is empty unless i is on a word character.
std::string wordAt(const std::string &code, size_t i)
{
    size_t end = i;
    while (end < code.size() && isWord(code[end]))
        ++end;
    return code.substr(i, end - i);
}

// `close` is one past the brace, so the body is the half-open range from `open` to `close`, in
// offsets of the blanked code.
struct Body {
    size_t open = 0;  // the '{'
    size_t close = 0; // just after the '}'
    size_t at = 0;    // where to report
    std::string what; // "a lambda", "the function f"
};

// Whether the '<' at i opens a template's arguments: it follows a name, its '>' comes before any
// statement ends, nothing between reads as an expression, and a call, braces or a scope follow.
std::optional<size_t> templateArgumentsEnd(const std::string &code, size_t i, size_t limit)
{
    // This alone does not exclude a comparison, as `a < b` has a name before the sign too. The
    // scan below has to find a plausible closing bracket.
    if (!isWord(charBefore(code, i)))
        return std::nullopt;
    int angles = 0;
    int parens = 0;
    // For `std::max<int>(a, b)` the count goes to 1 at `<` and to 0 at `>`, and the parenthesis
    // that follows confirms template arguments. In `a < b && c > d` the `&&` ends the attempt, so
    // the sign stays a comparison.
    for (size_t k = i; k < limit; ++k) {
        const char c = code[k];
        if (c == '(')
            ++parens;
        else if (c == ')' && --parens < 0)
            return std::nullopt;
        else if (c == '<')
            ++angles;
        else if (c == '>' && parens == 0 && --angles == 0) {
            // What follows decides: `>` before a number or a quote, for example, is taken as a
            // comparison. Reaching the limit right after it is accepted.
            const size_t next = skipSpace(code, k + 1);
            if (next >= limit || std::string_view("({:>),;&*").find(code[next]) != std::string_view::npos ||
                isWord(code[next]))
                return k + 1;
            return std::nullopt;
        } else if (c == ';' || c == '{' || c == '}' || c == '?' || c == '!' || c == '"' ||
                   (c == '&' && code[k + 1] == '&') || (c == '|' && code[k + 1] == '|') ||
                   (c == '=' && code[k + 1] == '='))
            return std::nullopt;
    }
    return std::nullopt;
}

// A binary operator of an expression's top level, with its precedence (lower binds looser).
struct Operator {
    size_t pos;
    size_t length;
    int precedence;
};

// Only the order of the levels matters, since readsAsBuilder looks for the lowest one. The named
// levels are those it compares against; the table's plain numbers must keep their places between
// them.
constexpr int commaLevel = 1;
constexpr int conditionalLevel = 2; // also assignment
constexpr int additiveLevel = 11;
constexpr int multiplicativeLevel = 12;

int precedenceOf(std::string_view op)
{
    static const std::array<std::pair<std::string_view, int>, 33> table = {{
        {",", commaLevel},
        {"=", 2},
        {"+=", 2},
        {"-=", 2},
        {"*=", 2},
        {"/=", 2},
        {"%=", 2},
        {"&=", 2},
        {"|=", 2},
        {"^=", 2},
        {"<<=", 2},
        {">>=", 2},
        {"?", 2},
        {":", 2},
        {"||", 3},
        {"&&", 4},
        {"|", 5},
        {"^", 6},
        {"&", 7},
        {"==", 8},
        {"!=", 8},
        {"<", 9},
        {">", 9},
        {"<=", 9},
        {">=", 9},
        {"<=>", 9},
        {"<<", 10},
        {">>", 10},
        {"+", additiveLevel},
        {"-", additiveLevel},
        {"*", multiplicativeLevel},
        {"/", multiplicativeLevel},
        {"%", multiplicativeLevel},
    }};
    // Symbols the table lacks, such as a semicolon, get 0. That is below every real level, so an
    // expression holding one at its top level is not taken for a builder.
    for (const auto &[text, level] : table)
        if (text == op)
            return level;
    return 0;
}

// The binary operators at the top level of code[from, to) (outside brackets and template
// arguments). Unary + - * & and member access are operand parts.
std::vector<Operator> topLevelOperators(const std::string &code, size_t from, size_t to)
{
    std::vector<Operator> found;
    // Tells binary operators from unary ones. In `a + -b` the plus follows an operand and is
    // recorded; the minus follows an operator and is skipped as a sign.
    bool afterOperand = false;
    size_t i = from;
    while (i < to) {
        const char c = code[i];
        if (isSpace(c)) {
            ++i;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            // Jumping over the whole bracket keeps inner operators out: `f(a + b)` has none at its
            // top level. If the bracket does not close within the range, the operators found so
            // far are returned.
            const size_t end = closing(code, i);
            if (end == std::string::npos || end > to)
                return found;
            // A lambda's introducer or a call's arguments continue an operand; a cast's
            // parentheses come before one, which still reads as "after an operand" here.
            i = end;
            afterOperand = true;
            continue;
        }
        // When these are not template arguments, control falls through and the sign is read as an
        // operator below.
        if (c == '<') {
            if (const std::optional<size_t> end = templateArgumentsEnd(code, i, to)) {
                i = *end;
                afterOperand = true;
                continue;
            }
        }
        if (isWord(c) || c == '"' || c == '\'') {
            const std::string word = isWord(c) ? wordAt(code, i) : std::string();
            if (c == '"' || c == '\'') {
                // A search for the same quote is enough, because blanking has removed escaped
                // quotes from the contents. The suffix that follows, such as `_s`, belongs to the
                // operand.
                size_t k = i + 1;
                while (k < to && code[k] != c)
                    ++k;
                i = k + 1;
                while (i < to && isWord(code[i]))
                    ++i; // a suffix
            } else {
                i += word.size();
            }
            // Keywords that start an operand rather than end one.
            afterOperand = !(word == "return" || word == "co_return" || word == "co_await" || word == "new" ||
                             word == "delete" || word == "throw" || word == "sizeof" || word == "co_yield");
            continue;
        }
        // Punctuation: the longest operator that starts here.
        static const std::array<std::string_view, 45> ops = {
            "<<=", ">>=", "<=>", "->*", "...", "->", "::", "++", "--", "&&", "||", "==", "!=", "<=", ">=",
            "<<",  ">>",  "+=",  "-=",  "*=",  "/=", "%=", "&=", "|=", "^=", ".*", "+",  "-",  "*",  "/",
            "%",   "<",   ">",   "&",   "|",   "^",  "=",  "?",  ":",  ",",  "!",  "~",  ".",  ";",  "}"};
        std::string_view op;
        // The first match wins, so the list must stay ordered from three characters to one: `<<=`
        // has to be tried before `<<` and `<`.
        for (std::string_view candidate : ops)
            if (std::string_view(code).substr(i, candidate.size()) == candidate) {
                op = candidate;
                break;
            }
        // A character outside the list, such as an unmatched closing parenthesis, is passed over
        // without changing whether an operand came before.
        if (op.empty()) {
            ++i;
            continue;
        }
        if (op == "->" || op == "::" || op == "." || op == "->*" || op == ".*" || op == "...") {
            afterOperand = false; // a member or scope follows
        } else if (op == "++" || op == "--") {
            // Postfix keeps the operand, prefix starts one: either way the next token is not binary.
        } else if (op == "!" || op == "~") {
            afterOperand = false;
        } else if (afterOperand) {
            found.push_back({i, op.size(), precedenceOf(op)});
            afterOperand = false;
        } else {
            afterOperand = false; // unary + - * &
        }
        i += op.size();
    }
    return found;
}

// lastCallName and lastName look at the final character of an operand, so trailing spaces have to
// go before they run.
std::string trimmed(std::string_view text)
{
    size_t from = 0;
    size_t to = text.size();
    while (from < to && isSpace(text[from]))
        ++from;
    while (to > from && isSpace(text[to - 1]))
        --to;
    return std::string(text.substr(from, to - from));
}

// substr shortens the count by itself, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The name of the last call of an operand ("a.b().text()" → "text"), empty when it ends otherwise.
std::string lastCallName(const std::string &operand)
{
    if (operand.empty() || operand.back() != ')')
        return {};
    // Walks back from the last parenthesis to its partner. In `a.b(c()).text(x)` it stops at the
    // one before x, and the word before that is "text". A bare group such as `(a + b)` has no word
    // there and gives an empty name.
    int depth = 0;
    size_t k = operand.size();
    while (k > 0) {
        --k;
        if (operand[k] == ')')
            ++depth;
        else if (operand[k] == '(' && --depth == 0)
            break;
    }
    return wordBefore(operand, k);
}

// String means Qt string material, which can form a builder. Other covers numbers and also
// std::string, whose + is not Qt's. Unknown leaves the decision to the remaining operands.
enum class Look { String, Other, Unknown };

// Where names are declared: the file's code followed by its header's. A name takes the type of
// its nearest declaration before the use (a local or parameter shadows a member); without one,
// of a declaration in the header or further down the file (a member).
struct Declarations {
    std::string text;
    // Offsets below this size lie in the file's own code and can be compared with the place of a
    // use; those above it come from the header.
    size_t codeSize = 0;
};

// The type a name was declared with (a variable, member, parameter or function), as a look: a
// string type, another type, or unknown when the text does not declare it.
Look declaredLook(const std::string &name, const Declarations &declarations, size_t use)
{
    if (name.empty())
        return Look::Unknown;
    static const std::regex stringType(
        R"(^(const\s+)?(QString|QStringView|QByteArray|QByteArrayView|QLatin1String|QLatin1StringView|QChar|QAnyStringView|QUtf8StringView)\b)");
    // The pattern below would read `return name;` as a declaration of type "return"; these words
    // are dropped for that reason. `auto` is among them because it says nothing about the type.
    static const std::set<std::string> notTypes = {
        "return", "co_return", "co_await", "case",   "new",       "delete", "throw", "else",     "do",     "goto",
        "sizeof", "auto",      "const",    "static", "constexpr", "inline", "using", "typename", "struct", "class"};
    // The pattern is built for each call because it contains the name. The name goes in unescaped,
    // which holds as long as it consists of word characters, as those from lastName do.
    const std::regex declaration(R"(([A-Za-z_][\w:]*(?:<[^;{}()]*>)?)\s*[&*]*\s*(?:const\s*[&*]*\s*)?\b)" + name +
                                 R"(\s*[=;{(,)\[])");
    std::optional<Look> before;
    std::optional<Look> elsewhere;
    const std::string &text = declarations.text;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration); it != std::sregex_iterator(); ++it) {
        const std::string type = (*it)[1].str();
        if (notTypes.count(type) != 0)
            continue;
        const Look look = std::regex_search(type, stringType) ? Look::String : Look::Other;
        const size_t at = size_t(it->position(0));
        // Matches arrive in text order, so overwriting `before` leaves the declaration closest to
        // the use. Among the others the first counts until a string type appears, which then takes
        // precedence.
        if (at < use && at < declarations.codeSize)
            before = look;
        else if (!elsewhere || look == Look::String)
            elsewhere = look;
    }
    return before ? *before : elsewhere ? *elsewhere : Look::Unknown;
}

// The name an operand ends on: "a.b", "p->q()" and "f(x)" end on b, q and f.
std::string lastName(const std::string &operand)
{
    if (!operand.empty() && operand.back() == ')')
        return lastCallName(operand);
    size_t start = operand.size();
    while (start > 0 && isWord(operand[start - 1]))
        --start;
    const std::string name = operand.substr(start);
    // A number such as `10` also consists of word characters but is no name. An operand ending on
    // a bracket, like `items[0]`, gives an empty name too, and declaredLook answers Unknown for
    // it.
    return name.empty() || std::isdigit(static_cast<unsigned char>(name[0])) ? std::string() : name;
}

// The tests run from the most certain evidence to the least: literals, known beginnings, the last
// call, then the declaration of the name. The order matters, as `name.size()` has to count as a
// number even if `name` is a string.
Look lookOf(std::string operand, const Declarations &declarations, size_t use)
{
    // Removing an opening parenthesis can leave its partner behind: `(a + b).size()` becomes `a +
    // b).size()`. lastCallName still finds "size", because it works from the end.
    while (!operand.empty() && (operand[0] == '(' || operand[0] == '+' || operand[0] == '-' || operand[0] == '*' ||
                                operand[0] == '&' || isSpace(operand[0])))
        operand.erase(0, 1); // grouping parentheses, signs, dereferences
    if (operand.empty())
        return Look::Unknown;
    const char first = operand[0];
    if (std::isdigit(static_cast<unsigned char>(first)) || (first == '.' && operand.size() > 1))
        return Look::Other;
    // String and character literals with a Unicode prefix or a Qt suffix are QString material; a plain
    // "…" may still meet a QByteArray, so it reads as unknown.
    if (first == '"' || first == '\'' || startsWith(operand, "R\"") || startsWith(operand, "u8\""))
        return operand.find("\"_") != std::string::npos || operand.find("'_") != std::string::npos ? Look::String
                                                                                                   : Look::Unknown;
    if ((first == 'u' || first == 'U' || first == 'L') && operand.size() > 1 &&
        (operand[1] == '"' || operand[1] == '\''))
        return Look::String;
    // Entries are compared as prefixes. A type name therefore covers its constructor and static
    // functions, as in `QString::number(1)`, while the parenthesis in `tr(` keeps names such as
    // `tree` from matching.
    static const std::array<std::string_view, 17> stringStarts = {
        "QString",         "QStringLiteral",    "QLatin1String", "QLatin1StringView", "QStringView",
        "QUtf8StringView", "QAnyStringView",    "QByteArray",    "QByteArrayView",    "QChar",
        "QLatin1Char",     "QByteArrayLiteral", "tr(",           "QObject::tr(",      "QCoreApplication::translate(",
        "qtTrId(",         "QDir::separator("};
    for (std::string_view start : stringStarts)
        if (startsWith(operand, start))
            return Look::String;
    // Adding to a std::string gives a std::string, so these operands speak against a builder.
    static const std::array<std::string_view, 7> stdStarts = {
        "std::string",    "std::to_string(", "std::format(",    "std::filesystem::path",
        "std::u16string", "std::wstring",    "std::string_view"};
    for (std::string_view start : stdStarts)
        if (startsWith(operand, start))
            return Look::Other;
    static const std::array<std::string_view, 37> numberStarts = {
        "int(",        "unsigned(",     "long(",      "short(",       "char(",           "float(",     "double(",
        "qreal(",      "qsizetype(",    "size_t(",    "std::size_t(", "std::ptrdiff_t(", "qint64(",    "quint64(",
        "qint32(",     "quint32(",      "uint(",      "qRound(",      "qRound64(",       "qFloor(",    "qCeil(",
        "qAbs(",       "qMax(",         "qMin(",      "qBound(",      "std::max(",       "std::min(",  "std::abs(",
        "std::clamp(", "std::floor(",   "std::ceil(", "std::round(",  "std::pow(",       "std::sqrt(", "std::lround(",
        "sizeof",      "std::distance("};
    for (std::string_view start : numberStarts)
        if (startsWith(operand, start))
            return Look::Other;
    if (startsWith(operand, "static_cast<")) {
        // 12 is the length of `static_cast<`; the type is read up to the first closing angle
        // bracket.
        const std::string type = operand.substr(12, operand.find('>') - 12);
        return type.find("QString") != std::string::npos || type.find("QByteArray") != std::string::npos ? Look::String
                                                                                                         : Look::Other;
    }
    // The last call decides the type of a chain: `label.text().size()` ends on size and is a
    // number, `label.size().toString()` would be a string.
    const std::string call = lastCallName(operand);
    static const std::array<std::string_view, 20> stringCalls = {
        "arg",           "toString",       "trimmed",    "simplified",  "toLower",  "toUpper",
        "toHtmlEscaped", "toUtf8",         "toLatin1",   "fileName",    "filePath", "absoluteFilePath",
        "toLocalFile",   "accessibleName", "objectName", "displayName", "text",     "name",
        "title",         "number"};
    for (std::string_view name : stringCalls)
        if (call == name)
            return Look::String;
    static const std::array<std::string_view, 4> stdCalls = {"string", "str", "toStdString", "u8string"};
    for (std::string_view name : stdCalls)
        if (call == name)
            return Look::Other;
    static const std::array<std::string_view, 29> numberCalls = {"size",
                                                                 "count",
                                                                 "length",
                                                                 "width",
                                                                 "height",
                                                                 "x",
                                                                 "y",
                                                                 "top",
                                                                 "bottom",
                                                                 "left",
                                                                 "right",
                                                                 "row",
                                                                 "column",
                                                                 "toInt",
                                                                 "toDouble",
                                                                 "toLongLong",
                                                                 "toUInt",
                                                                 "elapsed",
                                                                 "devicePixelRatio",
                                                                 "lineSpacing",
                                                                 "begin",
                                                                 "end",
                                                                 "cbegin",
                                                                 "cend",
                                                                 "constBegin",
                                                                 "constEnd",
                                                                 "rbegin",
                                                                 "rend",
                                                                 "now"};
    for (std::string_view name : numberCalls)
        if (call == name)
            return Look::Other;
    // Reached after the lists of call names, so a chain that begins with std:: and ends on a known
    // string call has already been answered.
    if (startsWith(operand, "std::"))
        return Look::Other;
    return declaredLook(lastName(operand), declarations, use);
}

// Whether the expression code[from, to) is a string builder by its look.
bool readsAsBuilder(const std::string &code, size_t from, size_t to, const Declarations &declarations)
{
    // Grouping parentheses around the whole expression keep its type.
    for (;;) {
        // The parentheses are removed only if the first one closes at the very end. In `(a) + (b)`
        // it closes after a, so both groups stay and the plus remains visible.
        const size_t a = skipSpace(code, from);
        size_t b = to;
        while (b > a && isSpace(code[b - 1]))
            --b;
        if (a < b && code[a] == '(' && closing(code, a) == b) {
            from = a + 1;
            to = b - 1;
            continue;
        }
        from = a;
        to = b;
        break;
    }
    const std::vector<Operator> ops = topLevelOperators(code, from, to);
    // A single operand is no concatenation, even when it is a string: `auto x = name;` is not
    // reported.
    if (ops.empty())
        return false;
    // The loosest operator is applied last and determines the result. In `a + b == c` that is the
    // comparison, so the expression is a bool and not a builder.
    int lowest = ops.front().precedence;
    for (const Operator &op : ops)
        lowest = std::min(lowest, op.precedence);
    if (lowest == conditionalLevel) {
        // `c ? a : b` is a builder when either branch is; an assignment yields its left side.
        const auto question =
            std::find_if(ops.begin(), ops.end(), [&code](const Operator &op) { return code[op.pos] == '?'; });
        if (question == ops.end() || std::any_of(ops.begin(), ops.end(), [&code](const Operator &op) {
                return op.precedence == conditionalLevel && code[op.pos] != '?' && code[op.pos] != ':';
            }))
            return false;
        // Pairs each colon with its question mark. For `c ? d ? a : b : e` the depth runs 1, 2, 1,
        // 0, so the second colon separates the outer branches. The condition itself is not
        // examined, as it does not affect the type.
        int depth = 0;
        for (auto op = question; op != ops.end(); ++op) {
            depth += code[op->pos] == '?' ? 1 : code[op->pos] == ':' ? -1 : 0;
            if (depth == 0)
                return readsAsBuilder(code, question->pos + 1, op->pos, declarations) ||
                       readsAsBuilder(code, op->pos + 1, to, declarations);
        }
        return false;
    }
    // The multiplicative level stays in for `%`, which Qt's string builder also offers as a
    // concatenation operator.
    if (lowest != additiveLevel && lowest != multiplicativeLevel)
        return false;
    bool plus = false;
    std::vector<std::pair<size_t, size_t>> operands;
    size_t start = from;
    for (const Operator &op : ops) {
        // Tighter operators remain inside their operand: `a + b * c` is split into `a` and `b *
        // c`.
        if (op.precedence != lowest)
            continue;
        const char symbol = code[op.pos];
        if (symbol == '-' || symbol == '*' || symbol == '/')
            return false; // arithmetic: strings have no such operator
        plus = true;
        operands.emplace_back(start, op.pos);
        start = op.pos + op.length;
    }
    operands.emplace_back(start, to);
    if (!plus)
        return false;
    // Records that some operand is known not to be a Qt string. It does not end the loop, because
    // a later string still makes the expression a builder.
    bool sure = false;
    for (const auto &[a, b] : operands) {
        // A product or quotient is a number, whatever its factors.
        const std::vector<Operator> inner = topLevelOperators(code, a, b);
        // `%` is left out of this test, since it may join strings as well.
        if (std::any_of(inner.begin(), inner.end(), [&code](const Operator &op) {
                return op.precedence == multiplicativeLevel && (code[op.pos] == '*' || code[op.pos] == '/');
            })) {
            sure = true;
            continue;
        }
        // The blanked code is the first part of the declarations' text, so the operand's offset
        // `a` can serve directly as the place of use.
        const Look look = lookOf(trimmed(std::string_view(code).substr(a, b - a)), declarations, a);
        if (look == Look::String)
            return true;
        if (look != Look::Unknown)
            sure = true;
    }
    // Without a string among the operands, one known other type is enough to reject: `a + 1` is a
    // number. If nothing is known about any operand, as in `a + b` with undeclared names, the
    // expression is reported, and a spelled-out type silences it.
    return !sure;
}

// Where the expression that starts at `from` ends: at a ';' or ',' of its own level, or at a
// bracket that closes one it did not open.
size_t expressionEnd(const std::string &code, size_t from)
{
    // In `f(a, b) + c, d` the first comma lies at depth 1 and is passed; the second ends the
    // expression. In `if (auto x = a + b)` the closing parenthesis takes the depth below 0 and
    // ends it there.
    int depth = 0;
    for (size_t i = from; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '(' || c == '[' || c == '{')
            ++depth;
        else if ((c == ')' || c == ']' || c == '}') && --depth < 0)
            return i;
        else if ((c == ';' || c == ',') && depth == 0)
            return i;
    }
    return code.size();
}

// Skips what may stand between a declarator's parameters and its body or return type.
size_t skipSpecifiers(const std::string &code, size_t k)
{
    for (;;) {
        k = skipSpace(code, k);
        if (k >= code.size())
            return k;
        if (code[k] == '[' && k + 1 < code.size() && code[k + 1] == '[') {
            // Both opening brackets of an attribute are counted, so this ends behind the second
            // closing one.
            const size_t end = closing(code, k);
            if (end == std::string::npos)
                return k;
            k = end;
            continue;
        }
        // Covers reference qualifiers; `&&` takes two rounds.
        if (code[k] == '&') {
            ++k;
            continue;
        }
        // Empty on punctuation, which then matches no specifier: the loop ends at an arrow, a
        // brace or a semicolon, and the caller decides what that means.
        const std::string word = wordAt(code, k);
        if (word == "mutable" || word == "constexpr" || word == "consteval" || word == "static" || word == "const" ||
            word == "volatile" || word == "override" || word == "final" || word == "noexcept") {
            k = skipSpace(code, k + word.size());
            if (word == "noexcept" && k < code.size() && code[k] == '(') {
                const size_t end = closing(code, k);
                if (end == std::string::npos)
                    return k;
                k = end;
            }
            continue;
        }
        return k;
    }
}

std::string snippet(std::string_view source, size_t from, size_t to)
{
    // Callers pass the original source rather than the blanked code, so that literals appear in
    // the message. Runs of spaces and newlines become one space, and those at either end are
    // dropped.
    std::string text;
    bool space = false;
    for (size_t i = from; i < to && i < source.size(); ++i) {
        if (isSpace(source[i])) {
            space = !text.empty();
            continue;
        }
        if (space)
            text += ' ';
        space = false;
        text += source[i];
    }
    // 87 bytes and three dots keep the result at 90.
    if (text.size() > 90)
        text = text.substr(0, 87) + "...";
    return text;
}

struct Scanner {
    // A view: the text it refers to must outlive the scanner. `code` has the same length and
    // offsets.
    std::string_view source;
    std::string code;
    Declarations declarations;
    // These are not examined for builders, but returnsOf needs them to recognise returns that
    // belong to a nested lambda.
    std::vector<Body> typed;   // bodies whose return type is written out
    std::vector<Body> untyped; // bodies whose return type is deduced
    std::vector<std::pair<size_t, std::string>> findings;

    void report(size_t at, const std::string &text) { findings.emplace_back(at, text); }

    // A lambda whose introducer is at i: records its body.
    void lambdaAt(size_t i)
    {
        // A bracket after an operand is a subscript, as in `a[i]`, `f()[0]` or `"abc"[0]`. After a
        // keyword such as return it opens a lambda although a word comes before it.
        const char before = charBefore(code, i);
        if (isWord(before)) {
            const std::string word = wordBefore(code, i);
            if (word != "return" && word != "co_return" && word != "co_await" && word != "co_yield" && word != "throw")
                return;
        } else if (before == ')' || before == ']' || before == '>' || before == '"' || before == '\'') {
            return;
        }
        size_t k = closing(code, i);
        if (k == std::string::npos)
            return;
        k = skipSpace(code, k);
        // Template parameters, as in `[]<typename T>(T x)`. The parameter list after them is
        // optional, so `[] { … }` passes both steps untouched.
        if (k < code.size() && code[k] == '<') {
            k = closing(code, k);
            if (k == std::string::npos)
                return;
            k = skipSpace(code, k);
        }
        if (k < code.size() && code[k] == '(') {
            k = closing(code, k);
            if (k == std::string::npos)
                return;
        }
        k = skipSpecifiers(code, k);
        bool declared = false;
        if (code.compare(k, 2, "->") == 0) {
            declared = true;
            // The written return type is skipped by going to the next brace.
            k = code.find('{', k);
            if (k == std::string::npos)
                return;
        }
        if (k >= code.size() || code[k] != '{')
            return;
        const size_t end = closing(code, k);
        if (end == std::string::npos)
            return;
        (declared ? typed : untyped).push_back({k, end, i, "a lambda without a declared return type"});
    }

    // A declaration that starts with `auto` (or `decltype(auto)`) at i, whose `auto` ends at k.
    void autoAt(size_t i, size_t k)
    {
        // `template auto …` is an explicit instantiation, which has no body to examine.
        if (isWord(charBefore(code, i)) && wordBefore(code, i) == "template")
            return;
        k = skipSpace(code, k);
        while (k < code.size() && (code[k] == '&' || isSpace(code[k])))
            ++k;
        if (k >= code.size() || !isWord(code[k]))
            return; // a pointer, a structured binding, a parameter without a name
        size_t nameEnd = k;
        while (nameEnd < code.size() && (isWord(code[nameEnd]) || code.compare(nameEnd, 2, "::") == 0))
            nameEnd += code.compare(nameEnd, 2, "::") == 0 ? 2 : 1;
        const std::string name = code.substr(k, nameEnd - k);
        if (name == "const" || name == "operator" || name.find("operator") != std::string::npos)
            return;
        size_t next = skipSpace(code, nameEnd);
        if (next >= code.size())
            return;
        // If the initialiser is a lambda, its brackets are skipped as operands and nothing is
        // found here. run reaches the lambda by its own introducer.
        if (code[next] == '=' && code.compare(next, 2, "==") != 0) {
            const size_t end = expressionEnd(code, next + 1);
            if (readsAsBuilder(code, next + 1, end, declarations))
                report(i, "`auto " + name + "` keeps the string builder of `" + snippet(source, next + 1, end) +
                              "`: spell its type (QString)");
            return;
        }
        if (code[next] == '{') {
            // closing returns the offset behind the brace, so `end - 1` leaves the brace out of
            // the expression.
            const size_t end = closing(code, next);
            if (end != std::string::npos && readsAsBuilder(code, next + 1, end - 1, declarations))
                report(i, "`auto " + name + "` keeps the string builder of `" + snippet(source, next + 1, end - 1) +
                              "`: spell its type (QString)");
            return;
        }
        // This leaves, among others, a range-for variable followed by a colon and a parameter
        // followed by a comma.
        if (code[next] != '(')
            return;
        const size_t parametersEnd = closing(code, next);
        if (parametersEnd == std::string::npos)
            return;
        const size_t after = skipSpecifiers(code, parametersEnd);
        if (after >= code.size())
            return;
        // A function declaration such as `auto f(int a);` looks the same up to here. Its parameter
        // list has no string concatenation at the top level, so readsAsBuilder turns it down.
        if (code[after] == ';') { // `auto x(a + b);`
            if (readsAsBuilder(code, next + 1, parametersEnd - 1, declarations))
                report(i, "`auto " + name + "` keeps the string builder of `" +
                              snippet(source, next + 1, parametersEnd - 1) + "`: spell its type (QString)");
            return;
        }
        // An arrow means the return type is written out. What is left is a definition whose type
        // is deduced, so its body is kept for the second pass.
        if (code.compare(after, 2, "->") == 0 || code[after] != '{')
            return;
        const size_t end = closing(code, after);
        if (end != std::string::npos)
            untyped.push_back({after, end, i, "the function " + name + ", declared auto,"});
    }

    void returnsOf(const Body &body)
    {
        // Must run after the whole code has been scanned: a nested lambda is recorded later than
        // the body around it, and its returns would otherwise be blamed on the outer one.
        for (size_t i = body.open + 1; i < body.close; ++i) {
            if (!(code.compare(i, 6, "return") == 0 || code.compare(i, 9, "co_return") == 0) ||
                (i > 0 && isWord(code[i - 1])))
                continue;
            // The lengths of `return` and `co_return`. The `return` inside `co_return` is not met
            // a second time, because an underscore comes before it.
            const size_t from = i + (code[i] == 'r' ? 6 : 9);
            if (from < code.size() && isWord(code[from]))
                continue;
            // True if a recorded body inside this one contains the return, which then belongs to
            // that lambda.
            const auto inner = [i, &body](const std::vector<Body> &bodies) {
                return std::any_of(bodies.begin(), bodies.end(), [i, &body](const Body &other) {
                    return other.open > body.open && other.close <= body.close && other.open < i && i < other.close;
                });
            };
            if (inner(typed) || inner(untyped))
                continue;
            // A plain `return;` gives an empty range, which has no operators and is not reported.
            const size_t end = expressionEnd(code, from);
            if (readsAsBuilder(code, from, end, declarations))
                report(i, body.what + " returns the string builder of `" + snippet(source, from, end) +
                              "`: declare `-> QString` (or the type it should be)");
        }
    }

    void run()
    {
        for (size_t i = 0; i < code.size(); ++i) {
            // Neither bracket of a `[[` pair may start a lambda; attributes are not introducers.
            if (code[i] == '[' && !(i + 1 < code.size() && code[i + 1] == '[') && !(i > 0 && code[i - 1] == '['))
                lambdaAt(i);
            if (code.compare(i, 4, "auto") == 0 && (i == 0 || !isWord(code[i - 1])) &&
                (i + 4 >= code.size() || !isWord(code[i + 4]))) {
                // `decltype(` has 9 characters: the finding is placed at its start, and the name
                // is looked for behind the closing parenthesis.
                if (i >= 9 && code.compare(i - 9, 9, "decltype(") == 0 && code.compare(i + 4, 1, ")") == 0)
                    autoAt(i - 9, i + 5);
                else
                    autoAt(i, i + 4);
            }
        }
        for (const Body &body : untyped)
            returnsOf(body);
        // Offsets compare first, so findings come out in source order although the two passes
        // mixed them. unique removes only neighbours and therefore needs the sort.
        std::sort(findings.begin(), findings.end());
        findings.erase(std::unique(findings.begin(), findings.end()), findings.end());
    }
};

} // namespace builders

std::vector<std::string> keptStringBuilders(std::string_view source, std::string_view header)
{
    std::string code = builders::blanked(source);
    // Has to be built before `code` is moved into the scanner, as both its text and its size are
    // taken from it. The newline keeps the last word of the file apart from the first of the
    // header.
    builders::Declarations declarations{code + "\n" + builders::blanked(header), code.size()};
    builders::Scanner scanner{source, std::move(code), std::move(declarations), {}, {}, {}};
    scanner.run();
    std::vector<std::string> lines;
    for (const auto &[at, text] : scanner.findings)
        lines.push_back("line " + std::to_string(builders::lineAt(scanner.code, at)) + ": " + text);
    return lines;
}

// Each folder must exist, or the directory iterator throws. Folders should not overlap, since a
// file reached twice is also reported twice.
std::vector<std::string> keptStringBuildersInTree(const std::filesystem::path &root,
                                                  const std::vector<std::string> &folders)
{
    std::vector<std::filesystem::path> files;
    for (const std::string &folder : folders)
        for (const auto &entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp" || extension == ".inc"))
                files.push_back(entry.path());
        }
    std::sort(files.begin(), files.end());
    std::vector<std::string> problems;
    for (const std::filesystem::path &file : files) {
        const auto read = [](const std::filesystem::path &path) {
            std::ifstream in(path, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        };
        std::filesystem::path header = file;
        // For `x.cpp` or `x.inc` this is the `x.h` beside it, whose member declarations help to
        // type the operands. A header yields its own path and is scanned without a second text.
        header.replace_extension(".h");
        const std::string relative = std::filesystem::relative(file, root).generic_string();
        const std::string headerText = header != file && std::filesystem::exists(header) ? read(header) : std::string();
        for (const std::string &finding : keptStringBuilders(read(file), headerText))
            problems.push_back(relative + ":" + finding.substr(5));
    }
    return problems;
}

} // namespace vexlor::test
