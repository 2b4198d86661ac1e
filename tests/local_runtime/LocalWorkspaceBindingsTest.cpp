/*
 * Checks how folder bindings, remembered sessions and the runner id are written to a settings
 * store, and what is read back when the stored value is missing, malformed or written by another
 * object. A shared fixture owns a temporary directory, one settings file inside it and one fake
 * folder chooser, and the bindings objects it hands out work on that same state. Several tests put
 * raw values under the storage keys first and then read through the bindings, so the stored format
 * is part of what is checked. The last test places a folder store on top of the bindings and
 * counts its change signals.
 */
#include "VexlorOS/local_runtime/LocalWorkspaceBindings.h"
#include "VexlorOS/local_runtime/LocalFolderStore.h"
#include "tests/local_runtime/FakeFolderChooser.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace vexlor;
using vexlor::test::FakeFolderChooser;
using vexlor::test::runTask;
using KnownSession = LocalWorkspaceBindings::KnownSession;

namespace {

// Members are destroyed in reverse order, so the fixture lets go of the chooser and the defaults
// before the directory holding the settings file is removed.
class LocalWorkspaceBindingsTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with paths in
    // a directory that was not created.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Opened on first use and shared from then on. After m_defaults is reset, the next call builds
    // a new object on the same path, which the reopening test relies on.
    std::shared_ptr<UserDefaults> defaults()
    {
        if (!m_defaults)
            m_defaults = std::make_shared<UserDefaults>(m_dir.filePath(u"defaults.ini"_s));
        return m_defaults;
    }

    // Each call gives a new object over the same defaults and chooser. The lambda holds its own
    // copy of the host, so it stays valid after this function returns; nullopt plays a computer
    // without a host name.
    LocalWorkspaceBindings bindings(std::optional<QString> host = u"Team Mac Mini"_s)
    {
        return LocalWorkspaceBindings(defaults(), m_chooser, [host] { return host; });
    }

    QString makeFolder(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        // The ASSERT macros return without a value, so a function that returns a path has to use
        // EXPECT.
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    QTemporaryDir m_dir;
    std::shared_ptr<UserDefaults> m_defaults;
    std::shared_ptr<FakeFolderChooser> m_chooser = std::make_shared<FakeFolderChooser>();
};

} // namespace

// Sets two reads of the same entry against each other: folder() answers only for a directory that
// exists now, while storedFolderPath() still gives the text of a path that is gone or names a
// file. For an empty path or an unreadable map both give nothing.
TEST_F(LocalWorkspaceBindingsTest, FolderLookupTable)
{
    const QString live = makeFolder(u"live"_s);
    const QString deleted = makeFolder(u"deleted"_s);
    const QString file = m_dir.filePath(u"notes.txt"_s);
    {
        // The inner scope closes the file, so it is complete on disk before any lookup.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

    struct Case {
        const char *name;
        QVariant stored;             // the raw value under "localRuntime.folders"
        std::function<void()> after; // what happens on disk after binding
        std::optional<QString> folder;
        std::optional<QString> storedPath;
    };
    const std::vector<Case> table = {
        {"an existing folder", QVariantMap{{u"p1"_s, live}}, {}, live, live},
        {"a folder deleted since", QVariantMap{{u"p1"_s, deleted}}, [&] { QDir(deleted).removeRecursively(); },
         std::nullopt, deleted},
        {"a file instead of a folder", QVariantMap{{u"p1"_s, file}}, {}, std::nullopt, file},
        {"an empty path", QVariantMap{{u"p1"_s, QString()}}, {}, std::nullopt, std::nullopt},
        {"no entry for the project", QVariantMap{{u"p2"_s, live}}, {}, std::nullopt, std::nullopt},
        {"one value that is not text voids the map",
         QVariantMap{{u"p1"_s, live}, {u"p2"_s, 42}},
         {},
         std::nullopt,
         std::nullopt},
        {"a stored value that is not a map", QVariant(live), {}, std::nullopt, std::nullopt},
        {"nothing stored", QVariant(), {}, std::nullopt, std::nullopt},
    };
    // One object serves all rows, so a map remembered from an earlier row would show up as a wrong
    // answer in a later one.
    auto b = bindings();
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        // An invalid QVariant stands for an absent key. It has to be removed, or the value of the
        // row before would still be there.
        if (c.stored.isValid())
            defaults()->setValue(LocalWorkspaceBindings::foldersKey, c.stored);
        else
            defaults()->remove(LocalWorkspaceBindings::foldersKey);
        // Runs after the value is stored and before the lookup, so the folder disappears while
        // bound. An empty std::function must not be called: it would throw.
        if (c.after)
            c.after();
        const auto folder = b.folder(u"p1"_s);
        EXPECT_EQ(folder.has_value(), c.folder.has_value());
        // A mismatch in presence is already reported above; the paths are compared only when both
        // exist.
        if (folder && c.folder) {
            EXPECT_EQ(folder->toLocalFile(), *c.folder);
        }
        EXPECT_EQ(b.storedFolderPath(u"p1"_s), c.storedPath);
    }
}

