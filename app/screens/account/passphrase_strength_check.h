#pragma once

// Asks the account holder how strong a passphrase field's text is, once per pause in typing:
// each change restarts a 300 ms timer and only the timer that runs out sends its text. An answer
// is kept only while it still describes the field's text, so a late answer for an older text
// never marks the current one acceptable.

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "state/account_sync_provider.h"

class PassphraseStrengthCheck final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PassphraseStrengthCheck)

public:
    static constexpr int kDebounceMs = 300;
    // How the check asks; the holder's checkPassphrase in the application.
    using Check = std::function<QCoro::Task<PassphraseStrength>(QString passphrase)>;
    // The field's text as it is now.
    using Current = std::function<QString()>;

    PassphraseStrengthCheck(Check check, Current current, QObject* parent);
    ~PassphraseStrengthCheck() override;

    // The field changed to `text`.
    void changed(const QString& text);
    const PassphraseStrength& strength() const { return _strength; }
    bool pending() const { return _timer.isActive(); }
    // Runs the pending check now (tests).
    void fireNow();

signals:
    void strengthChanged();

private:
    QCoro::Task<> run(QString text);

    Check _check;
    Current _current;
    QTimer _timer;
    QString _text;
    PassphraseStrength _strength;
};
