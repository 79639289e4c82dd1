/*
 * Runs the recovery as a modal dialog of three pages: the question, a plain success page, and a
 * success page that lists the libraries to pair again. Retry and regenerate are coroutines that
 * share _busy, so one runs at a time, and each checks a QPointer to the dialog after its waits
 * before it touches a member again. A successful retry closes the dialog; a successful
 * regeneration loads the known peers and picks one of the two success pages. Closing goes through
 * finish(), which sets the flag that reject() and closeEvent() look at.
 */
#include "widgets/shell/identity_recovery_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "state/ui_text.h"
#include "services/core_session.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/material_icon.h"
#include "theme/accessible_colors.h"

namespace {

QString text(const char* key, const char* english) { return ui_text::translated(key, english); }

// Takes the pale red on a dark window and the deep red on a light one, so the colour keeps its
// contrast with the background.
QColor errorColor(const QPalette& palette) {
    return accessible_colors::isDark(palette.color(QPalette::Window)) ? QColor(0xF2, 0xB8, 0xB5) : QColor(0xB3, 0x26, 0x1E);
}

QLabel* iconLabel(const QString& name, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(material_icon::pixmap(name, color, 40, parent->devicePixelRatioF()));
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

QLabel* recoveryTitleLabel(const QString& title, QWidget* parent) {
    auto* label = new QLabel(title, parent);
    // Plain text keeps Qt from guessing that a translation with markup characters is rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    QFont font = label->font();
    font.setPixelSize(20);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QLabel* bodyLabel(const QString& body, QWidget* parent) {
    auto* label = new QLabel(body, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// The code word may stand anywhere in the text, so a message wrapped around it still matches; the
// case must be exact.
bool isIdentityDecryptFailure(const QString& errorText) {
    return errorText.contains(QLatin1String("E_IDENTITY_DECRYPT_FAILED"));
}

QList<IdentityRepairTarget> identityRepairTargets(const QList<Peer>& peers) {
    QList<IdentityRepairTarget> out;
    for (const Peer& peer : peers) {
        if (!peer.keyExchangeDone) continue;
        // A display name of blanks only counts as missing: "  " with the name " Attic " gives
        // "Attic".
        QString name = peer.displayName.value_or(QString()).trimmed();
        if (name.isEmpty()) name = peer.name.trimmed();
        if (name.isEmpty()) continue;
        // Equal names are not merged: two peers with the same name give two entries.
        out.append({name, false});
    }
    return out;
}

// Builds the three pages up front, so that showing one later only switches the stack. The order in
// which they are added matters, because regenerate() selects the plain success page by its index.
// The window flags ask for a title bar without a close button.
IdentityRecoveryDialog::IdentityRecoveryDialog(QString libraryUuid, QWidget* parent, PeersSource peers,
                                               std::function<void()> openNetwork)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      _libraryUuid(std::move(libraryUuid)),
      _pages(new QStackedWidget(this)),
      _error(new QLabel(this)),
      _peers(std::move(peers)),
      _openNetwork(std::move(openNetwork)) {
    setObjectName(QStringLiteral("identityRecoveryDialog"));
    setModal(true);
    const QString title = text("identity_recovery_title", "Your library's identity could not be unlocked");
    setWindowTitle(title);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 16);
    outer->addWidget(_pages);

    // Page 0, the question, is the one shown at first because it is added first.
    auto* first = new QWidget(_pages);
    auto* layout = new QVBoxLayout(first);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(iconLabel(QStringLiteral("lock_reset"), errorColor(palette()), first));
    layout->addWidget(recoveryTitleLabel(title, first));
    layout->addWidget(bodyLabel(text("identity_recovery_body",
                                     "The keys that identify this library to the libraries it is paired with are on "
                                     "this device, but they could not be decrypted."),
                                first));
    layout->addWidget(bodyLabel(text("identity_recovery_bullet_retry", "• Retry: try to unlock the identity again.") +
                                    QLatin1Char('\n') +
                                    text("identity_recovery_bullet_regenerate",
                                         "• Regenerate: make a new identity. Paired libraries must then be paired again."),
                                first));
    _error->setObjectName(QStringLiteral("identityRecoveryError"));
    _error->setTextFormat(Qt::PlainText);
    _error->setWordWrap(true);
    QPalette errorPalette = _error->palette();
    errorPalette.setColor(QPalette::WindowText, errorColor(palette()));
    _error->setPalette(errorPalette);
    _error->hide();
    // The label was created as a child of the dialog; adding it to this layout moves it onto the
    // first page, so an error disappears together with the question.
    layout->addWidget(_error);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _regenerate = new QPushButton(text("identity_recovery_btn_regenerate", "Regenerate"), first);
    _regenerate->setObjectName(QStringLiteral("identityRecoveryRegenerate"));
    _regenerate->setProperty("variant", QStringLiteral("text"));
    // Buttons in a dialog are auto-default unless told otherwise, and Enter could then press one
    // that the user did not choose.
    _regenerate->setAutoDefault(false);
    _retry = new QPushButton(text("retry", "Retry"), first);
    _retry->setObjectName(QStringLiteral("identityRecoveryRetry"));
    _retry->setAutoDefault(false);
    buttons->addWidget(_regenerate);
    buttons->addWidget(_retry);
    layout->addLayout(buttons);
    _pages->addWidget(first);

    // Page 1: shown after a regeneration when there is no library to list.
    auto* done = new QWidget(_pages);
    auto* doneLayout = new QVBoxLayout(done);
    doneLayout->setContentsMargins(0, 0, 0, 0);
    doneLayout->setSpacing(12);
    doneLayout->addWidget(iconLabel(QStringLiteral("check_circle"), palette().color(QPalette::Highlight), done));
    doneLayout->addWidget(recoveryTitleLabel(text("identity_recovery_success_title", "New identity created"), done));
    doneLayout->addWidget(bodyLabel(text("identity_recovery_success_body",
                                         "This library has a new identity. Libraries that were paired with it must pair "
                                         "with it again."),
                                    done));
    auto* doneButtons = new QHBoxLayout;
    doneButtons->addStretch(1);
    auto* close = new QPushButton(text("identity_recovery_success_btn", "Done"), done);
    close->setObjectName(QStringLiteral("identityRecoveryDone"));
    close->setAutoDefault(false);
    doneButtons->addWidget(close);
    doneLayout->addLayout(doneButtons);
    _pages->addWidget(done);

    // Page 2: its title and rows stay empty until showTargets() fills them, since the number of
    // libraries is known only after a regeneration.
    _repairPage = new QWidget(_pages);
    auto* repairLayout = new QVBoxLayout(_repairPage);
    repairLayout->setContentsMargins(0, 0, 0, 0);
    repairLayout->setSpacing(12);
    repairLayout->addWidget(iconLabel(QStringLiteral("check_circle"), palette().color(QPalette::Highlight), _repairPage));
    _repairTitle = recoveryTitleLabel(QString(), _repairPage);
    _repairTitle->setObjectName(QStringLiteral("identityRecoveryRepairTitle"));
    _repairTitle->setAccessibleDescription(QStringLiteral("heading"));
    repairLayout->addWidget(_repairTitle);
    repairLayout->addWidget(bodyLabel(text("identity_recovery_success_repair_intro",
                                           "These libraries knew the old identity. Ask each of them to pair with this "
                                           "library again."),
                                      _repairPage));
    auto* scroll = new QScrollArea(_repairPage);
    scroll->setObjectName(QStringLiteral("identityRecoveryRepairList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The cap makes a long list scroll inside the page, where it would otherwise stretch the
    // dialog and push the buttons down.
    scroll->setMaximumHeight(240);
    auto* listBody = new QWidget;
    _repairList = new QVBoxLayout(listBody);
    _repairList->setContentsMargins(0, 0, 0, 0);
    _repairList->setSpacing(6);
    // The body has no parent of its own; the scroll area takes ownership of it here.
    scroll->setWidget(listBody);
    repairLayout->addWidget(scroll);
    auto* repairButtons = new QHBoxLayout;
    repairButtons->addStretch(1);
    _later = new QPushButton(text("identity_recovery_success_btn_later", "Later"), _repairPage);
    _later->setObjectName(QStringLiteral("identityRecoveryLater"));
    _later->setProperty("variant", QStringLiteral("text"));
    _later->setAutoDefault(false);
    _network = new QPushButton(text("identity_recovery_success_btn_network", "Open the network"), _repairPage);
    _network->setObjectName(QStringLiteral("identityRecoveryNetwork"));
    _network->setAutoDefault(false);
    repairButtons->addWidget(_later);
    repairButtons->addWidget(_network);
    repairLayout->addLayout(repairButtons);
    _pages->addWidget(_repairPage);
    connect(_later, &QPushButton::clicked, this, &IdentityRecoveryDialog::finish);
    connect(_network, &QPushButton::clicked, this, [this] {
        // The dialog goes first: the network screen opens under no prompt.
        std::function<void()> open = _openNetwork;
        // The callback was copied first, so the call after this line does not read a member of a
        // dialog that is already closing.
        finish();
        if (open) open();
    });

    // A slot cannot await, so the coroutine is handed over to run by itself. That is why retry()
    // catches its failures and shows them as text.
    connect(_retry, &QPushButton::clicked, this, [this] { zone::spawn(retry()); });
    connect(_regenerate, &QPushButton::clicked, this, &IdentityRecoveryDialog::confirmRegenerate);
    connect(close, &QPushButton::clicked, this, &IdentityRecoveryDialog::finish);
    setMinimumWidth(420);
}

// The returned pointer is good only until the dialog closes, so a caller that keeps it needs a
// QPointer.
IdentityRecoveryDialog* IdentityRecoveryDialog::present(QWidget* parent, const QString& libraryUuid, PeersSource peers,
                                                        std::function<void()> openNetwork) {
    auto* dialog = new IdentityRecoveryDialog(libraryUuid, parent, std::move(peers), std::move(openNetwork));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, without the nested event loop of exec(), and makes the dialog modal
    // to its parent window.
    dialog->open();
    return dialog;
}

// isHidden() looks at the label's own hidden state, not at whether it is on screen, so the message
// can be read even while the dialog itself is not shown.
QString IdentityRecoveryDialog::errorMessage() const { return _error->isHidden() ? QString() : _error->text(); }

// QDialog turns Escape into reject(). Swallowing the call until finish() has set _closing leaves
// the dialog open.
void IdentityRecoveryDialog::reject() {
    if (_closing) QDialog::reject();
}

// A close request from the window system arrives here and is ignored for the same reason; once
// _closing is set, a close event that follows from done() passes.
void IdentityRecoveryDialog::closeEvent(QCloseEvent* event) {
    if (_closing) {
        QDialog::closeEvent(event);
    } else {
        event->ignore();
    }
}

// The flag has to be set before done(), because a close event sent during the closing would
// otherwise be ignored. The result is Accepted for Done, Later, the network button and a
// successful retry alike.
void IdentityRecoveryDialog::finish() {
    _closing = true;
    done(QDialog::Accepted);
}

// Locks both actions while one runs. The flag backs up the disabled buttons: the coroutines test
// it themselves, so a call that does not come from a click is held off too. The ellipsis on the
// retry button stands for either action.
void IdentityRecoveryDialog::setBusy(bool busy) {
    _busy = busy;
    _retry->setEnabled(!busy);
    _regenerate->setEnabled(!busy);
    _retry->setText(busy ? QStringLiteral("…") : text("retry", "Retry"));
}

// An empty message hides the label, which is how a new attempt clears the error of the last one.
void IdentityRecoveryDialog::setError(const QString& message) {
    _error->setText(message);
    _error->setVisible(!message.isEmpty());
}

// Tries to unlock the identity again. An exception is turned into text and an empty text means
// success, so the outcome is decided after the try block, in one place.
QCoro::Task<> IdentityRecoveryDialog::retry() {
    if (_busy) co_return;
    // The dialog can be destroyed while the core works. The QPointer then turns null, and the
    // coroutine must end without touching a member.
    QPointer<IdentityRecoveryDialog> self(this);
    setBusy(true);
    setError(QString());
    // A copy in the coroutine's frame stays valid even if the dialog and its member are gone
    // before the call ends.
    const QString uuid = _libraryUuid;
    QString failure;
    try {
        co_await core_session::initIdentityFfi(uuid);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (failure.isEmpty()) {
        finish();
        co_return;
    }
    setBusy(false);
    // The expected failure gets a fixed sentence; another one shows its own text in place of
    // {error}, so "timeout" reads "Unexpected error: timeout" in the English wording.
    setError(isIdentityDecryptFailure(failure)
                 ? text("identity_recovery_retry_still_failing", "The identity still cannot be unlocked.")
                 : text("identity_recovery_retry_unexpected_error", "Unexpected error: {error}")
                       .replace(QLatin1String("{error}"), failure));
}

// Asks first, because the old identity cannot be brought back. The box is opened without waiting,
// and the answer arrives in the handler below.
void IdentityRecoveryDialog::confirmRegenerate() {
    if (_busy) return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("identityRecoveryConfirm"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(text("identity_recovery_confirm_title", "Regenerate the identity?"));
    // macOS shows no title on a message box, so the question also has to be its main text.
    box->setText(box->windowTitle());
    box->setInformativeText(text("identity_recovery_confirm_body",
                                 "The new identity replaces the old one for good. Libraries paired with this one will "
                                 "have to be paired again."));
    box->addButton(text("cancel", "Cancel"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("confirmCancel"));
    QPushButton* confirm = box->addButton(text("identity_recovery_btn_regenerate", "Regenerate"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirmRegenerate"));
    // buttonClicked is emitted for Cancel as well, so the clicked button is compared with the
    // destructive one.
    connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* clicked) {
        if (clicked == confirm) zone::spawn(regenerate());
    });
    box->open();
}

// Replaces the identity, then finds out which libraries must pair again. The buttons stay locked
// through both waits, so a second regeneration cannot begin while the peers are being listed.
// _regenerated is set only at the end, together with the targets, so whoever sees it true can read
// the list.
QCoro::Task<> IdentityRecoveryDialog::regenerate() {
    if (_busy) co_return;
    QPointer<IdentityRecoveryDialog> self(this);
    setBusy(true);
    setError(QString());
    const QString uuid = _libraryUuid;
    QString failure;
    try {
        co_await core_session::confirmRegenerateIdentityFfi(uuid);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    // After a failure the question page stays up with both buttons enabled, so either action can
    // be tried again.
    if (!failure.isEmpty()) {
        setBusy(false);
        setError(text("identity_recovery_regen_failed", "The identity could not be regenerated: {error}")
                     .replace(QLatin1String("{error}"), failure));
        co_return;
    }
    QList<IdentityRepairTarget> targets = co_await loadTargets();
    // The second wait needs its own check: the dialog may have gone while the peers were listed.
    if (!self) co_return;
    setBusy(false);
    _regenerated = true;
    _targets = std::move(targets);
    // Index 1 is the plain success page, by the order of the addWidget() calls in the constructor.
    if (_targets.isEmpty()) _pages->setCurrentIndex(1);
    else showTargets();
}

// A missing source and a failing one both give an empty list. The new identity exists by then, so
// trouble with the peer list leads to the plain success page and not to an error.
QCoro::Task<QList<IdentityRepairTarget>> IdentityRecoveryDialog::loadTargets() {
    if (!_peers) co_return QList<IdentityRepairTarget>();
    // The copy lives in this coroutine's frame. If the source is a lambda coroutine, its body
    // reads the captures from the function object, which must therefore outlive the wait even when
    // the dialog does not.
    PeersSource source = _peers;
    try {
        QCoro::Task<QList<Peer>> listed = source();
        const QList<Peer> peers = co_await std::move(listed);
        co_return identityRepairTargets(peers);
    } catch (...) {
        co_return QList<IdentityRepairTarget>();
    }
}

// Fills the repair page and brings it up. Rows are added and never cleared; this works because the
// page offers no way back to the question, so one dialog gets here once.
void IdentityRecoveryDialog::showTargets() {
    const QString count = QString::number(_targets.size());
    // One target takes the singular text and other counts the plural: 3 gives "3 libraries to pair
    // again" in the English wording.
    _repairTitle->setText(_targets.size() == 1
                              ? text("identity_recovery_success_repair_title_one", "{count} library to pair again")
                                    .replace(QLatin1String("{count}"), count)
                              : text("identity_recovery_success_repair_title_other", "{count} libraries to pair again")
                                    .replace(QLatin1String("{count}"), count));
    const QString iconLabelText = text("identity_recovery_success_icon_peer_label", "Paired library");
    for (const IdentityRepairTarget& target : _targets) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("identityRecoveryTarget"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* icon = new QLabel(row);
        icon->setPixmap(material_icon::pixmap(QStringLiteral("person"), palette().color(QPalette::WindowText), 18,
                                              devicePixelRatioF()));
        // A picture has no text for a screen reader to speak, so the icon carries a name.
        icon->setAccessibleName(iconLabelText);
        line->addWidget(icon);
        auto* name = new QLabel(target.name, row);
        // A peer's name is data: markup in it is shown as typed.
        name->setTextFormat(Qt::PlainText);
        line->addWidget(name, 1);
        // The row was made without a parent; the layout hands it to the list body, which then owns
        // it.
        _repairList->addWidget(row);
    }
    // The stretch takes the spare height, so a short list stays at the top.
    _repairList->addStretch();
    _pages->setCurrentWidget(_repairPage);
}
