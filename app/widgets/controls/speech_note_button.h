#pragma once

// The microphone beside a note field: starts and stops dictation and appends each finished
// utterance to the field. Availability is learnt at the first press; a system without speech
// recognition then shows "speech_not_available" once and disables the button.

#include <functional>

#include <QPointer>
#include <QToolButton>

#include "utils/language_constants.h"
#include "utils/translation_lookup.h"

class QLineEdit;
class SpeechRecognizer;

class SpeechNoteButton final : public QToolButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SpeechNoteButton)

public:
    using LocaleFn = std::function<language_constants::LocaleTag()>;

    // `field` is owned by the hosting view.
    SpeechNoteButton(QLineEdit* field, LocaleFn locale, TranslateFn translate, QWidget* parent = nullptr);
    ~SpeechNoteButton() override;

    bool isAvailable() const { return _available; }
    bool isListening() const { return _isListening; }
    bool isInitialized() const { return _initialized; }
    bool isUnavailable() const { return _initialized && !_available; }

    // "fr_FR" for French without a country, "pt_BR", "en_EN".
    static QString localeIdFor(const language_constants::LocaleTag& locale);
    // The field's text after a recognised utterance: one space between, none doubled.
    static QString appended(const QString& current, const QString& words);

signals:
    void stateChanged();

private:
    QCoro::Task<> toggleListening();
    QCoro::Task<> ensureInitialized();
    void onResult(const QString& words, bool isFinal);
    void setListening(bool listening);
    void refresh();

    QPointer<QLineEdit> _field;
    LocaleFn _locale;
    TranslateFn _translate;
    SpeechRecognizer* _recognizer;
    bool _available = false;
    bool _isListening = false;
    bool _initialized = false;
};
