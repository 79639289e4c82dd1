#pragma once

// The platform's speech recognition, behind an interface so that tests drive it. This desktop
// build has no recogniser: the process-wide instance reports itself unavailable.

#include <functional>
#include <memory>

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

struct SpeechListenOptions {
    bool partialResults = true;
    bool onDevice = false;
    enum class Mode { dictation, confirmation, search } mode = Mode::dictation;
    int sampleRate = 0;  // the platform's default
    bool hapticFeedback = false;
    bool autoPunctuation = false;
};

struct SpeechResult {
    QStringList alternatives;
    bool isFinal = false;
    // The first alternative's words, "" without one.
    QString recognizedWords() const { return alternatives.isEmpty() ? QString() : alternatives.first(); }
};

class SpeechRecognizer {
public:
    using ErrorHandler = std::function<void(const QString& message)>;
    using StatusHandler = std::function<void(const QString& status)>;
    using ResultHandler = std::function<void(const SpeechResult& result)>;

    virtual ~SpeechRecognizer() = default;

    // True when recognition can be used.
    virtual QCoro::Task<bool> initialize(ErrorHandler onError, StatusHandler onStatus) = 0;
    virtual void listen(const SpeechListenOptions& options, const QString& localeId, ResultHandler onResult) = 0;
    virtual void stop() = 0;
    virtual bool isListening() const = 0;

    // The process-wide recogniser.
    static SpeechRecognizer& instance();
    // Replaces it (tests); null restores the platform's. Returns the previous one.
    static std::shared_ptr<SpeechRecognizer> setInstance(std::shared_ptr<SpeechRecognizer> recognizer);
};

// No recogniser on this machine: initialising says so, listening does nothing.
class UnavailableSpeechRecognizer final : public SpeechRecognizer {
public:
    QCoro::Task<bool> initialize(ErrorHandler onError, StatusHandler onStatus) override;
    void listen(const SpeechListenOptions& options, const QString& localeId, ResultHandler onResult) override;
    void stop() override {}
    bool isListening() const override { return false; }
};