TEST_F(LocalWorkspaceBindingsTest, ChangesRewriteTheWholeMapAndDropAnUnreadableOne)
{
    const QString a = makeFolder(u"a"_s);
    const QString b = makeFolder(u"b"_s);
    // The number under p2 makes the whole map unreadable, so the next change starts from an empty
    // one: p1 is lost too, though its own entry was good, and only p3 remains.
    defaults()->setValue(LocalWorkspaceBindings::foldersKey, QVariantMap{{u"p1"_s, a}, {u"p2"_s, 7}});
    auto bindings1 = bindings();
    bindings1.setFolder(QUrl::fromLocalFile(b), u"p3"_s);
    EXPECT_EQ(defaults()->value(LocalWorkspaceBindings::foldersKey).toMap(), (QVariantMap{{u"p3"_s, b}}));

    // A second instance on the same defaults sees every change at once.
    auto bindings2 = bindings();
    bindings1.setFolder(QUrl::fromLocalFile(a), u"p1"_s);
    EXPECT_EQ(bindings2.folder(u"p1"_s)->toLocalFile(), a);
    bindings2.setFolder(QUrl::fromLocalFile(b), u"p1"_s);
    EXPECT_EQ(bindings1.folder(u"p1"_s)->toLocalFile(), b);
    bindings1.clearFolder(u"p1"_s);
    // Clearing a project without an entry must leave the others alone, which the p3 check below
    // confirms.
    bindings1.clearFolder(u"missing"_s);
    EXPECT_FALSE(bindings2.folder(u"p1"_s));
    EXPECT_EQ(bindings2.storedFolderPath(u"p3"_s), b);
}

TEST_F(LocalWorkspaceBindingsTest, KnownSessionsKeepOneEntryPerSessionInRememberedOrder)
{
    auto b = bindings();
    EXPECT_TRUE(b.knownSessions().empty());
    b.rememberSession(u"s1"_s, u"p1"_s);
    b.rememberSession(u"s2"_s, u"p1"_s);
    b.rememberSession(u"s1"_s, u"p2"_s); // re-remembered: moves to the end with its new project
    EXPECT_EQ(b.knownSessions(), (std::vector<KnownSession>{{u"s2"_s, u"p1"_s}, {u"s1"_s, u"p2"_s}}));
    // Compares the raw bytes, so the key names, the compact form and the array order are all fixed
    // by this check.
    EXPECT_EQ(defaults()->value(LocalWorkspaceBindings::sessionsKey).toByteArray(),
              QByteArray(R"([{"sessionId":"s2","workspaceId":"p1"},{"sessionId":"s1","workspaceId":"p2"}])"));

    b.forgetSession(u"s2"_s);
    b.forgetSession(u"never-known"_s);
    EXPECT_EQ(b.knownSessions(), (std::vector<KnownSession>{{u"s1"_s, u"p2"_s}}));
}

