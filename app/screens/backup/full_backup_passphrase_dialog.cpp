/*
 * Asks for the passphrase of a full archive and whether to include the identity. Each edit updates
 * the length error and the export button at once, while the strength check waits for a pause in
 * typing and may answer late. A generation counter, raised on each edit, ties an answer to the
 * text it was asked for, and _open drops answers that arrive after closing. On acceptance the text
 * stays in the field until takeInput moves it out; on any other result done() clears it.
 */
#include "screens/backup/full_backup_passphrase_dialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "screens/backup/backup_action_tile.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"

namespace {

QString withPassphraseMinimum(QString text) { return text.replace(QStringLiteral("{min}"), QString::number(FullBackupPassphraseDialog::kMinLength)); }

}  // namespace

FullBackupPassphraseDialog::FullBackupPassphraseDialog(const BackupActionServices& services, QWidget* parent)
    : QDialog(parent), _translate(services.translate), _check(services.checkPassphrase) {
    setObjectName(QStringLiteral("fullBackupPassphraseDialog"));
    setModal(true);
    const QString title = _translate(QStringLiteral("backup_full_title"));
    setWindowTitle(title);
    // 380 wide, narrower only inside a narrower window.
    const int room = parent ? parent->width() - 16 : 380;
    // A parent 360 wide gives 344. Below 296 the dialog stays at 280, and without a parent it
    // takes the full 380.
    setFixedWidth(std::clamp(room, 280, 380));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(24, 20, 24, 16);
    v->setSpacing(10);
    QLabel* heading = text_labels::dialogTitle(title, this);
    heading->setWordWrap(true);
    v->addWidget(heading);

    const QString label = _translate(QStringLiteral("backup_secret_label"));
    QLabel* caption = text_labels::plain(label, this);
    v->addWidget(caption);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(4);
    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("backupSecretField"));
    _field->setEchoMode(QLineEdit::Password);
    _field->setAccessibleName(label);
    caption->setBuddy(_field);
    fieldRow->addWidget(_field, 1);
    auto* eye = new QToolButton(this);
    eye->setObjectName(QStringLiteral("togglePassword"));
    eye->setToolTip(_translate(QStringLiteral("tooltip_toggle_password")));
    eye->setAccessibleName(eye->toolTip());
    eye->setIcon(material_icon::icon(QStringLiteral("visibility"), ThemeData::current().colors.onSurfaceVariant, 20));
    eye->setCheckable(true);
    connect(eye, &QToolButton::toggled, this,
            [this](bool shown) { _field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password); });
    fieldRow->addWidget(eye);
    v->addLayout(fieldRow);
    _error = new QLabel(this);
    _error->setObjectName(QStringLiteral("backupSecretError"));
    _error->setTextFormat(Qt::PlainText);
    _error->setWordWrap(true);
    _error->setStyleSheet(style_sheets::ink(ThemeData::current().colors.error.name()));
    _error->hide();
    v->addWidget(_error);

    _meter = new QProgressBar(this);
    _meter->setObjectName(QStringLiteral("passphraseStrengthMeter"));
    // Six positions: 0 for no text, and 1 to 5 for the scores 0 to 4.
    _meter->setRange(0, 5);
    _meter->setValue(0);
    _meter->setTextVisible(false);
    _meter->setFixedHeight(6);
    v->addWidget(_meter);

    auto* hintRow = new QHBoxLayout;
    hintRow->setSpacing(6);
    auto* info = new QLabel(this);
    info->setPixmap(material_icon::pixmap(QStringLiteral("info_outline"), ThemeData::current().colors.onSurfaceVariant, 16,
                                          devicePixelRatioF()));
    hintRow->addWidget(info, 0, Qt::AlignTop);
    QLabel* hint = text_labels::wrapped(withPassphraseMinimum(_translate(QStringLiteral("backup_unlock_passphrase_hint"))), this);
    hint->setObjectName(QStringLiteral("backupUnlockHint"));
    QFont small = hint->font();
    backupSmallFont(small);
    hint->setFont(small);
    hintRow->addWidget(hint, 1);
    v->addLayout(hintRow);

    // The box's text wraps in a label of its own; a click on it ticks the box.
    const QString identityText = _translate(QStringLiteral("backup_include_identity"));
    auto* identityRow = new QHBoxLayout;
    identityRow->setSpacing(6);
    _includeIdentity = new QCheckBox(this);
    _includeIdentity->setObjectName(QStringLiteral("backupIncludeIdentity"));
    _includeIdentity->setAccessibleName(identityText);
    identityRow->addWidget(_includeIdentity, 0, Qt::AlignTop);
    QLabel* identityLabel = text_labels::wrapped(identityText, this);
    // A label has no click signal, so its mouse events are watched in eventFilter.
    identityLabel->installEventFilter(this);
    _identityLabel = identityLabel;
    identityRow->addWidget(identityLabel, 1);
    v->addLayout(identityRow);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(_translate(QStringLiteral("cancel")), this);
    cancel->setObjectName(QStringLiteral("backupCancel"));
    cancel->setProperty("variant", QStringLiteral("text"));
    // Keeps Cancel from becoming the default button when it gets the focus, so that Enter stays
    // with the export button.
    cancel->setAutoDefault(false);
    _export = new QPushButton(_translate(QStringLiteral("backup_export_button")), this);
    _export->setObjectName(QStringLiteral("backupExport"));
    _export->setDefault(true);
    // An empty field is too short; onTextChanged enables the button once the length suffices.
    _export->setEnabled(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_export, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(_export);
    v->addLayout(buttons);

    // Each edit restarts this single timer, so the check runs once, 300 ms after the last edit,
    // and not for each key. Text and generation are read when it fires and therefore belong
    // together.
    _debounce.setSingleShot(true);
    _debounce.setInterval(300);
    connect(&_debounce, &QTimer::timeout, this, [this] {
        const QString text = _field->text();
        zone::spawn(checkStrength(text, _generation));
    });
    connect(_field, &QLineEdit::textChanged, this, &FullBackupPassphraseDialog::onTextChanged);
    setTabOrder(_field, eye);
    setTabOrder(eye, _includeIdentity);
    setTabOrder(_includeIdentity, cancel);
    setTabOrder(cancel, _export);
    _field->setFocus();
    adjustSize();
}

