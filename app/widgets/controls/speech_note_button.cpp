/*
 * Runs dictation from a tool button: a click starts a coroutine that prepares the recognizer once,
 * then either stops it or starts listening in the current locale. Results and status changes come
 * back through callbacks, which hold a guarded pointer because the button can be destroyed while
 * the recognizer still has them. Final words are appended to the line edit. Changes of the
 * listening and availability flags end in refresh, which derives icon, tip and enabled state from
 * them and emits stateChanged.
 */
#include "widgets/controls/speech_note_button.h"

#include <QDebug>
#include <QLineEdit>
#include <QLocale>

#include "platform/speech_recognizer.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "utils/guarded_zone.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/controls/material_icon.h"

namespace {

// The current code of a language, deprecated subtags replaced ("iw" gives "he").
QString canonicalLanguage(const QString& code) {
    const QLocale::Language language = QLocale::codeToLanguage(code);
    // A code that Qt does not know has no canonical form to return, so it is passed on in lower
    // case.
    if (language == QLocale::AnyLanguage || language == QLocale::C) return code.toLower();
    return QLocale::languageToCode(language);
}

QString canonicalCountry(const QString& code) {
    const QLocale::Territory territory = QLocale::codeToTerritory(code);
    if (territory == QLocale::AnyTerritory) return code.toUpper();
    return QLocale::territoryToCode(territory);
}

}  // namespace

SpeechNoteButton::SpeechNoteButton(QLineEdit* field, LocaleFn locale, TranslateFn translate, QWidget* parent)
    : QToolButton(parent),
      _field(field),
      _locale(std::move(locale)),
      _translate(std::move(translate)),
      _recognizer(&SpeechRecognizer::instance()) {
    setObjectName(QStringLiteral("speechNoteButton"));
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setIconSize(QSize(22, 22));
    connect(this, &QToolButton::clicked, this, [this] { zone::spawn(toggleListening()); });
    refresh();
}

SpeechNoteButton::~SpeechNoteButton() {
    // A button that is not listening leaves the recognizer alone when it goes.
    if (_isListening) _recognizer->stop();
}

// Without a country the language code is repeated in capitals, after deprecated codes are
// replaced: "iw" alone gives "he_HE", while "pt" with "br" gives "pt_BR".
QString SpeechNoteButton::localeIdFor(const language_constants::LocaleTag& locale) {
    const QString language = canonicalLanguage(locale.languageCode());
    const std::optional<QString> country = locale.countryCode();
    if (country && !country->isEmpty()) return language + QLatin1Char('_') + canonicalCountry(*country);
    return language + QLatin1Char('_') + language.toUpper();
}

QString SpeechNoteButton::appended(const QString& current, const QString& words) {
    const bool space = !current.isEmpty() && !current.endsWith(QLatin1Char(' '));
    return current + (space ? QStringLiteral(" ") : QString()) + words;
}

QCoro::Task<> SpeechNoteButton::toggleListening() {
    QPointer<SpeechNoteButton> self(this);
    // The locale is read before the first suspension, so the language is the one in force at the
    // press, even if initialization takes a while.
    const QString localeId = localeIdFor(_locale ? _locale() : language_constants::LocaleTag(QStringLiteral("en")));
    co_await ensureInitialized();
    // The button may have been deleted during the wait; touching a member after that would be
    // undefined behaviour.
    if (!self) co_return;
    if (!_available) {
        AppSnackBar::info(this, _translate(QStringLiteral("speech_not_available")));
        co_return;
    }
    if (_isListening) {
        _recognizer->stop();
        setListening(false);
        co_return;
    }
    // The state is set before listen, so a status callback that arrives during that call has the
    // last word instead of being overwritten afterwards.
    setListening(true);
    SpeechListenOptions options;
    _recognizer->listen(options, localeId, [self](const SpeechResult& result) {
        if (self) self->onResult(result.recognizedWords(), result.isFinal);
    });
}

QCoro::Task<> SpeechNoteButton::ensureInitialized() {
    if (_initialized) co_return;
    QPointer<SpeechNoteButton> self(this);
    SpeechRecognizer* recognizer = _recognizer;
    SpeechRecognizer::ErrorHandler onError = [self](const QString& message) {
        if (self) self->setListening(false);
        // The message is logged even when the button no longer exists; only the state change
        // depends on it.
        qWarning().noquote() << QStringLiteral("SpeechToText error: ") + message;
    };
    SpeechRecognizer::StatusHandler onStatus = [self, recognizer](const QString&) {
        if (self) self->setListening(recognizer->isListening());
    };
    const bool available = co_await recognizer->initialize(std::move(onError), std::move(onStatus));
    if (!self) co_return;
    _available = available;
    // Set whatever the answer was, so an unavailable recognizer is not asked again by this button.
    // refresh then disables it, since isUnavailable needs both flags.
    _initialized = true;
    refresh();
}

void SpeechNoteButton::onResult(const QString& words, bool isFinal) {
    // Interim results are dropped, because appending each of them would repeat the same words. The
    // field belongs to the hosting view and may already be gone, hence the null check.
    if (!isFinal || words.isEmpty() || !_field) return;
    const QString text = appended(_field->text(), words);
    _field->setText(text);
    // setText replaces the whole content, so the cursor is put at the end explicitly: "Buy" plus
    // "milk" gives "Buy milk" with the cursor at 8.
    _field->setCursorPosition(int(text.size()));
    _field->deselect();
}

void SpeechNoteButton::setListening(bool listening) {
    // Repeated status callbacks with the same state stop here and cause no further stateChanged.
    if (_isListening == listening) return;
    _isListening = listening;
    refresh();
}

void SpeechNoteButton::refresh() {
    const ThemeData& theme = ThemeData::current();
    QString icon = QStringLiteral("mic_none");
    QColor color = theme.iconColor.isValid() ? theme.iconColor : theme.colors.onSurfaceVariant;
    QString tip = _translate(QStringLiteral("tooltip_dictate_note"));
    // Being unavailable outranks listening, so a disabled button does not show the active
    // microphone.
    if (isUnavailable()) {
        color = theme.colors.onSurface;
        color.setAlphaF(0.38);
        tip = _translate(QStringLiteral("speech_not_available"));
    } else if (_isListening) {
        icon = QStringLiteral("mic");
        color = theme.colors.primary;
        tip = _translate(QStringLiteral("speech_listening"));
    }
    setIcon(material_icon::icon(icon, color, 22));
    setToolTip(tip);
    setAccessibleName(tip);
    setEnabled(!isUnavailable());
    emit stateChanged();
}
