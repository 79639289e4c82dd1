#include "platform/speech_recognizer.h"

#include <QDebug>

namespace {

std::shared_ptr<SpeechRecognizer>& current() {
    static std::shared_ptr<SpeechRecognizer> recognizer = std::make_shared<UnavailableSpeechRecognizer>();
    return recognizer;
}

}  // namespace

SpeechRecognizer& SpeechRecognizer::instance() { return *current(); }

// A reference from instance() outlives the swap only while the returned pointer, or another owner,
// is kept.
std::shared_ptr<SpeechRecognizer> SpeechRecognizer::setInstance(std::shared_ptr<SpeechRecognizer> recognizer) {
    std::shared_ptr<SpeechRecognizer> previous = current();
    current() = recognizer ? std::move(recognizer) : std::make_shared<UnavailableSpeechRecognizer>();
    return previous;
}

QCoro::Task<bool> UnavailableSpeechRecognizer::initialize(ErrorHandler, StatusHandler) {
    qInfo().noquote() << QStringLiteral("Speech recognition: no recogniser on this system");
    co_return false;
}

void UnavailableSpeechRecognizer::listen(const SpeechListenOptions&, const QString&, ResultHandler) {}