// One bad entry is enough to make the list read as empty. The next remembered session then
// replaces the stored value, so s9 stands alone with nothing carried over.
TEST_F(LocalWorkspaceBindingsTest, UnreadableSessionDataReadsAsEmptyAndIsReplaced)
{
    const std::vector<std::pair<const char *, QVariant>> table = {
        {"not JSON", QByteArray("{{{")},
        {"a JSON object", QByteArray(R"({"sessionId":"s1","workspaceId":"p1"})")},
        {"an entry missing a key", QByteArray(R"([{"sessionId":"s1"}])")},
        {"an id that is not text", QByteArray(R"([{"sessionId":1,"workspaceId":"p1"}])")},
        {"text instead of data", QVariant(u"[]"_s)},
    };
    for (const auto &[name, stored] : table) {
        SCOPED_TRACE(name);
        defaults()->setValue(LocalWorkspaceBindings::sessionsKey, stored);
        auto b = bindings();
        EXPECT_TRUE(b.knownSessions().empty());
        b.rememberSession(u"s9"_s, u"p9"_s);
        EXPECT_EQ(b.knownSessions(), (std::vector<KnownSession>{{u"s9"_s, u"p9"_s}}));
    }
}

// A new id is the host name in lower case with spaces turned into hyphens, then a hyphen and eight
// upper-case hex digits; "mac" takes the place of a missing or empty host. A non-empty stored id
// wins over the host name.
TEST_F(LocalWorkspaceBindingsTest, RunnerIdForms)
{
    struct Case {
        const char *name;
        std::optional<QString> host;
        QVariant stored;
        QString pattern;
    };
    const std::vector<Case> table = {
        {"host name with spaces", u"Team Mac Mini"_s, QVariant(), uR"(^team-mac-mini-[0-9A-F]{8}$)"_s},
        {"only spaces are replaced", u"Ana's Büro.Box"_s, QVariant(), uR"(^ana's-büro\.box-[0-9A-F]{8}$)"_s},
        {"no host name", std::nullopt, QVariant(), uR"(^mac-[0-9A-F]{8}$)"_s},
        {"empty host name", u""_s, QVariant(), uR"(^mac-[0-9A-F]{8}$)"_s},
        {"an empty stored id is replaced", u"Box"_s, QVariant(u""_s), uR"(^box-[0-9A-F]{8}$)"_s},
        {"a stored id is kept", u"Box"_s, QVariant(u"kept-id"_s), uR"(^kept-id$)"_s},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        // Without the removal, the id saved by the row before would be kept and the new host name
        // never used.
        if (c.stored.isValid())
            defaults()->setValue(LocalWorkspaceBindings::runnerIdKey, c.stored);
        else
            defaults()->remove(LocalWorkspaceBindings::runnerIdKey);
        auto b = bindings(c.host);
        const QString id = b.runnerId();
        EXPECT_TRUE(QRegularExpression(c.pattern).match(id).hasMatch()) << id.toStdString();
        EXPECT_EQ(b.runnerId(), id); // made once
        // The id must also be saved, so that a later object finds the same one.
        EXPECT_EQ(defaults()->value(LocalWorkspaceBindings::runnerIdKey).toString(), id);
    }
}

// Unlike the runner id, the display name keeps the host's capitals and spaces.
TEST_F(LocalWorkspaceBindingsTest, RunnerDisplayNameFallsBackToThisComputer)
{
    EXPECT_EQ(bindings(u"Team Mac Mini"_s).runnerDisplayName(), u"Team Mac Mini"_s);
    EXPECT_EQ(bindings(std::nullopt).runnerDisplayName(), u"This Computer"_s);
    EXPECT_EQ(bindings(u""_s).runnerDisplayName(), u"This Computer"_s);
}

TEST_F(LocalWorkspaceBindingsTest, ChoosingAFolderBindsItAndCancellingChangesNothing)
{
    const QString earlier = makeFolder(u"earlier"_s);
    const QString chosen = makeFolder(u"chosen"_s);
    auto b = bindings();
    b.setFolder(QUrl::fromLocalFile(earlier), u"p1"_s);

    // No answer plays a cancelled dialog. The request is still recorded, so it is the first of the
    // two checked below.
    m_chooser->answer = std::nullopt;
    EXPECT_FALSE(runTask(b.chooseFolder(u"p1"_s, u"Website"_s)));
    EXPECT_EQ(b.folder(u"p1"_s)->toLocalFile(), earlier);

    m_chooser->answer = chosen;
    // With no project name given, the prompt falls back to the project id, here p1.
    const auto url = runTask(b.chooseFolder(u"p1"_s));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toLocalFile(), chosen);
    EXPECT_EQ(b.folder(u"p1"_s)->toLocalFile(), chosen);

    ASSERT_EQ(m_chooser->requests.size(), 2u);
    EXPECT_EQ(m_chooser->requests[0],
              (FolderChoiceRequest{u"Choose the folder for Website on this computer"_s, u"Use Folder"_s}));
    EXPECT_EQ(m_chooser->requests[1].message, u"Choose the folder for p1 on this computer"_s);
}

