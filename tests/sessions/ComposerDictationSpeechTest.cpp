/*
 * Runs ComposerDictation with the PocketSphinx recogniser and a WAV file in place of a microphone,
 * once with a model and once without. In the first test espeak-ng writes the file, the input plays
 * it, and the merged draft comes back through the callback given to toggle. Recognition runs on
 * another thread, so that test waits for each state before it checks the next.
 */
#include "VexlorOS/platform/speech/PocketSphinxRecognizer.h"
#include "VexlorOS/platform/speech/WavFileAudioInput.h"
#include "VexlorOS/sessions/ComposerDictation.h"

#include "tests/support/RunTask.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vexlor;
using namespace std::chrono_literals;

// The whole road on real parts: synthesised speech played by the recorded-audio input, heard by
// PocketSphinx on its worker thread, and merged into the draft on this thread.
TEST(ComposerDictationSpeechTest, SpokenWordsReachTheDraft)
{
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    ASSERT_FALSE(espeak.isEmpty()) << "espeak-ng is installed by scripts/bootstrap";
    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("spoken.wav"));
    QProcess speak;
    speak.start(espeak, {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"), QStringLiteral("140"),
                         QStringLiteral("-w"), wavPath, QStringLiteral("the project is ready")});
    // This is false on a timeout and also when the process could not start, so the exit code is
    // read only after a real finish.
    ASSERT_TRUE(speak.waitForFinished(20000));
    ASSERT_EQ(speak.exitCode(), 0);

    auto recognizer = std::make_shared<PocketSphinxRecognizer>(PocketSphinxModel::locate());
    // Silence after the words lets the recogniser close the phrase, as a pause in speech does.
    auto input = std::make_shared<WavFileAudioInput>(WavAudio::load(wavPath), 0ms, 800ms);
    ComposerDictation dictation(recognizer, input);
    ASSERT_TRUE(dictation.canDictate());

    QString draft;
    dictation.toggle(QStringLiteral("Note:"), [&](const QString &merged) { draft = merged; });
    ASSERT_TRUE(test::waitUntil([&] { return dictation.isListening(); }));
    // Partial results may arrive before the last word, so the wait is for "ready"; the words
    // before it are not compared.
    ASSERT_TRUE(test::waitUntil([&] { return draft.contains(QStringLiteral("ready")); }, 30s))
        << "draft: " << draft.toStdString();
    // The base "Note:" ends without a space, so the merge has to add one.
    EXPECT_TRUE(draft.startsWith(QStringLiteral("Note: ")));

    dictation.stop();
    ASSERT_TRUE(test::waitUntil([&] { return dictation.status() == ComposerDictation::Status::idle(); }));
    EXPECT_FALSE(input->isRunning());
}

TEST(ComposerDictationSpeechTest, WithoutAModelDictationIsUnavailable)
{
    QTemporaryDir empty;
    ComposerDictation dictation(std::make_shared<PocketSphinxRecognizer>(PocketSphinxModel::locate(empty.path())),
                                std::make_shared<WavFileAudioInput>(std::nullopt));
    EXPECT_FALSE(dictation.canDictate());
    // The status is compared straight after this call with no wait, so the refusal must be
    // complete when toggle returns.
    dictation.toggle(QString(), {});
    EXPECT_EQ(dictation.status(), ComposerDictation::Status::unavailable(ComposerDictation::textDictationUnavailable));
}
