#include "VexlorOS/local_runtime/LocalToolExecutor.h"

#include "VexlorOS/local_runtime/LocalSearch.h"
#include "VexlorOS/model/JSONCoding.h"
#include "tests/support/AsPlainUser.h"
#include "tests/support/ManualWaits.h"
#include "tests/support/RunTask.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <map>
#include <thread>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#if defined(__SANITIZE_ADDRESS__)
#include <cstddef>
// From the sanitizer runtime; Debian ships no header for it with g++ 12.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vexlor;
using vexlor::test::ManualWaits;

namespace {

class LocalToolExecutorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString pathOf(const QString &relative) const { return folder.filePath(relative); }

    void write(const QString &relative, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(pathOf(relative)).absolutePath());
        QFile file(pathOf(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QByteArray contents(const QString &relative) const
    {
        QFile file(pathOf(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    LocalToolExecutor executor() const { return LocalToolExecutor(folder.path()); }

    LocalToolResult run(const LocalToolExecutor &tools, const QString &name, const char *argumentsJSON,
                        std::chrono::milliseconds limit = 20s) const
    {
        const JSONValue arguments = decodeJSONValue(QByteArrayView(argumentsJSON));
        return test::runTask(tools.execute(name, *arguments.asObject()), limit);
    }
    LocalToolResult run(const QString &name, const char *argumentsJSON) const
    {
        return run(executor(), name, argumentsJSON);
    }

    QTemporaryDir folder;
};

struct Case {
    const char *name;
    const char *arguments;
    bool ok;
    QString output;
};

void expectCases(const LocalToolExecutorTest &, const std::vector<Case> &cases,
                 const std::function<LocalToolResult(const Case &)> &runCase)
{
    for (const auto &c : cases) {
        const LocalToolResult result = runCase(c);
        EXPECT_EQ(result.ok, c.ok) << c.name << " " << c.arguments << " -> " << result.output.toStdString();
        EXPECT_EQ(result.output.toStdString(), c.output.toStdString()) << c.name << " " << c.arguments;
    }
}

// A process that is gone or only waits to be reaped.
bool processIsGone(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

// Bytes currently allocated on the heap. AddressSanitizer keeps freed blocks in quarantine, so
// the resident size says nothing under it; both allocators can tell what is live.
qint64 liveHeapBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    return qint64(mallinfo2().uordblks);
#endif
}

} // namespace

TEST_F(LocalToolExecutorTest, MissingArgumentsAndUnknownToolsFailWithFixedTexts)
{
    expectCases(*this,
                {
                    {"shell", "{}", false, u"shell: missing command"_s},
                    {"shell", R"({"command":""})", false, u"shell: missing command"_s},
                    {"shell", R"({"command":5})", false, u"shell: missing command"_s},
                    {"read_file", R"({"path":3})", false, u"read_file: missing path"_s},
                    {"write_file", R"({"path":"a.txt"})", false, u"write_file: missing path or content"_s},
                    {"edit_file", R"({"path":"a.txt","old_string":"x"})", false,
                     u"edit_file: missing path, old_string, or new_string"_s},
                    {"grep", R"({"pattern":""})", false, u"grep: missing pattern"_s},
                    {"show_image", R"({"path":"a.png"})", false, u"Unknown tool: show_image"_s},
                    {"Shell", R"({"command":"true"})", false, u"Unknown tool: Shell"_s},
                },
                [&](const Case &c) { return run(QString::fromUtf8(c.name), c.arguments); });
}

TEST_F(LocalToolExecutorTest, ReadFileHonoursOffsetAndLimit)
{
    write(u"five.txt"_s, "one\ntwo\nthree\nfour\nfive");
    write(u"trailing.txt"_s, "a\r\nb\n");
    write(u"binary.dat"_s, "ok\xff\xfe");
    QDir(folder.path()).mkdir(u"sub"_s);
    expectCases(*this,
                {
                    {"", R"({"path":"five.txt","offset":3,"limit":2})", true, u"three\nfour"_s},
                    {"", R"({"path":"five.txt","offset":10})", true, u""_s},
                    {"", R"({"path":"five.txt","offset":0,"limit":0})", true, u"one\ntwo\nthree\nfour\nfive"_s},
                    {"", R"({"path":"five.txt","offset":-4,"limit":-1})", true, u"one\ntwo\nthree\nfour\nfive"_s},
                    // Non-integral numbers and texts are not integers: ignored.
                    {"", R"({"path":"five.txt","offset":2.5,"limit":"1"})", true, u"one\ntwo\nthree\nfour\nfive"_s},
                    {"", R"({"path":"five.txt","offset":5,"limit":1e30})", true, u"five"_s},
                    // A final line feed leaves an empty last line; carriage returns stay.
                    {"", R"({"path":"trailing.txt"})", true, u"a\r\nb\n"_s},
                    {"", R"({"path":"trailing.txt","offset":3})", true, u""_s},
                    {"", R"({"path":"trailing.txt","limit":1})", true, u"a\r"_s},
                    {"", R"({"path":"missing.txt"})", false, u"Cannot read missing.txt"_s},
                    {"", R"({"path":"sub"})", false, u"Cannot read sub"_s},
                    {"", R"({"path":"binary.dat"})", false, u"Cannot read binary.dat"_s},
                },
                [&](const Case &c) { return run(u"read_file"_s, c.arguments); });
    // A named pipe or a device is not a file to read: the call must not wait for a writer or
    // read without end.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pathOf(u"pipe"_s)).constData(), 0600), 0);
    EXPECT_EQ(run(u"read_file"_s, R"({"path":"pipe"})"), LocalToolResult::failure(u"Cannot read pipe"_s));
    EXPECT_EQ(run(u"read_file"_s, R"({"path":"/dev/zero"})"),
              LocalToolResult::failure(u"read_file: /dev/zero is outside the project folder"_s));
    EXPECT_EQ(run(u"edit_file"_s, R"({"path":"pipe","old_string":"a","new_string":"b"})"),
              LocalToolResult::failure(u"edit_file: cannot read pipe"_s));
    // An absolute path is read as given.
    const QByteArray absolute = R"({"path":")" + pathOf(u"five.txt"_s).toUtf8() + R"(","limit":1})";
    EXPECT_EQ(run(u"read_file"_s, absolute.constData()), LocalToolResult::success(u"one"_s));
}

TEST_F(LocalToolExecutorTest, ReadFileAppliesTheOutputCap)
{
    write(u"long.txt"_s, QByteArray(20000, 'x'));
    const LocalToolResult result = run(u"read_file"_s, R"({"path":"long.txt"})");
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.output, QString(16000, u'x') + u"\n… [output truncated]"_s);
}

TEST_F(LocalToolExecutorTest, WriteFileCreatesFoldersAndCountsUtf8Bytes)
{
    EXPECT_EQ(run(u"write_file"_s, R"({"path":"new/deeper/e.txt","content":"é"})"),
              LocalToolResult::success(u"Wrote new/deeper/e.txt (2 bytes)"_s));
    EXPECT_EQ(contents(u"new/deeper/e.txt"_s), "\xc3\xa9");

    write(u"old.txt"_s, "a much longer old content");
    EXPECT_EQ(run(u"write_file"_s, R"({"path":"old.txt","content":"new 🚀"})"),
              LocalToolResult::success(u"Wrote old.txt (8 bytes)"_s));
    EXPECT_EQ(contents(u"old.txt"_s), "new \xf0\x9f\x9a\x80");
    EXPECT_EQ(run(u"write_file"_s, R"({"path":"empty.txt","content":""})"),
              LocalToolResult::success(u"Wrote empty.txt (0 bytes)"_s));
    EXPECT_EQ(contents(u"empty.txt"_s), "");

    // A parent that is a file, and a target that is a folder, cannot be written.
    write(u"blocker"_s, "file");
    LocalToolResult result = run(u"write_file"_s, R"({"path":"blocker/x.txt","content":"x"})");
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.output.startsWith(u"Cannot write blocker/x.txt: "_s)) << result.output.toStdString();
    EXPECT_GT(result.output.size(), QString(u"Cannot write blocker/x.txt: "_s).size());
    QDir(folder.path()).mkdir(u"adir"_s);
    result = run(u"write_file"_s, R"({"path":"adir","content":"x"})");
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.output.startsWith(u"Cannot write adir: "_s)) << result.output.toStdString();
    EXPECT_TRUE(QFileInfo(pathOf(u"adir"_s)).isDir());
}

TEST_F(LocalToolExecutorTest, EditFileReplacesAndReportsCounts)
{
    struct EditCase {
        QByteArray before;
        const char *arguments;
        LocalToolResult result;
        QByteArray after;
    };
    const std::vector<EditCase> cases = {
        {"x = 1\nx = 1\n", R"({"path":"f.txt","old_string":"x = 1","new_string":"y"})",
         LocalToolResult::failure(
             u"edit_file: old_string occurs 2 times in f.txt; add more context or set replace_all"_s),
         "x = 1\nx = 1\n"},
        {"x = 1\nx = 1\n", R"({"path":"f.txt","old_string":"x = 1","new_string":"y","replace_all":true})",
         LocalToolResult::success(u"Edited f.txt (2 replacements)"_s), "y\ny\n"},
        {"only once", R"({"path":"f.txt","old_string":"once","new_string":"twice","replace_all":true})",
         LocalToolResult::success(u"Edited f.txt (1 replacement)"_s), "only twice"},
        {"café au lait", R"({"path":"f.txt","old_string":"café","new_string":"thé"})",
         LocalToolResult::success(u"Edited f.txt (1 replacement)"_s), "th\xc3\xa9 au lait"},
        // Occurrences are counted without overlap, from the left.
        {"aaa", R"({"path":"f.txt","old_string":"aa","new_string":"b"})",
         LocalToolResult::success(u"Edited f.txt (1 replacement)"_s), "ba"},
        {"abc", R"({"path":"f.txt","old_string":"zzz","new_string":"y"})",
         LocalToolResult::failure(u"edit_file: old_string not found in f.txt"_s), "abc"},
        {"abc", R"({"path":"f.txt","old_string":"","new_string":"y"})",
         LocalToolResult::failure(u"edit_file: old_string not found in f.txt"_s), "abc"},
        // A byte order mark survives the edit.
        {"\xef\xbb\xbfkey=1", R"({"path":"f.txt","old_string":"=1","new_string":"=2"})",
         LocalToolResult::success(u"Edited f.txt (1 replacement)"_s), "\xef\xbb\xbfkey=2"},
        {"ok\xff", R"({"path":"f.txt","old_string":"ok","new_string":"y"})",
         LocalToolResult::failure(u"edit_file: cannot read f.txt"_s), "ok\xff"},
    };
    for (const auto &c : cases) {
        write(u"f.txt"_s, c.before);
        EXPECT_EQ(run(u"edit_file"_s, c.arguments), c.result) << c.arguments;
        EXPECT_EQ(contents(u"f.txt"_s), c.after) << c.arguments;
    }
    EXPECT_EQ(run(u"edit_file"_s, R"({"path":"nope.txt","old_string":"a","new_string":"b"})"),
              LocalToolResult::failure(u"edit_file: cannot read nope.txt"_s));
}

// A file the user made read-only is theirs to keep: neither tool replaces it, whatever the folder
// allows, and both say why in the words the tools always used. Run as a user without privileges
// would (root's override of permissions dropped).
TEST_F(LocalToolExecutorTest, WriteAndEditLeaveAFileTheUserMadeReadOnly)
{
    write(u"ro.txt"_s, "keep me\n");
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(pathOf(u"ro.txt"_s), readOnly));
    const QString refused = u"Existing file "_s + pathOf(u"ro.txt"_s) + u" is not writable"_s;
    struct Row {
        const char *tool;
        const char *arguments;
        QString output;
    };
    const std::vector<Row> rows = {
        {"write_file", R"({"path":"ro.txt","content":"x"})", u"Cannot write ro.txt: "_s + refused},
        {"edit_file", R"({"path":"ro.txt","old_string":"keep","new_string":"lose"})",
         u"edit_file: cannot write ro.txt: "_s + refused},
    };
    const test::AsPlainUser plain;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tool);
        EXPECT_EQ(run(QString::fromUtf8(row.tool), row.arguments), LocalToolResult::failure(row.output));
        EXPECT_EQ(contents(u"ro.txt"_s), "keep me\n");
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(pathOf(u"ro.txt"_s)).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0444u);
    }
    // A file the user may write is written as ever.
    write(u"rw.txt"_s, "keep me\n");
    EXPECT_EQ(run(u"edit_file"_s, R"({"path":"rw.txt","old_string":"keep","new_string":"lose"})"),
              LocalToolResult::success(u"Edited rw.txt (1 replacement)"_s));
    EXPECT_EQ(run(u"write_file"_s, R"({"path":"rw.txt","content":"x"})"),
              LocalToolResult::success(u"Wrote rw.txt (1 bytes)"_s));
}

