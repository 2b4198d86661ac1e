// Replays every seed under tests/fuzz/corpus/<target>/ through the target's property, so the
// normal build checks each property on every commit without clang or libFuzzer.

#include "tests/fuzz/FuzzSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <set>

using vexlor::fuzz::Target;

namespace {

QDir corpusRoot()
{
    return QDir(QStringLiteral(VEXLOR_FUZZ_CORPUS));
}

} // namespace

TEST(FuzzCorpus, EverySeedKeepsItsTargetsProperty)
{
    // With an empty registry the loop would pass without having checked anything.
    ASSERT_FALSE(vexlor::fuzz::targets().empty());
    for (const Target &target : vexlor::fuzz::targets()) {
        SCOPED_TRACE(target.name);
        const QDir folder(corpusRoot().filePath(QString::fromLatin1(target.name)));
        const QStringList seeds = folder.entryList(QDir::Files, QDir::Name);
        // A missing folder also lists as empty, so a target without a corpus fails here, while
        // EXPECT lets the remaining targets run.
        EXPECT_FALSE(seeds.isEmpty()) << "no seeds in " << folder.path().toStdString();
        for (const QString &seed : seeds) {
            QFile file(folder.filePath(seed));
            // ASSERT leaves the whole test, so an unreadable seed also ends the replay for later
            // targets.
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << seed.toStdString();
            const QByteArray input = file.readAll();
            // Caught per seed, so a broken property is reported with its file and the next seed
            // still runs.
            try {
                target.check(QByteArrayView(input));
            } catch (const std::exception &error) {
                ADD_FAILURE() << target.name << "/" << seed.toStdString() << ": " << error.what();
            }
        }
    }
}

TEST(FuzzCorpus, EverySeedFolderBelongsToATarget)
{
    std::set<QString> names;
    for (const Target &target : vexlor::fuzz::targets())
        names.insert(QString::fromLatin1(target.name));
    // The other test starts from the targets, so it would never open a folder that no target
    // names.
    for (const QString &folder : corpusRoot().entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        EXPECT_TRUE(names.count(folder)) << "seeds without a target: " << folder.toStdString();
}