bool FullBackupPassphraseDialog::eventFilter(QObject* watched, QEvent* event) {
    // The event is still passed on afterwards, so the label handles the release as usual.
    if (watched == _identityLabel && event->type() == QEvent::MouseButtonRelease) _includeIdentity->toggle();
    return QDialog::eventFilter(watched, event);
}

// Guarded pointers to the dialog are cleared only in the base class destructors, which run after
// this body, so the flag marks it closed before then.
FullBackupPassphraseDialog::~FullBackupPassphraseDialog() { _open = false; }

void FullBackupPassphraseDialog::onTextChanged(const QString& text) {
    // Raised before anything else, so an answer still on its way for the previous text is already
    // out of date.
    ++_generation;
    const qsizetype length = text.size();
    // An empty field shows no error, although it cannot be exported either. The length counts
    // UTF-16 units, so a character outside the basic plane, such as most emoji, counts as two.
    const bool tooShort = length > 0 && length < kMinLength;
    _error->setText(tooShort ? withPassphraseMinimum(_translate(QStringLiteral("auto_backup_activation_passphrase_too_short"))) : QString());
    // True just when the visibility has to change: hidden while too short, or shown while not. The
    // dialog is resized only then, not on each key.
    if (_error->isHidden() == tooShort) {
        _error->setVisible(tooShort);
        adjustSize();
    }
    _export->setEnabled(length >= kMinLength);
    // The meter is emptied at once, because checkStrength returns without an answer for an empty
    // text and would leave the old reading standing.
    if (text.isEmpty()) {
        _strength = {};
        showStrength();
    }
    _debounce.start();
}

// Takes the text by value, since the coroutine outlives the timer callback that starts it. Without
// a check function it ends at once and the meter stays as it is.
QCoro::Task<> FullBackupPassphraseDialog::checkStrength(QString text, quint64 generation) {
    if (!_check || text.isEmpty()) co_return;
    // The dialog may be destroyed while the check runs, so after the wait its members are reached
    // only through this pointer.
    QPointer<FullBackupPassphraseDialog> self = this;
    const BackupPassphraseStrength answer = co_await _check(text);
    // A late answer for an older text must not judge the current one.
    if (!self || !self->_open || generation != self->_generation) co_return;
    self->_strength = answer;
    self->showStrength();
}

void FullBackupPassphraseDialog::showStrength() {
    // The extra step sets the weakest passphrase apart from none: score 0 fills one part of five,
    // score 2 fills three, and scores outside 0 to 4 are clamped first.
    const int value = _strength.length > 0 ? std::clamp(_strength.score, 0, 4) + 1 : 0;
    _meter->setValue(value);
    const ColorSchemeSpec& c = ThemeData::current().colors;
    // Scores 0 and 1 take the error colour, 2 the secondary and 3 or more the primary.
    const QColor colour = _strength.score <= 1 ? c.error : (_strength.score == 2 ? c.secondary : c.primary);
    _meter->setStyleSheet(QStringLiteral("QProgressBar { border: none; border-radius: 3px; background: %1; }"
                                         " QProgressBar::chunk { border-radius: 3px; background: %2; }")
                              .arg(c.outlineVariant.name(), colour.name()));
}

// Meant to be called once, after acceptance: it empties the field, so a second call would return
// an empty passphrase. Clearing also runs onTextChanged, which resets the meter and disables the
// export button.
FullBackupPassphraseInput FullBackupPassphraseDialog::takeInput() {
    FullBackupPassphraseInput input;
    input.passphrase = _field->text().toUtf8();
    input.includeIdentity = _includeIdentity->isChecked();
    _field->clear();
    return input;
}

// Accepting and rejecting both end here. The flag and the timer are dealt with first, so that
// neither a pending check nor a late answer touches a closed dialog.
void FullBackupPassphraseDialog::done(int result) {
    _open = false;
    _debounce.stop();
    if (result != QDialog::Accepted) _field->clear();
    QDialog::done(result);
}

// Returns nothing when the user declines or the dialog is destroyed during the wait. `services` is
// a reference and is used only before the first wait, so the caller need not keep it alive for
// longer.
QCoro::Task<std::optional<FullBackupPassphraseInput>> BackupActions::showFullBackupPassphraseDialog(
    QWidget* context, const BackupActionServices& services) {
    auto* dialog = new FullBackupPassphraseDialog(services, context ? context->window() : nullptr);
    QPointer<FullBackupPassphraseDialog> guard = dialog;
    const bool accepted = co_await awaitAcceptance(context, dialog);
    if (!accepted || !guard) co_return std::nullopt;
    // The input is taken out before the dialog is scheduled for deletion, as it lives in the
    // dialog's widgets.
    FullBackupPassphraseInput input = guard->takeInput();
    guard->deleteLater();
    co_return input;
}