TEST_F(LocalToolExecutorTest, ListDirSortsByCodePointAndMarksFolders)
{
    write(u"b.txt"_s, "b");
    write(u"A.txt"_s, "a");
    write(u"src/main.cpp"_s, "");
    write(u".git/HEAD"_s, "");
    write(u".hidden"_s, "");
    QDir(folder.path()).mkpath(u"empty"_s);
    EXPECT_EQ(run(u"list_dir"_s, "{}"), LocalToolResult::success(u"A.txt\nb.txt\nempty/\nsrc/"_s));
    EXPECT_EQ(run(u"list_dir"_s, R"({"path":""})"), LocalToolResult::success(u"A.txt\nb.txt\nempty/\nsrc/"_s));
    EXPECT_EQ(run(u"list_dir"_s, R"({"path":"src"})"), LocalToolResult::success(u"main.cpp"_s));
    EXPECT_EQ(run(u"list_dir"_s, R"({"path":"empty"})"), LocalToolResult::success(u""_s));
    // The failure names the resolved absolute path, not the model's text.
    EXPECT_EQ(run(u"list_dir"_s, R"({"path":"nowhere"})"),
              LocalToolResult::failure(u"Cannot list "_s + pathOf(u"nowhere"_s) + u": No such file or directory"_s));
}

