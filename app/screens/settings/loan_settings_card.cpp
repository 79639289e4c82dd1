/*
 * Shows and edits the loan rules through a LendingBackend, with two stepper rows and a switch
 * built once in the constructor. Controls go through the setters, which change `_shown`, redraw
 * with refresh() and start update(); the answer lands in `_confirmed`, the copy a failed change
 * falls back to. load() fills both copies and moves the phase to Ready or Failed, and the setters
 * do nothing in another phase than Ready. Both coroutines hold a QPointer to the card across their
 * wait, as the card can be deleted before the backend answers.
 */
#include "screens/settings/loan_settings_card.h"

#include <algorithm>
#include <stdexcept>

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/controls/settings_tile.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/toggle_switch.h"
#include "widgets/messages/app_snack_bar.h"

namespace {

constexpr int kLoanMaxDays = 365;
constexpr int kLoanMaxReminder = 10;
constexpr int kLoanLongPressMs = 500;

// The number of a row; a press held half a second runs `onLongPress` (when given).
class LoanValueLabel final : public QLabel {
public:
    // The timer is single-shot, so one press runs the handler at most once however long it is
    // held. An empty handler is allowed: the press then never starts the timer.
    LoanValueLabel(std::function<void()> onLongPress, QWidget* parent) : QLabel(parent), _onLongPress(std::move(onLongPress)) {
        _timer.setSingleShot(true);
        _timer.setInterval(kLoanLongPressMs);
        QObject::connect(&_timer, &QTimer::timeout, this, [this] {
            if (_onLongPress) _onLongPress();
        });
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (_onLongPress && event->button() == Qt::LeftButton) _timer.start();
        QLabel::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A release before 500 ms cancels the long press; after the timer has fired, stopping it
        // changes nothing.
        _timer.stop();
        QLabel::mouseReleaseEvent(event);
    }

private:
    std::function<void()> _onLongPress;
    QTimer _timer;
};

QToolButton* loanStepButton(const QString& icon, const QString& tooltip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(material_icon::icon(icon, ThemeData::current().colors.primary, 24));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    return button;
}

QFrame* loanDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(style_sheets::flatFill(ThemeData::current().colors.outlineVariant));
    return line;
}

}  // namespace

