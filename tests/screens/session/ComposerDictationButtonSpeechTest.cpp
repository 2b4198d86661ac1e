/*
 * Speaks a sentence with espeak-ng into a WAV file and plays it into a real ComposerView as if it
 * came from a microphone. PocketSphinx turns the samples into words, ComposerDictation writes them
 * to the store's draft, and the prompt field must show the same text. The transport is scripted,
 * so the network plays no part, but espeak-ng and a PocketSphinx model must be on the machine.
 */
#include "VexlorOS/platform/speech/PocketSphinxRecognizer.h"
#include "VexlorOS/platform/speech/WavFileAudioInput.h"
#include "VexlorOS/screens/session/ComposerView.h"
#include "VexlorOS/sessions/ComposerDictation.h"
#include "VexlorOS/sessions/ComposerStore.h"
#include "tests/sessions/ComposerTestSupport.h"
#include "tests/support/RunTask.h"
#include "tests/support/UiHarness.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace vexlor;
using namespace vexlor::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// The whole road through the composer: the mic button starts dictation, synthesised speech played
// by the recorded-audio input is heard by PocketSphinx, and the words land in the store's draft.
TEST(ComposerDictationButtonSpeechTest, SpokenWordsReachTheDraftThroughTheMicButton)
{
    const QString espeak = QStandardPaths::findExecutable(u"espeak-ng"_s);
    ASSERT_FALSE(espeak.isEmpty()) << "espeak-ng is installed by scripts/bootstrap";
    QTemporaryDir dir;
    const QString wavPath = dir.filePath(u"spoken.wav"_s);
    QProcess speak;
    speak.start(espeak, {u"-v"_s, u"en-us"_s, u"-s"_s, u"140"_s, u"-w"_s, wavPath, u"the project is ready"_s});
    ASSERT_TRUE(speak.waitForFinished(20000));
    ASSERT_EQ(speak.exitCode(), 0);

    auto transport = std::make_shared<ScriptedComposerTransport>(composerSession());
    ComposerStore store(u"s1"_s, transport);
    // Text already in the draft shows that dictation adds to it. The colon has no space after it,
    // and the check below wants "Note: ", so the space has to come with the first spoken words.
    store.updateDraft(u"Note:"_s);
    auto recognizer = std::make_shared<PocketSphinxRecognizer>(PocketSphinxModel::locate());
    std::shared_ptr<WavFileAudioInput> input = std::make_shared<WavFileAudioInput>(WavAudio::load(wavPath), 0ms, 800ms);
    ComposerViewEnvironment env;
    env.makeDictation = [recognizer, input](QObject *parent) {
        return new ComposerDictation(recognizer, input, 250ms, parent);
    };
    QWidget window;
    auto *view = new ComposerView(&store, env, &window);
    window.resize(520, 200);
    view->resize(520, 200);
    window.show();

    auto *mic = UiHarness::find<DictationMicLabel>(&window, u"composer.dictation"_s);
    QTest::mouseClick(mic, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->dictation()->isListening(); }));
    EXPECT_EQ(mic->accessibleName(), u"Stop dictation"_s);
    // Waits for the last word of the sentence only. On failure the draft is printed, which shows
    // what was heard instead.
    ASSERT_TRUE(waitUntil([&] { return store.draft().contains(u"ready"_s); }, 30s)) << store.draft().toStdString();
    EXPECT_TRUE(store.draft().startsWith(u"Note: "_s));
    EXPECT_EQ(view->promptField()->toPlainText(), store.draft());

    // The second click stops the dictation. Once the status is idle the input must have stopped
    // too.
    QTest::mouseClick(mic, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->dictation()->status() == ComposerDictation::Status::idle(); }));
    EXPECT_FALSE(input->isRunning());
    EXPECT_EQ(mic->accessibleName(), u"Dictation"_s);
}