// The file tools reach only what really lies in the bound folder, however the model spells the
// path: "..", absolute paths, and symbolic links (to a folder, to a file, to a file not there yet)
// that lead out are refused with a plain error and touch nothing outside; the same spellings that
// stay inside work. The shell is not confined.
TEST(LocalToolExecutorConfinement, FileToolsStayInsideTheFolder)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QDir root(base.path());
    ASSERT_TRUE(root.mkpath(u"project/sub"_s));
    ASSERT_TRUE(root.mkpath(u"sibling"_s));
    // A sibling whose name extends the folder's: outside, although its path starts the same.
    ASSERT_TRUE(root.mkpath(u"project2"_s));
    const auto put = [&](const QString &relative, const QByteArray &bytes) {
        QFile file(root.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const auto contents = [&](const QString &relative) {
        QFile file(root.filePath(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    put(u"sibling/secret.txt"_s, "SECRET outside\n");
    put(u"sibling/out.png"_s, "png");
    put(u"project2/other.txt"_s, "SECRET next door\n");
    put(u"project/notes.txt"_s, "inside notes\n");
    put(u"project/in.png"_s, "png");
    const auto link = [&](const QString &target, const QString &name) {
        ASSERT_TRUE(QFile::link(target, root.filePath(u"project/"_s + name))) << name.toStdString();
    };
    link(u"../sibling"_s, u"link_out"_s);
    link(root.filePath(u"sibling/secret.txt"_s), u"file_link"_s);
    link(u"../sibling/new.txt"_s, u"dangling"_s);
    link(u"../sibling/out.png"_s, u"image_link.png"_s);
    link(u"notes.txt"_s, u"inner_link"_s);
    link(u"sub/.."_s, u"self_link"_s);
    // Links whose targets stay inside are followed, absolute ones included; a chain is followed to
    // its end, and decided there.
    link(root.filePath(u"project/notes.txt"_s), u"absolute_inner"_s);
    link(root.filePath(u"project"_s), u"absolute_self"_s);
    link(u"made_through_link.txt"_s, u"dangling_inner"_s);
    link(u"chain_two"_s, u"chain_one"_s);
    link(u"../sibling/secret.txt"_s, u"chain_two"_s);
    link(u"/"_s, u"system_root"_s);
    const QString project = root.filePath(u"project"_s);
    const QString sibling = root.filePath(u"sibling"_s);
    const LocalToolExecutor tools(project);

    const auto run = [&](const QString &name, const QByteArray &arguments) {
        const JSONValue decoded = decodeJSONValue(QByteArrayView(arguments));
        return test::runTask(tools.execute(name, *decoded.asObject()), 20s);
    };
    const auto outside = [](const char *tool, const QString &path) {
        return LocalToolResult::failure(QString::fromUtf8(tool) + u": "_s + path + u" is outside the project folder"_s);
    };
    struct Row {
        const char *tool;
        QString path;
        QByteArray more;                 // further arguments, JSON members with a leading comma
        std::optional<QString> okOutput; // nothing: refused as outside
    };
    const QString secret = sibling + u"/secret.txt"_s;
    const std::vector<Row> table = {
        {"read_file", u"../sibling/secret.txt"_s, "", std::nullopt},
        {"read_file", secret, "", std::nullopt},
        {"read_file", u"sub/../../sibling/secret.txt"_s, "", std::nullopt},
        {"read_file", u"link_out/secret.txt"_s, "", std::nullopt},
        {"read_file", u"file_link"_s, "", std::nullopt},
        {"read_file", u"../project2/other.txt"_s, "", std::nullopt},
        {"read_file", u"sub/../notes.txt"_s, "", u"inside notes\n"_s},
        {"read_file", u"inner_link"_s, "", u"inside notes\n"_s},
        {"read_file", u"self_link/notes.txt"_s, "", u"inside notes\n"_s},
        {"read_file", project + u"/notes.txt"_s, "", u"inside notes\n"_s},
        {"read_file", u"absolute_inner"_s, "", u"inside notes\n"_s},
        {"read_file", u"absolute_self/sub/../notes.txt"_s, "", u"inside notes\n"_s},
        {"read_file", u"../project/notes.txt"_s, "", u"inside notes\n"_s},
        {"read_file", u"chain_one"_s, "", std::nullopt},
        {"read_file", u"system_root/etc/hostname"_s, "", std::nullopt},
        // A link of the system's own (a process's root) is read as the text it shows, like any other.
        {"read_file", u"/proc/self/root"_s + project + u"/notes.txt"_s, "", u"inside notes\n"_s},
        {"write_file", u"../sibling/written.txt"_s, R"(,"content":"x")", std::nullopt},
        {"write_file", u"dangling"_s, R"(,"content":"x")", std::nullopt},
        {"write_file", u"link_out/written.txt"_s, R"(,"content":"x")", std::nullopt},
        {"write_file", u"missing/../../sibling/written.txt"_s, R"(,"content":"x")", std::nullopt},
        {"write_file", u"fresh/deep/new.txt"_s, R"(,"content":"x")", u"Wrote fresh/deep/new.txt (1 bytes)"_s},
        {"write_file", u"chain_one"_s, R"(,"content":"x")", std::nullopt},
        {"write_file", u"missing/../../project2/written.txt"_s, R"(,"content":"x")", std::nullopt},
        {"write_file", u"dangling_inner"_s, R"(,"content":"made")", u"Wrote dangling_inner (4 bytes)"_s},
        {"edit_file", u"file_link"_s, R"(,"old_string":"SECRET","new_string":"gone")", std::nullopt},
        {"edit_file", u"../sibling/secret.txt"_s, R"(,"old_string":"SECRET","new_string":"gone")", std::nullopt},
        {"list_dir", u"/"_s, "", std::nullopt},
        {"list_dir", u".."_s, "", std::nullopt},
        {"list_dir", u"link_out"_s, "", std::nullopt},
        {"list_dir", u"system_root"_s, "", std::nullopt},
        {"list_dir", u"absolute_self/sub"_s, "", u""_s},
        {"list_dir", u"sub/.."_s, "",
         u"absolute_inner\nabsolute_self/\nchain_one\nchain_two\ndangling\ndangling_inner\nfile_link\nfresh/\n"
         u"image_link.png\nin.png\ninner_link\nlink_out/\nmade_through_link.txt\nnotes.txt\nself_link/\nsub/\n"
         u"system_root/"_s},
        {"grep", u".."_s, R"(,"pattern":"SECRET")", std::nullopt},
        {"grep", u"file_link"_s, R"(,"pattern":"SECRET")", std::nullopt},
        {"grep", sibling, R"(,"pattern":"SECRET")", std::nullopt},
        // The folder's own search does not follow the links that lead out.
        {"grep", u""_s, R"(,"pattern":"SECRET")", u"No matches."_s},
    };
    for (const Row &row : table) {
        const QByteArray arguments = R"({"path":")" + row.path.toUtf8() + "\"" + row.more + "}";
        SCOPED_TRACE(std::string(row.tool) + " " + arguments.toStdString());
        const LocalToolResult result = run(QString::fromUtf8(row.tool), arguments);
        if (row.okOutput)
            EXPECT_EQ(result, LocalToolResult::success(*row.okOutput));
        else
            EXPECT_EQ(result, outside(row.tool, row.path));
    }
    // Nothing outside was written or changed.
    EXPECT_EQ(QDir(sibling).entryList(QDir::Files, QDir::Name), (QStringList{u"out.png"_s, u"secret.txt"_s}));
    EXPECT_EQ(contents(u"sibling/secret.txt"_s), "SECRET outside\n");
    EXPECT_EQ(contents(u"project/fresh/deep/new.txt"_s), "x");
    // A write through a link that stays inside writes its target and leaves the link.
    EXPECT_EQ(contents(u"project/made_through_link.txt"_s), "made");
    EXPECT_TRUE(QFileInfo(root.filePath(u"project/dangling_inner"_s)).isSymLink());
    EXPECT_EQ(QDir(root.filePath(u"project2"_s)).entryList(QDir::Files), QStringList{u"other.txt"_s});

    // Images: only the folder's own are loaded for display.
    EXPECT_TRUE(tools.loadImage(u"in.png"_s).has_value());
    EXPECT_FALSE(tools.loadImage(u"../sibling/out.png"_s).has_value());
    EXPECT_FALSE(tools.loadImage(sibling + u"/out.png"_s).has_value());
    EXPECT_FALSE(tools.loadImage(u"image_link.png"_s).has_value());

    // The shell runs commands in the folder with the user's rights, as it always has.
    EXPECT_EQ(run(u"shell"_s, R"({"command":"cat ../sibling/secret.txt"})"),
              LocalToolResult::success(u"SECRET outside\n"_s));

    // A bound folder that is gone holds nothing, and makes nothing either; a path elsewhere is
    // still outside.
    const LocalToolExecutor gone(root.filePath(u"gone"_s));
    const auto runGone = [&](const QString &name, const QByteArray &arguments) {
        const JSONValue decoded = decodeJSONValue(QByteArrayView(arguments));
        return test::runTask(gone.execute(name, *decoded.asObject()), 20s);
    };
    EXPECT_EQ(runGone(u"write_file"_s, R"({"path":"a.txt","content":"x"})"),
              LocalToolResult::failure(u"Cannot write a.txt: No such file or directory"_s));
    EXPECT_FALSE(QFileInfo::exists(root.filePath(u"gone"_s)));
    EXPECT_EQ(runGone(u"read_file"_s, R"({"path":")" + secret.toUtf8() + R"("})"), outside("read_file", secret));
}

// A folder of the project swapped for a link to a folder outside, and back, over and over from
// another thread (as a command of the session's own shell could do) while the file tools work in
// it: whatever each call finds, it never reads, lists, searches, shows or writes what is outside.
TEST(LocalToolExecutorConfinement, AFolderSwappedForALinkMeanwhileNeverLeadsOut)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QDir root(base.path());
    ASSERT_TRUE(root.mkpath(u"project/d"_s));
    ASSERT_TRUE(root.mkpath(u"outside"_s));
    const auto put = [&](const QString &relative, const QByteArray &bytes) {
        QFile file(root.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    put(u"project/d/file.txt"_s, "inside line\n");
    put(u"project/d/pic.png"_s, "inside png");
    put(u"outside/file.txt"_s, "SECRET-CONTENT line\n");
    put(u"outside/pic.png"_s, "SECRET-PNG");
    put(u"outside/only-outside.txt"_s, "SECRET-CONTENT\n");
    const QByteArray folder = QFile::encodeName(root.filePath(u"project/d"_s));
    const QByteArray swapLink = QFile::encodeName(root.filePath(u"project/swap"_s));
    ASSERT_EQ(::symlink("../outside", swapLink.constData()), 0);
    const auto identity = [&](const QString &relative) {
        struct stat status {};
        ::stat(QFile::encodeName(root.filePath(relative)).constData(), &status);
        return std::pair(status.st_ino, status.st_mtim.tv_nsec + status.st_mtim.tv_sec * 1'000'000'000LL);
    };
    const auto secretBefore = identity(u"outside/file.txt"_s);

    // Each exchange swaps the folder and the link in one step: "d" is one or the other at any moment.
    std::atomic<bool> stop = false;
    std::atomic<qint64> swaps = 0;
    std::thread swapper([&] {
        while (!stop.load()) {
            if (::renameat2(AT_FDCWD, folder.constData(), AT_FDCWD, swapLink.constData(), RENAME_EXCHANGE) == 0)
                ++swaps;
        }
    });
    const LocalToolExecutor tools(root.filePath(u"project"_s));
    const auto run = [&](const QString &name, const QByteArray &arguments) {
        const JSONValue decoded = decodeJSONValue(QByteArrayView(arguments));
        return test::runTask(tools.execute(name, *decoded.asObject()), 30s);
    };
    std::vector<QString> leaks;
    const auto check = [&](const char *what, const QString &output) {
        if (output.contains(u"SECRET"_s) || output.contains(u"only-outside"_s))
            leaks.push_back(QString::fromUtf8(what) + u": "_s + output);
    };
    constexpr int rounds = 300;
    for (int round = 0; round < rounds && leaks.empty(); ++round) {
        // Every call meets a folder that changed since the one before.
        const qint64 seen = swaps.load();
        ASSERT_TRUE(test::waitUntil([&] { return swaps.load() > seen; }));
        check("read_file", run(u"read_file"_s, R"({"path":"d/file.txt"})").output);
        const QByteArray write = R"({"path":"d/race-)" + QByteArray::number(round) + R"(.txt","content":"x"})";
        check("write_file", run(u"write_file"_s, write).output);
        check("edit_file",
              run(u"edit_file"_s, R"({"path":"d/file.txt","old_string":"line","new_string":"line"})").output);
        check("list_dir", run(u"list_dir"_s, R"({"path":"d"})").output);
        if (const auto image = tools.loadImage(u"d/pic.png"_s))
            check("loadImage", QString::fromUtf8(image->bytes));
        // A search starts a shell: fewer of them.
        if (round % 10 == 0)
            check("grep", run(u"grep"_s, R"({"pattern":"SECRET","path":"d"})").output);
    }
    stop = true;
    swapper.join();
    EXPECT_GT(swaps.load(), rounds);
    for (const QString &leak : leaks)
        ADD_FAILURE() << "read from outside: " << leak.toStdString();
    EXPECT_EQ(QDir(root.filePath(u"outside"_s)).entryList(QDir::Files, QDir::Name),
              (QStringList{u"file.txt"_s, u"only-outside.txt"_s, u"pic.png"_s}))
        << "written outside";
    EXPECT_EQ(identity(u"outside/file.txt"_s), secretBefore) << "replaced outside";
}

// Ripgrep and grep answer the same cases: a match with file:line prefixes, nothing found, quotes
// and a leading "-" in the pattern, a glob, a sub-folder, and a pattern the program rejects.
TEST_F(LocalToolExecutorTest, GrepWithRipgrepAndWithGrep)
{
    write(u"a.txt"_s, "hello world\nsay \"it's\" here\n-flag line\n");
    write(u"sub/b.swift"_s, "hello swift\n");
    LocalToolExecutor withRipgrep = executor();
    ASSERT_TRUE(withRipgrep.ripgrep.has_value()) << "ripgrep is part of the test environment";
    LocalToolExecutor withGrep = executor();
    withGrep.ripgrep.reset();
    const QString a = pathOf(u"a.txt"_s);
    const QString b = pathOf(u"sub/b.swift"_s);

    for (const LocalToolExecutor &tools : {withRipgrep, withGrep}) {
        SCOPED_TRACE(tools.ripgrep ? "ripgrep" : "grep");
        LocalToolResult result = run(tools, u"grep"_s, R"({"pattern":"hello"})");
        EXPECT_TRUE(result.ok);
        EXPECT_TRUE(result.output.contains(a + u":1:hello world"_s)) << result.output.toStdString();
        EXPECT_TRUE(result.output.contains(b + u":1:hello swift"_s)) << result.output.toStdString();

        EXPECT_EQ(run(tools, u"grep"_s, R"({"pattern":"absent_[0-9]+"})"), LocalToolResult::success(u"No matches."_s));

        result = run(tools, u"grep"_s, R"({"pattern":"say \"it's\""})");
        EXPECT_EQ(result, LocalToolResult::success(a + u":2:say \"it's\" here\n"_s));

        result = run(tools, u"grep"_s, R"({"pattern":"-flag"})");
        EXPECT_EQ(result, LocalToolResult::success(a + u":3:-flag line\n"_s));

        result = run(tools, u"grep"_s, R"({"pattern":"hello","glob":"*.swift"})");
        EXPECT_EQ(result, LocalToolResult::success(b + u":1:hello swift\n"_s));

        result = run(tools, u"grep"_s, R"({"pattern":"hello","path":"sub","glob":""})");
        EXPECT_EQ(result, LocalToolResult::success(b + u":1:hello swift\n"_s));

        result = run(tools, u"grep"_s, R"({"pattern":"["})");
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.output.endsWith(u"\n[exit code 2]"_s)) << result.output.toStdString();
        EXPECT_GT(result.output.size(), QString(u"\n[exit code 2]"_s).size());

        // One file: its lines without its name.
        EXPECT_EQ(run(tools, u"grep"_s, R"({"pattern":"hello","path":"a.txt"})"),
                  LocalToolResult::success(u"1:hello world\n"_s));
        EXPECT_EQ(run(tools, u"grep"_s, R"({"pattern":"hello","path":"sub/b.swift","glob":"*.swift"})"),
                  LocalToolResult::success(u"1:hello swift\n"_s));
    }

    // Grep's rules for the names it is given hold for the target too: a glob the file's name does
    // not match, a folder it never enters.
    write(u"node_modules/dep.txt"_s, "hello dependency\n");
    EXPECT_EQ(run(withGrep, u"grep"_s, R"({"pattern":"hello","path":"a.txt","glob":"*.swift"})"),
              LocalToolResult::success(u"No matches."_s));
    EXPECT_EQ(run(withGrep, u"grep"_s, R"({"pattern":"hello","path":"node_modules"})"),
              LocalToolResult::success(u"No matches."_s));

    write(u".git/HEAD"_s, "ref: refs/heads/main\n");
    write(u".gitignore"_s, "*.log\n");
    write(u"sub/noise.log"_s, "hello log\n");
    const LocalToolResult sub = run(withRipgrep, u"grep"_s, R"({"pattern":"hello","path":"sub"})");
    if (LocalSearchConfinement::isAvailable()) {
        // Ripgrep searching a subfolder of a repository still reads the ignore file above it.
        EXPECT_EQ(sub, LocalToolResult::success(b + u":1:hello swift\n"_s));
    } else {
        // Without Landlock grep searches, which reads no ignore file.
        EXPECT_TRUE(sub.ok);
        EXPECT_TRUE(sub.output.contains(b + u":1:hello swift\n"_s)) << sub.output.toStdString();
        EXPECT_TRUE(sub.output.contains(pathOf(u"sub/noise.log"_s) + u":1:hello log"_s)) << sub.output.toStdString();
    }
}

// The search takes the road this kernel offers: Landlock where it has it, else grep beneath the
// folder's own descriptors. A subfolder swapped for a link to /etc, or to a folder outside, and
// back, over and over while the search runs (as a command of the session's own shell could do):
// however the search is aimed (the folder, the swapped subfolder itself, a file in it) and
// whichever program runs it, nothing outside is read, and what is inside is still found. The test
// program runs once more with Landlock taken away (VEXLOR_TEST_WITHOUT_LANDLOCK).
TEST(LocalToolSearch, ASubfolderSwappedForALinkMeanwhileLeadsNoSearchOut)
{
    if (qEnvironmentVariableIntValue("VEXLOR_TEST_WITHOUT_LANDLOCK") == 1) {
        ASSERT_FALSE(LocalSearchConfinement::isAvailable()) << "Landlock was not taken away";
    }
    SCOPED_TRACE(LocalSearchConfinement::isAvailable() ? "with Landlock" : "without Landlock");
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QDir root(base.path());
    ASSERT_TRUE(root.mkpath(u"project/g"_s));
    ASSERT_TRUE(root.mkpath(u"outside"_s));
    const auto put = [&](const QString &relative, const QByteArray &bytes) {
        QFile file(root.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    put(u"project/g/inside.txt"_s, "root needle inside\n");
    put(u"outside/secret.txt"_s, "root needle SECRET\n");
    const QByteArray swapped = QFile::encodeName(root.filePath(u"project/g"_s));
    const QByteArray swapLink = QFile::encodeName(root.filePath(u"project/swap"_s));

    LocalToolExecutor withRipgrep(root.filePath(u"project"_s));
    ASSERT_TRUE(withRipgrep.ripgrep.has_value()) << "ripgrep is part of the test environment";
    LocalToolExecutor withGrep = withRipgrep;
    withGrep.ripgrep.reset();
    const std::vector<QByteArray> aims = {R"({"pattern":"root"})", R"({"pattern":"root","path":"g"})",
                                          R"({"pattern":"root","path":"g/inside.txt"})"};
    for (const QString &elsewhere : {u"/etc"_s, root.filePath(u"outside"_s)}) {
        SCOPED_TRACE(elsewhere.toStdString());
        ::unlink(swapLink.constData());
        ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), swapLink.constData()), 0);
        // Each exchange swaps the folder and the link in one step.
        std::atomic<bool> stop = false;
        std::atomic<qint64> swaps = 0;
        std::thread swapper([&] {
            while (!stop.load()) {
                if (::renameat2(AT_FDCWD, swapped.constData(), AT_FDCWD, swapLink.constData(), RENAME_EXCHANGE) == 0)
                    ++swaps;
            }
        });
        std::vector<std::string> leaks;
        std::map<std::string, int> found;
        // Sixty rounds at least, then on until every aim of every program has found the inside
        // file once (on a busy machine one aim's searches can all land while the folder is swapped
        // away), for two minutes at most.
        const QDeadlineTimer patience(std::chrono::minutes(2));
        const auto allFound = [&] { return found.size() == 2 * aims.size(); };
        for (int round = 0; (round < 60 || (!allFound() && !patience.hasExpired())) && leaks.empty(); ++round) {
            for (const LocalToolExecutor &tools : {withRipgrep, withGrep}) {
                for (const QByteArray &aim : aims) {
                    const JSONValue arguments = decodeJSONValue(QByteArrayView(aim));
                    const LocalToolResult result = test::runTask(tools.execute(u"grep"_s, *arguments.asObject()), 30s);
                    // A match is inside.txt's line; anything else that matched came from outside.
                    // The programs' own complaints (a folder they may not read) name no content.
                    for (const QString &line : result.output.split(u'\n')) {
                        if (line.contains(u"root"_s) && !line.endsWith(u":root needle inside"_s) &&
                            !line.startsWith(u"rg: "_s) && !line.startsWith(u"grep: "_s))
                            leaks.push_back(aim.toStdString() + ": " + line.toStdString());
                    }
                    if (result.output.contains(u"root needle inside"_s))
                        ++found[(tools.ripgrep ? "ripgrep " : "grep ") + aim.toStdString()];
                }
            }
        }
        stop = true;
        swapper.join();
        // The folder back where it was.
        struct stat status {};
        if (::lstat(swapped.constData(), &status) == 0 && S_ISLNK(status.st_mode)) {
            ASSERT_EQ(::renameat2(AT_FDCWD, swapped.constData(), AT_FDCWD, swapLink.constData(), RENAME_EXCHANGE), 0);
        }
        EXPECT_GT(swaps.load(), 60);
        for (const std::string &leak : leaks)
            ADD_FAILURE() << "read from outside: " << leak;
        // Every aim of every program found the inside file at least once: the search still works.
        EXPECT_EQ(found.size(), 2 * aims.size());
    }
}

TEST_F(LocalToolExecutorTest, ShellMergesOutputAndReportsExitStatus)
{
    expectCases(*this,
                {
                    {"", R"({"command":"echo out; echo err >&2"})", true, u"out\nerr\n"_s},
                    {"", R"({"command":"true"})", true, u""_s},
                    {"", R"({"command":"echo partial; exit 3"})", false, u"partial\n\n[exit code 3]"_s},
                    {"", R"({"command":"kill -9 $$"})", false, u"\n[exit code 9]"_s},
                    // The command cannot wait for input: it reads an empty stream.
                    {"", R"({"command":"cat; echo done"})", true, u"done\n"_s},
                    // Bytes that are not UTF-8 come back as replacement characters, not as nothing.
                    {"", R"({"command":"printf 'ok\\377!'"})", true, u"ok\uFFFD!"_s},
                },
                [&](const Case &c) { return run(u"shell"_s, c.arguments); });

    const LocalToolResult pwd = run(u"shell"_s, R"({"command":"pwd -P"})");
    EXPECT_EQ(pwd, LocalToolResult::success(QFileInfo(folder.path()).canonicalFilePath() + u"\n"_s));
}

// The app's credentials may sit in its environment; a command never sees them, while the rest of
// the environment reaches it unchanged.
TEST_F(LocalToolExecutorTest, ShellDoesNotPassOnTheAppCredentials)
{
    qputenv("VEXLOR_MODEL_KEY", "sk-test-model-key");
    qputenv("VEXLOR_DEPLOYMENT_PROOF", "proof-test");
    qputenv("VEXLOR_TOOLS_TEST_VISIBLE", "visible");
    const LocalToolResult result = run(
        u"shell"_s,
        R"({"command":"echo ${VEXLOR_MODEL_KEY-none} ${VEXLOR_DEPLOYMENT_PROOF-none} $VEXLOR_TOOLS_TEST_VISIBLE"})");
    qunsetenv("VEXLOR_MODEL_KEY");
    qunsetenv("VEXLOR_DEPLOYMENT_PROOF");
    qunsetenv("VEXLOR_TOOLS_TEST_VISIBLE");
    EXPECT_EQ(result, LocalToolResult::success(u"none none visible\n"_s));
}

TEST_F(LocalToolExecutorTest, ShellCapsLongOutputBeforeTheExitLine)
{
    const LocalToolResult result = run(u"shell"_s, R"({"command":"head -c 20000 /dev/zero | tr '\\0' x; exit 4"})");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.output, QString(16000, u'x') + u"\n… [output truncated]\n[exit code 4]"_s);
}

TEST_F(LocalToolExecutorTest, ShellThatCannotStartSaysWhy)
{
    const LocalToolExecutor tools(pathOf(u"does-not-exist"_s));
    const LocalToolResult result = run(tools, u"shell"_s, R"({"command":"true"})");
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.output.startsWith(u"Failed to start shell: "_s)) << result.output.toStdString();
}

// At the time limit the whole process group is stopped and the status is 15: also when a
// background process ignores SIGTERM and keeps the output pipe open, and when the shell itself
// ignores SIGTERM and has to be killed. Each command would otherwise run for 30 seconds, well past
// the task limit, so finishing at all is what the test checks. The limit passes when the command
// has marked that it got to its long part.
TEST_F(LocalToolExecutorTest, TimeoutStopsTheWholeProcessGroup)
{
    LocalToolExecutor tools = executor();
    tools.terminateGrace = 300ms;
    const auto runToTheLimit = [&](const char *argumentsJSON) {
        ManualWaits limit;
        tools.timeLimitWait = limit.gatedAt(std::chrono::milliseconds(qint64(tools.shellTimeout * 1000)));
        const JSONValue arguments = decodeJSONValue(QByteArrayView(argumentsJSON));
        auto task = tools.execute(u"shell"_s, *arguments.asObject());
        EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(pathOf(u"marked"_s)); }));
        QFile::remove(pathOf(u"marked"_s));
        limit.letThrough(1);
        return test::runTask(std::move(task), 8s);
    };

    LocalToolResult result = runToTheLimit(R"({"command":"echo begun; : > marked; sleep 30"})");
    EXPECT_EQ(result, LocalToolResult::failure(u"begun\n\n[exit code 15]"_s));

    result = runToTheLimit(R"({"command":"(trap '' TERM; exec sleep 30) & echo $!; : > marked; sleep 30"})");
    EXPECT_FALSE(result.ok);
    ASSERT_TRUE(result.output.endsWith(u"\n\n[exit code 15]"_s)) << result.output.toStdString();
    const qint64 grandchild = result.output.section(u'\n', 0, 0).toLongLong();
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(test::waitUntil([&] { return processIsGone(grandchild); }, 5s)) << "the grandchild outlived the grace";

    result = runToTheLimit(R"({"command":"trap '' TERM; : > marked; sleep 30; echo never"})");
    EXPECT_EQ(result, LocalToolResult::failure(u"\n[exit code 15]"_s));
}