TEST_F(LocalWorkspaceBindingsTest, ValuesSurviveANewDefaultsObjectOnTheSameFile)
{
    const QString folder = makeFolder(u"kept"_s);
    {
        auto b = bindings();
        b.setFolder(QUrl::fromLocalFile(folder), u"p1"_s);
        b.rememberSession(u"s1"_s, u"p1"_s);
        (void)b.runnerId();
    }
    // Read straight from the defaults: asking runnerId() could make an id at this point and hide
    // that none had been saved.
    const QString runnerId = defaults()->value(LocalWorkspaceBindings::runnerIdKey).toString();
    // The bindings object above is already gone, so dropping this reference makes the next call
    // open the file again through a new defaults object.
    m_defaults.reset();
    auto reopened = bindings();
    EXPECT_EQ(reopened.folder(u"p1"_s)->toLocalFile(), folder);
    EXPECT_EQ(reopened.knownSessions(), (std::vector<KnownSession>{{u"s1"_s, u"p1"_s}}));
    EXPECT_EQ(reopened.runnerId(), runnerId);
}

TEST_F(LocalWorkspaceBindingsTest, TheFolderStoreFollowsChoicesClearsAndBindingsMadeElsewhere)
{
    const QString chosen = makeFolder(u"chosen"_s);
    LocalWorkspaceBindings shared = bindings();
    // An empty stored path counts as none.
    shared.setFolder(QUrl::fromLocalFile(QString()), u"ws_1"_s);
    LocalFolderStore store(u"ws_1"_s, shared);
    // Expected count: 0 after the cancelled choice, 1 after the choice, 2 after the clear, still 2
    // after binding ws_2, and 3 after ws_1 is bound through the copy.
    int changes = 0;
    QObject::connect(&store, &LocalFolderStore::folderPathChanged, [&] { ++changes; });
    EXPECT_EQ(store.folderPath(), std::nullopt);
    EXPECT_FALSE(store.hasUsableFolder());

    // Cancelled: nothing bound, nothing published.
    m_chooser->answer.reset();
    EXPECT_FALSE(runTask(store.choose(u"Docs"_s)));
    EXPECT_EQ(changes, 0);
    ASSERT_EQ(m_chooser->requests.size(), 1u);
    EXPECT_EQ(m_chooser->requests[0].message, u"Choose the folder for Docs on this computer"_s);

    m_chooser->answer = chosen;
    EXPECT_TRUE(runTask(store.choose(std::nullopt)));
    EXPECT_EQ(store.folderPath(), chosen);
    EXPECT_TRUE(store.hasUsableFolder());
    EXPECT_EQ(changes, 1) << "one change per binding, though the store hears it twice";

    store.clear();
    EXPECT_EQ(store.folderPath(), std::nullopt);
    // Clearing through the store removes the binding itself, so the bindings object it was built
    // from sees it gone as well.
    EXPECT_EQ(shared.storedFolderPath(u"ws_1"_s), std::nullopt);
    EXPECT_EQ(changes, 2);

    // A binding through another copy (the setup sheet's, say) reaches this store; another
    // project's does not.
    // (The fake chooser's answer is moved out by each answer: it is set again for every one.)
    LocalWorkspaceBindings other = shared;
    m_chooser->answer = chosen;
    EXPECT_TRUE(runTask(other.chooseFolder(u"ws_2"_s)).has_value());
    EXPECT_EQ(changes, 2);
    m_chooser->answer = chosen;
    EXPECT_TRUE(runTask(other.chooseFolder(u"ws_1"_s)).has_value());
    EXPECT_EQ(store.folderPath(), chosen);
    EXPECT_EQ(changes, 3);
}
