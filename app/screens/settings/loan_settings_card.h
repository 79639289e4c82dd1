#pragma once

// The loan rules of the lending group: the default length of a loan (1 to 365 days; a long press
// on the number takes a week off), whether books may carry their own length, and the days of
// notice before the due date (1 to 10). Each change sends all three. The card shows once the
// first read ended; a failed read leaves it disabled with a retry, so values the core never gave
// are never sent, and a failed change goes back to what the core last confirmed.

#include <QFrame>

#include <qcoro/qcorotask.h>

#include "backends/lending_backend.h"
#include "utils/translation_lookup.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

class LoanSettingsCard final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoanSettingsCard)

public:
    enum class Field { DefaultDays, PerBook, ReminderDays };
    enum class Phase { Loading, Ready, Failed };

    LoanSettingsCard(LendingBackend* lending, TranslateFn translate, QWidget* parent = nullptr);

    Phase phase() const { return _phase; }
    // The first read has ended: the card may show.
    bool attempted() const { return _attempted; }
    const LoanSettings& shown() const { return _shown; }
    QToolButton* minusButton(Field field) const;
    QToolButton* plusButton(Field field) const;
    QLabel* valueLabel(Field field) const;
    QCheckBox* perBookSwitch() const { return _perBook; }
    QPushButton* retryButton() const { return _retry; }

    // The changes of the buttons and the long press.
    void setDefaultDays(int days);
    void setReminderDays(int days);
    void setPerBook(bool enabled);
    void reload();

signals:
    // A read ended (ok or not).
    void loadFinished(bool ok);
    // A change was stored (ok) or refused.
    void updateFinished(bool ok);

private:
    QCoro::Task<> load();
    QCoro::Task<> update(Field field);
    void refresh();

    LendingBackend* _lending;
    TranslateFn _translate;
    Phase _phase = Phase::Loading;
    bool _attempted = false;
    LoanSettings _shown;
    LoanSettings _confirmed;
    // Each change counts up; a failed one goes back only when no later change was made.
    quint64 _generation = 0;
    QWidget* _rows = nullptr;
    QWidget* _failure = nullptr;
    QPushButton* _retry = nullptr;
    QToolButton* _minusDays = nullptr;
    QToolButton* _plusDays = nullptr;
    QLabel* _days = nullptr;
    QCheckBox* _perBook = nullptr;
    QToolButton* _minusReminder = nullptr;
    QToolButton* _plusReminder = nullptr;
    QLabel* _reminder = nullptr;
};
