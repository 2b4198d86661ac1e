#pragma once

#include "VexlorOS/platform/speech/SpeechRecognizing.h"

#include <QString>

#include <memory>
#include <optional>

namespace vexlor {

// The files of one PocketSphinx model: acoustic model folder, pronunciation dictionary and
// language model.
struct PocketSphinxModel {
    QString acousticModel;
    QString dictionary;
    QString languageModel;

    // Where Debian's pocketsphinx-en-us package puts the US English model.
    static QString defaultRoot();
    // The model under `root` (laid out as that package lays it out), or none when a file is missing.
    static std::optional<PocketSphinxModel> locate(const QString &root = defaultRoot());
};

// Offline speech recognition with PocketSphinx. Each recognition runs on a worker thread of its
// own; the decoder is loaded there on first use (loading the language model takes a moment) and
// kept for later dictations. The recogniser works at 16 kHz mono and converts whatever the input
// delivers. Pauses in the speech end a segment and start the next, so a long dictation does not
// grow one ever slower utterance; every result carries the text of all segments so far, and the
// final result follows the end of the audio. Results carry no punctuation: the model has none.
class PocketSphinxRecognizer : public SpeechRecognizing {
public:
    // The domain of this recogniser's errors; code 1: the model could not be loaded.
    static inline const QString errorDomain = QStringLiteral("PocketSphinx");

    // Without a model the recogniser exists but reports itself unavailable.
    explicit PocketSphinxRecognizer(std::optional<PocketSphinxModel> model);
    ~PocketSphinxRecognizer() override;

    bool isAvailable() const override;
    SpeechAuthorization authorizationStatus() const override;
    QCoro::Task<SpeechAuthorization> requestAuthorization() override;
    std::shared_ptr<SpeechRecognitionRequest> makeRequest(bool partialResults, bool automaticPunctuation) override;
    std::unique_ptr<SpeechRecognitionTask> recognize(std::shared_ptr<SpeechRecognitionRequest> request,
                                                     ResultHandler handler) override;

    struct Engine;

private:
    std::optional<PocketSphinxModel> m_model;
    std::shared_ptr<Engine> m_engine;
};

} // namespace vexlor
