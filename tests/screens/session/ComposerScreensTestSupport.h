#pragma once

// A composer on screen for the UI tests: a store over the scripted composer transport, hand-driven
// dictation, a chooser that answers with a path the test sets, and a shown, active window.

#include "VexlorOS/screens/session/ComposerView.h"
#include "VexlorOS/sessions/ComposerDictation.h"
#include "VexlorOS/sessions/ComposerStore.h"
#include "tests/sessions/ComposerTestSupport.h"
#include "tests/sessions/DictationTestSupport.h"
#include "tests/support/RunTask.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace vexlor::test {

class FakeImageChooser final : public ComposerImageChoosing {
public:
    std::optional<QString> answer;
    int calls = 0;
    QCoro::Task<std::optional<QString>> chooseImage(QWidget *) override
    {
        ++calls;
        co_return answer;
    }
};

struct ComposerOnScreen {
    std::shared_ptr<ScriptedComposerTransport> transport =
        std::make_shared<ScriptedComposerTransport>(composerSession());
    std::shared_ptr<FakeRecognizer> recognizer = std::make_shared<FakeRecognizer>();
    std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
    std::shared_ptr<FakeImageChooser> chooser = std::make_shared<FakeImageChooser>();
    std::unique_ptr<ComposerStore> store;
    std::unique_ptr<QWidget> window;
    ComposerView *view = nullptr;

    // A session-bound store ("s1", model M2 which takes images once the menu is loaded), or a
    // start-mode store (default model M1, no images). `stopAbove`: a Tab stop above the composer,
    // made before it, as a conversation's transcript is ("above").
    explicit ComposerOnScreen(bool startMode = false, bool stopAbove = false)
    {
        store = startMode ? std::make_unique<ComposerStore>(transport)
                          : std::make_unique<ComposerStore>(QStringLiteral("s1"), transport);
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        if (stopAbove) {
            auto *above = new QPushButton(QStringLiteral("Above"), window.get());
            above->setObjectName(QStringLiteral("above"));
            layout->addWidget(above);
        }
        layout->addStretch(1);
        ComposerViewEnvironment env;
        auto recognizerRef = recognizer;
        auto audioRef = audio;
        env.makeDictation = [recognizerRef, audioRef](QObject *parent) {
            return new ComposerDictation(recognizerRef, audioRef, std::chrono::milliseconds(250), parent);
        };
        env.imageChooser = chooser;
        view = new ComposerView(store.get(), env, window.get());
        layout->addWidget(view);
        window->resize(520, 240);
        window->show();
        window->activateWindow();
        UiHarness::flush();
    }
    ~ComposerOnScreen()
    {
        window.reset();
        transport->release();
    }

    void loadMenu() { runTask(store->onAppear()); }
    template <class T = QWidget> T *find(const QString &id) { return UiHarness::find<T>(window.get(), id); }
    ComposerRoundButton *primary() const { return view->primaryButton(); }
    DictationMicLabel *mic() { return find<DictationMicLabel>(QStringLiteral("composer.dictation")); }
};

} // namespace vexlor::test