// Without a timeout, the call ends when the shell ends, even though a background process it
// started still holds the output pipe.
TEST_F(LocalToolExecutorTest, ShellEndsWhenTheShellExitsDespiteBackgroundHolders)
{
    const LocalToolResult result = run(executor(), u"shell"_s, R"({"command":"sleep 30 & echo $!"})", 8s);
    EXPECT_TRUE(result.ok);
    const qint64 background = result.output.trimmed().toLongLong();
    ASSERT_GT(background, 0) << result.output.toStdString();
    ::kill(pid_t(background), SIGKILL);
}

TEST_F(LocalToolExecutorTest, CancellingStopsTheCommandAndKeepsItsOutput)
{
    CancelToken token;
    const JSONValue arguments = decodeJSONValue(QByteArrayView(R"({"command":"echo begun; : > started; sleep 30"})"));
    auto task = executor().execute(u"shell"_s, *arguments.asObject(), token);
    // Cancelled once the command has written its output and gone on to its long part.
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(pathOf(u"started"_s)); }));
    token.cancel();
    EXPECT_EQ(test::runTask(std::move(task), 8s), LocalToolResult::failure(u"begun\n\n[exit code 15]"_s));
}

// A command that prints 200 MB is read to its end with a bounded buffer: the answer is the
// capped head, and the live heap, sampled while the command runs, never grows by more than a
// small fraction of the output.
TEST_F(LocalToolExecutorTest, HugeOutputIsReadWithBoundedMemory)
{
    const qint64 before = liveHeapBytes();
    qint64 peak = before;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, liveHeapBytes()); });
    sampler.start(2ms);

    const LocalToolResult result = run(executor(), u"shell"_s, R"({"command":"yes | head -c 200000000"})", 60s);
    sampler.stop();
    peak = std::max(peak, liveHeapBytes());

    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.output, u"y\n"_s.repeated(8000) + u"\n… [output truncated]"_s);
    EXPECT_LT(peak - before, qint64(16) * 1024 * 1024) << "bytes of heap growth";
}