LoanSettingsCard::LoanSettingsCard(LendingBackend* lending, TranslateFn translate, QWidget* parent)
    : QFrame(parent), _lending(lending), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("loanSettingsCard"));
    // Replaced before the first use, so the rest of the class can call `_translate` without a
    // check; the fallback shows the keys themselves.
    if (!_translate) _translate = [](const QString& key) { return key; };
    const TranslateFn& tr = _translate;
    const ThemeData& theme = ThemeData::current();
    const QColor fill = theme.card.color.isValid() ? theme.card.color : theme.colors.surface;
    // The selector names this one object, so the fill and the rounded corners do not spread to the
    // labels and dividers inside, which are QFrames too.
    setStyleSheet(QStringLiteral("QFrame#loanSettingsCard { background: %1; border-radius: 12px; }").arg(cssColor(fill)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);

    // The rows have their own container so that refresh() can disable them all at once while the
    // retry button, in the sibling `_failure`, stays clickable.
    _rows = new QWidget(this);
    auto* rows = new QVBoxLayout(_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // Builds one row and hands its two buttons and its label back through the reference
    // parameters, so the members are set once it returns. It captures the constructor's locals by
    // reference and must therefore not be kept beyond the constructor.
    const auto stepper = [&](const char* name, const char* icon, const char* labelKey, QToolButton*& minus, QLabel*& value,
                             QToolButton*& plus, std::function<void()> onLongPress) {
        auto* tile = new SettingsTile({QLatin1String(icon), {}, tr(QLatin1String(labelKey)), {}, false, false, 0}, _rows);
        tile->setObjectName(QLatin1String(name));
        minus = loanStepButton(QStringLiteral("remove_circle_outline"), tr(QStringLiteral("decrease_by_one")), tile);
        value = new LoanValueLabel(std::move(onLongPress), tile);
        value->setAlignment(Qt::AlignCenter);
        value->setFixedWidth(80);
        QFont font = value->font();
        font.setPixelSize(16);
        font.setBold(true);
        value->setFont(font);
        value->setStyleSheet(style_sheets::inkBorderless(theme.colors.onSurface));
        plus = loanStepButton(QStringLiteral("add_circle_outline"), tr(QStringLiteral("increase_by_one")), tile);
        tile->addTrailing(minus);
        tile->addTrailing(value);
        tile->addTrailing(plus);
        rows->addWidget(tile);
    };
    QPointer<LoanSettingsCard> self(this);
    stepper("loanDefaultDaysRow", "timer", "loan_duration_default_label", _minusDays, _days, _plusDays, [self] {
        // The clamp stops a week's step at the lower limit: 30 days become 23, while 5 would give
        // -2 and become 1. At 1 the result equals the shown value, so setDefaultDays() sends
        // nothing.
        if (self) self->setDefaultDays(std::clamp(self->_shown.defaultLoanDurationDays - 7, 1, kLoanMaxDays));
    });
    _minusDays->setObjectName(QStringLiteral("loanDaysMinus"));
    _plusDays->setObjectName(QStringLiteral("loanDaysPlus"));
    _days->setObjectName(QStringLiteral("loanDaysValue"));
    connect(_minusDays, &QToolButton::clicked, this, [this] { setDefaultDays(_shown.defaultLoanDurationDays - 1); });
    connect(_plusDays, &QToolButton::clicked, this, [this] { setDefaultDays(_shown.defaultLoanDurationDays + 1); });
    rows->addWidget(loanDivider(_rows));

    auto* perBook = new SettingsTile({QStringLiteral("auto_stories"), {}, tr(QStringLiteral("loan_duration_per_book_toggle")),
                                      tr(QStringLiteral("loan_duration_per_book_desc")), false, false, 0},
                                     _rows);
    _perBook = new ToggleSwitch(perBook);
    _perBook->setObjectName(QStringLiteral("loanPerBookSwitch"));
    _perBook->setAccessibleName(tr(QStringLiteral("loan_duration_per_book_toggle")));
    // Uses clicked, not toggled: setChecked() in refresh() does not emit clicked, so redrawing the
    // switch or putting it back after a failure sends no new change.
    connect(_perBook, &QCheckBox::clicked, this, [this](bool on) { setPerBook(on); });
    perBook->addTrailing(_perBook);
    rows->addWidget(perBook);
    rows->addWidget(loanDivider(_rows));

    // The empty last argument means that this number has no long press.
    stepper("loanReminderRow", "notifications", "loan_reminder_days_label", _minusReminder, _reminder, _plusReminder, {});
    _minusReminder->setObjectName(QStringLiteral("loanReminderMinus"));
    _plusReminder->setObjectName(QStringLiteral("loanReminderPlus"));
    _reminder->setObjectName(QStringLiteral("loanReminderValue"));
    connect(_minusReminder, &QToolButton::clicked, this, [this] { setReminderDays(_shown.reminderDaysBeforeDue - 1); });
    connect(_plusReminder, &QToolButton::clicked, this, [this] { setReminderDays(_shown.reminderDaysBeforeDue + 1); });
    column->addWidget(_rows);

    _failure = new QWidget(this);
    auto* failure = new QHBoxLayout(_failure);
    failure->setContentsMargins(16, 8, 12, 8);
    failure->setSpacing(12);
    auto* warning = new QLabel(_failure);
    warning->setPixmap(material_icon::pixmap(QStringLiteral("error_outline"), theme.colors.error, 22, devicePixelRatioF()));
    failure->addWidget(warning, 0, Qt::AlignVCenter);
    QLabel* text = settings_tile::label(tr(QStringLiteral("loan_settings_unavailable")), 13, _failure);
    text->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant));
    failure->addWidget(text, 1);
    _retry = new QPushButton(tr(QStringLiteral("retry")), _failure);
    _retry->setObjectName(QStringLiteral("loanSettingsRetry"));
    connect(_retry, &QPushButton::clicked, this, &LoanSettingsCard::reload);
    failure->addWidget(_retry, 0, Qt::AlignVCenter);
    column->addWidget(_failure);

    // The first refresh() shows disabled rows, since the phase starts as Loading. For the same
    // reason load() is called directly: reload() returns at once while a read is under way.
    refresh();
    zone::spawn(load());
}

QToolButton* LoanSettingsCard::minusButton(Field field) const {
    // The per-book rule has a switch and no stepper, so Field::PerBook gives null here and in the
    // two getters below; callers must check.
    return field == Field::DefaultDays ? _minusDays : field == Field::ReminderDays ? _minusReminder : nullptr;
}

QToolButton* LoanSettingsCard::plusButton(Field field) const {
    return field == Field::DefaultDays ? _plusDays : field == Field::ReminderDays ? _plusReminder : nullptr;
}

QLabel* LoanSettingsCard::valueLabel(Field field) const {
    return field == Field::DefaultDays ? _days : field == Field::ReminderDays ? _reminder : nullptr;
}

