/*
 * Holds the newest passphrase text until typing pauses, then moves it into an asynchronous check
 * and lets go of its own copy; a change before the timer ends replaces the waiting text.
 */
#include "screens/account/passphrase_strength_check.h"

#include "utils/guarded_zone.h"

namespace {

void wipeCheckedText(QString& text) {
    // Filling a shared string would detach it and blank only the fresh copy, so a shared one is
    // just released.
    if (text.isDetached()) text.fill(QChar(u'\0'));
    text = QString();
}

}  // namespace

PassphraseStrengthCheck::PassphraseStrengthCheck(Check check, Current current, QObject* parent)
    : QObject(parent), _check(std::move(check)), _current(std::move(current)) {
    _timer.setSingleShot(true);
    _timer.setInterval(kDebounceMs);
    connect(&_timer, &QTimer::timeout, this, &PassphraseStrengthCheck::fireNow);
}

PassphraseStrengthCheck::~PassphraseStrengthCheck() { wipeCheckedText(_text); }

void PassphraseStrengthCheck::changed(const QString& text) {
    _timer.stop();
    wipeCheckedText(_text);
    _text = text;
    _timer.start();
}

void PassphraseStrengthCheck::fireNow() {
    _timer.stop();
    QString text = _text;
    wipeCheckedText(_text);
    // A failed check leaves the previous strength; it ends in the log of uncaught errors.
    zone::spawn(run(std::move(text)));
}

QCoro::Task<> PassphraseStrengthCheck::run(QString text) {
    QPointer<PassphraseStrengthCheck> self(this);
    PassphraseStrength answer;
    try {
        QCoro::Task<PassphraseStrength> call = _check(text);
        answer = co_await std::move(call);
    } catch (...) {
        wipeCheckedText(text);
        throw;
    }
    // The comparison must run before the wipe below empties text. Without a _current callback the
    // answer counts as current.
    const bool current = self && (!self->_current || self->_current() == text);
    wipeCheckedText(text);
    if (!current) co_return;
    _strength = answer;
    emit strengthChanged();
}