TEST_F(LocalToolExecutorTest, LoadImageAcceptsUpToEightMillionBytes)
{
    write(u"shots/a.PNG"_s, QByteArray(8'000'000, 'p'));
    write(u"big.png"_s, QByteArray(8'000'001, 'p'));
    write(u"empty.gif"_s, "");
    write(u"photo.jpg"_s, "j");
    write(u"photo.JPEG"_s, "j");
    write(u"anim.gif"_s, "g");
    write(u"pic.webp"_s, "w");
    write(u"notes.txt"_s, "t");
    write(u"noext"_s, "n");
    const LocalToolExecutor tools = executor();

    const auto exact = tools.loadImage(u"shots/a.PNG"_s);
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->fileName, u"a.PNG"_s);
    EXPECT_EQ(exact->mimeType, u"image/png"_s);
    EXPECT_EQ(exact->bytes.size(), 8'000'000);

    EXPECT_FALSE(tools.loadImage(u"big.png"_s).has_value());
    EXPECT_FALSE(tools.loadImage(u"empty.gif"_s).has_value());
    EXPECT_FALSE(tools.loadImage(u"notes.txt"_s).has_value());
    EXPECT_FALSE(tools.loadImage(u"noext"_s).has_value());
    EXPECT_FALSE(tools.loadImage(u"missing.png"_s).has_value());
    EXPECT_FALSE(tools.loadImage(u"shots"_s).has_value());

    const std::vector<std::pair<QString, QString>> types = {{u"photo.jpg"_s, u"image/jpeg"_s},
                                                            {u"photo.JPEG"_s, u"image/jpeg"_s},
                                                            {u"anim.gif"_s, u"image/gif"_s},
                                                            {u"pic.webp"_s, u"image/webp"_s}};
    for (const auto &[path, type] : types) {
        const auto image = tools.loadImage(path);
        ASSERT_TRUE(image.has_value()) << path.toStdString();
        EXPECT_EQ(image->mimeType, type);
        EXPECT_EQ(image->fileName, path);
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(pathOf(u"fifo.png"_s)).constData(), 0600), 0);
    EXPECT_FALSE(tools.loadImage(u"fifo.png"_s).has_value());
    const auto absolute = tools.loadImage(pathOf(u"anim.gif"_s));
    ASSERT_TRUE(absolute.has_value());
    EXPECT_EQ(absolute->bytes, "g");
}