void LoanSettingsCard::reload() {
    // Keeps a second read from starting beside one that is still running.
    if (_phase == Phase::Loading) return;
    _phase = Phase::Loading;
    refresh();
    zone::spawn(load());
}

QCoro::Task<> LoanSettingsCard::load() {
    QPointer<LoanSettingsCard> self(this);
    std::optional<LoanSettings> read;
    try {
        // A missing backend takes the same path as a failed read: a logged warning, the Failed
        // phase and the retry row.
        if (!_lending) throw std::runtime_error("no lending backend");
        read = co_await _lending->getLoanSettings();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Error loading loan settings: ") + errorText(std::current_exception());
    }
    if (!self) co_return;
    // Both copies are set together, so a change that fails right after the read returns to the
    // values just read. A failed read leaves both as they were.
    if (read) {
        _shown = *read;
        _confirmed = *read;
    }
    _phase = read ? Phase::Ready : Phase::Failed;
    // Set before the signal goes out, so a slot on loadFinished already sees attempted() as true.
    _attempted = true;
    refresh();
    emit loadFinished(read.has_value());
}

void LoanSettingsCard::setDefaultDays(int days) {
    // Only the phase and an unchanged value are checked here. The range 1 to 365 is kept by the
    // callers: refresh() disables the button at each limit and the long press clamps.
    if (_phase != Phase::Ready || days == _shown.defaultLoanDurationDays) return;
    _shown.defaultLoanDurationDays = days;
    refresh();
    zone::spawn(update(Field::DefaultDays));
}

void LoanSettingsCard::setReminderDays(int days) {
    if (_phase != Phase::Ready || days == _shown.reminderDaysBeforeDue) return;
    _shown.reminderDaysBeforeDue = days;
    refresh();
    zone::spawn(update(Field::ReminderDays));
}

void LoanSettingsCard::setPerBook(bool enabled) {
    if (_phase != Phase::Ready) return;
    // The new value is shown before the backend has answered; update() puts the old one back on
    // failure.
    _shown.perBookDurationEnabled = enabled;
    refresh();
    zone::spawn(update(Field::PerBook));
}

QCoro::Task<> LoanSettingsCard::update(Field field) {
    QPointer<LoanSettingsCard> self(this);
    const quint64 generation = ++_generation;
    // Copied before the wait, because `_shown` can change while the call runs. The copy holds all
    // three rules, whichever field was touched.
    const LoanSettings sent = _shown;
    std::optional<LoanSettings> kept;
    QString failure;
    try {
        if (!_lending) throw std::runtime_error("no lending backend");
        kept = co_await _lending->updateLoanSettings(sent);
    } catch (...) {
        failure = errorText(std::current_exception());
        const char* what = field == Field::DefaultDays ? "Error updating loan duration: "
                           : field == Field::ReminderDays ? "Error updating reminder days: "
                                                          : "Error updating per-book toggle: ";
        qWarning().noquote() << QString::fromLatin1(what) + failure;
    }
    if (!self) co_return;
    if (kept) {
        // Only `_confirmed` takes the answer. `_shown` stays as it is, since the user may already
        // have stepped further.
        _confirmed = *kept;
    } else {
        // What the core holds did not change: show it again, unless the user changed more since.
        if (generation == _generation) {
            _shown = _confirmed;
            refresh();
        }
        AppSnackBar::error(this, _translate(QStringLiteral("error_update")) + QStringLiteral(": ") + failure);
    }
    emit updateFinished(kept.has_value());
}

void LoanSettingsCard::refresh() {
    // Disabling the container also disables its children, whatever is set on them below, so the
    // limits take effect once the phase is Ready.
    _rows->setEnabled(_phase == Phase::Ready);
    _failure->setVisible(_phase == Phase::Failed);
    const QString suffix = QStringLiteral(" ") + _translate(QStringLiteral("loan_duration_days_suffix"));
    _days->setText(QString::number(_shown.defaultLoanDurationDays) + suffix);
    _reminder->setText(QString::number(_shown.reminderDaysBeforeDue) + suffix);
    // At 1 day only plus works, at 365 only minus; the reminder has the same rule between 1 and
    // 10.
    _minusDays->setEnabled(_shown.defaultLoanDurationDays > 1);
    _plusDays->setEnabled(_shown.defaultLoanDurationDays < kLoanMaxDays);
    _minusReminder->setEnabled(_shown.reminderDaysBeforeDue > 1);
    _plusReminder->setEnabled(_shown.reminderDaysBeforeDue < kLoanMaxReminder);
    _perBook->setChecked(_shown.perBookDurationEnabled);
}
