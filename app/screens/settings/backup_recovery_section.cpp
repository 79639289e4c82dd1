/*
 * Builds the backup section of the settings page and, from some of the same pieces, the body of
 * the backup sheet. Most tiles only open a route through `push()`. The second factor takes a
 * longer path: a click on the switch starts `setupMfa()`, which fetches a secret and opens a
 * dialog, and its acceptance asks the page state for a reload, whose result
 * `refreshSecondFactor()` then shows. `buildSheetBody()` needs no section object; its lambdas
 * share the state that swaps the backup face and the account face.
 */
#include "screens/settings/backup_recovery_section.h"

#include <memory>

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/http_types.h"
#include "screens/help/contextual_help.h"
#include "screens/settings/second_factor_dialog.h"
#include "screens/settings/settings_rows.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/controls/settings_tile.h"
#include "widgets/controls/toggle_switch.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"

namespace backup_recovery_section {

SettingsSection section() {
    SettingsSection s;
    s.order = 3;
    s.idPrefix = QStringLiteral("backup_recovery_");
    s.icon = QStringLiteral("backup");
    s.titleKey = QStringLiteral("backup_section_title");
    // The window's width is ignored: the list is the same for narrow and wide pages.
    s.searchKeys = [](bool) {
        return QStringList{"backup_section_title",        "backup_export_catalog_title", "backup_export_csv_title",
                           "backup_full_title",           "backup_restore_title",        "account_sync_title",
                           "account_sync_settings_subtitle", "account_share_access_title", "two_factor_auth",
                           "duplicates_title",            "duplicates_settings_subtitle"};
    };
    s.focusNames = {QStringLiteral("backup")};
    s.build = [](SettingsSectionContext& context) -> QWidget* {
        return new BackupRecoverySection(context.services, context.state, context.parent);
    };
    return s;
}

}  // namespace backup_recovery_section

namespace {

// Returned with `activated` unconnected, because its two users differ: the section opens a route,
// the sheet swaps its face in place.
SettingsTile* backupAccountSyncTile(const TranslateFn& tr, QWidget* parent) {
    auto* account = new SettingsTile({QStringLiteral("lock"), {}, tr(QStringLiteral("account_sync_title")),
                                      tr(QStringLiteral("account_sync_settings_subtitle")), true, false, 0},
                                     parent);
    account->setObjectName(QStringLiteral("accountSyncTile"));
    return account;
}

// Appends to the end of `column`, so the place of the call decides what counts as offline: what is
// added afterwards stands under this heading.
void addBackupOfflineDivider(QVBoxLayout* column, const TranslateFn& tr, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    auto* divider = new QFrame(parent);
    divider->setFixedHeight(1);
    divider->setStyleSheet(style_sheets::flatFill(theme.colors.outlineVariant));
    column->addSpacing(12);
    column->addWidget(divider);
    column->addSpacing(11);
    QLabel* offline = settings_tile::label(tr(QStringLiteral("backup_offline_divider")), 12, parent);
    QFont font = offline->font();
    font.setWeight(QFont::DemiBold);
    offline->setFont(font);
    offline->setContentsMargins(12, 0, 12, 4);
    offline->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant));
    column->addWidget(offline);
}

// A refused code fails.
QCoro::Task<> verifySecondFactor(AccountBackend& account, QString secret, QString code) {
    co_await account.verify2Fa(secret, code);
}

}  // namespace

// `services` and `state` are kept by reference, not copied, so both must outlive the section.
BackupRecoverySection::BackupRecoverySection(const SettingsSectionServices& services, SettingsPageState& state, QWidget* parent)
    : QWidget(parent), _services(services), _state(state) {
    setObjectName(QStringLiteral("backupRecoverySection"));
    const TranslateFn& tr = _services.translate;
    const ThemeData& theme = ThemeData::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 0, 8, 16);
    column->setSpacing(4);

    SettingsTile* account = backupAccountSyncTile(tr, this);
    connect(account, &SettingsTile::activated, this, [this] { push(QStringLiteral("/account-sync")); });
    column->addWidget(account);
    auto* share = new SettingsTile({QStringLiteral("group"), {}, tr(QStringLiteral("account_share_access_title")),
                                    tr(QStringLiteral("account_share_access_desc")), true, false, 0},
                                   this);
    share->setObjectName(QStringLiteral("sharedAccessTile"));
    // Opens the same page as the tile above; only the query tells it that sharing is wanted.
    connect(share, &SettingsTile::activated, this, [this] { push(QStringLiteral("/account-sync?intent=share")); });
    column->addWidget(share);
    QLabel* trust = settings_tile::label(tr(QStringLiteral("account_shared_trust_note")), 13, this);
    trust->setContentsMargins(12, 0, 12, 4);
    trust->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant));
    column->addWidget(trust);

    // Only a server account has a second factor: the in-process core has no users.
    _mfaTile = new SettingsTile({QStringLiteral("security"), {}, tr(QStringLiteral("two_factor_auth")), {}, false, false, 0}, this);
    _mfaTile->setObjectName(QStringLiteral("secondFactorTile"));
    _mfaTile->addTrailing(new HelpAffordance(QStringLiteral("two_factor_auth_setting"), tr));
    _mfaSwitch = new ToggleSwitch(_mfaTile);
    _mfaSwitch->setObjectName(QStringLiteral("secondFactorSwitch"));
    _mfaSwitch->setAccessibleName(tr(QStringLiteral("two_factor_auth")));
    _mfaTile->addTrailing(_mfaSwitch);
    // The switch shows what the last load read; only a completed set-up, reloaded, turns it on.
    connect(_mfaSwitch, &QCheckBox::clicked, this, [this](bool on) {
        // The click has already flipped the switch, so it is first put back to the loaded state.
        // With the factor off, a click gives `on` = true: the switch returns to off and the set-up
        // starts. With it on, `on` is false: the switch returns to on and nothing else happens.
        // `setChecked()` does not emit `clicked`, so this cannot call itself.
        refreshSecondFactor();
        if (on) zone::spawn(setupMfa());
    });
    column->addWidget(_mfaTile);
    connect(&_state, &SettingsPageState::userInfoLoaded, this, &BackupRecoverySection::refreshSecondFactor);

    addBackupOfflineDivider(column, tr, this);

    // Without backup services, or without their factory, the block is left out and `entries()`
    // returns null.
    if (_services.backup && _services.backup->entries) {
        _entries = new DataActionsSection(_services.backup->entries(), this);
        column->addWidget(_entries);
    }

    auto* duplicates = new SettingsTile({QStringLiteral("content_copy"), {}, tr(QStringLiteral("duplicates_title")),
                                         tr(QStringLiteral("duplicates_settings_subtitle")), true, false, 0},
                                        this);
    duplicates->setObjectName(QStringLiteral("duplicateBooksTile"));
    connect(duplicates, &SettingsTile::activated, this, [this] { push(QStringLiteral("/duplicate-books")); });
    column->addWidget(duplicates);
    // The account may have been loaded before this section was built, in which case
    // `userInfoLoaded` has already passed. The call needs the tile and the switch, so it follows
    // their creation.
    refreshSecondFactor();
}

// Shows the loaded account data and sends no request. The tile needs both an account with a
// password and an account backend; if either is lacking it is hidden, though its subtitle and
// switch are still set.
void BackupRecoverySection::refreshSecondFactor() {
    const bool account = _state.userInfo.hasPassword;
    _mfaTile->setVisible(account && _services.account);
    const bool enabled = _state.userInfo.mfaEnabled;
    _mfaTile->setSubtitle(_services.translate(enabled ? QStringLiteral("enabled") : QStringLiteral("disabled")));
    _mfaSwitch->setChecked(enabled);
}

void BackupRecoverySection::push(const QString& route) {
    if (!_services.navigator) return;
    // The lambda captures nothing on purpose: it is a temporary, and captures would die with it
    // while the coroutine is still suspended. Parameters are copied into the coroutine's frame, so
    // `location` stays valid until the push ends.
    zone::spawn([](ShellNavigator* navigator, QString location) -> QCoro::Task<> {
        co_await navigator->push(location);
    }(_services.navigator, route));
}

// Runs in two halves around the request. The first copies what it needs into locals; the second
// touches the widget only after checking that it still exists. Does nothing, not even emit the
// signal, when there is no account backend.
QCoro::Task<> BackupRecoverySection::setupMfa() {
    if (!_services.account) co_return;
    // The section can be destroyed while the request is under way; this pointer then becomes null.
    QPointer<BackupRecoverySection> self(this);
    AccountBackend* account = _services.account;
    const TranslateFn tr = _services.translate;
    QString secret;
    QString qr;
    // The error is kept rather than reported in the handler, so that success and failure both pass
    // the check of `self` before using the widget.
    std::optional<QString> failure;
    try {
        const SecondFactorSetup answer = co_await account->setup2Fa();
        secret = answer.secret;
        qr = answer.qrCode;
        // An answer without a secret cannot be set up, so it takes the same path as a failed
        // request.
        if (secret.isEmpty()) failure = QStringLiteral("no secret in the answer");
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // Must stay ahead of any use of `this` after the await. If the section is gone, the task ends
    // without a message or a signal.
    if (!self) co_return;
    if (failure) {
        AppSnackBar::error(this, tr(QStringLiteral("error_initializing_mfa")) + QStringLiteral(": ") + *failure);
        emit secondFactorDialogOpened(nullptr);
        co_return;
    }
    // Captures the backend and not `this`: the dialog belongs to the window and may outlive the
    // section.
    SecondFactorDialog::Verify verify = [account](QString s, QString code) { return verifySecondFactor(*account, s, code); };
    auto* dialog = new SecondFactorDialog(secret, qr, std::move(verify), tr, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // With `this` as context, the connection ends with the section, so accepting the dialog later
    // cannot reach a destroyed object. The switch is not set here; it waits for the reloaded
    // account data.
    connect(dialog, &QDialog::accepted, this, [this] {
        emit _state.reloadRequested();
        AppSnackBar::success(this, _services.translate(QStringLiteral("mfa_enabled_success")));
    });
    // `open()` returns at once, so the signal below reports a dialog that is already showing and
    // the task ends while the user is still in it.
    dialog->open();
    emit secondFactorDialogOpened(dialog);
}

namespace backup_recovery_section {

// The body is returned without a parent, so the caller has to place or delete it. `accountSummary`
// may be empty; the account tile then does nothing when activated.
QWidget* buildSheetBody(const TranslateFn& translate, BackupEntriesDeps entries, SheetAccountSummary accountSummary) {
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("backupSheetBody"));
    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* backupFace = new QWidget(body);
    backupFace->setObjectName(QStringLiteral("backupSheetBackupFace"));
    auto* column = new QVBoxLayout(backupFace);
    column->setContentsMargins(8, 0, 8, 16);
    column->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(12, 0, 12, 8);
    titleRow->setSpacing(10);
    const ThemeData& theme = ThemeData::current();
    auto* glyph = new QLabel(backupFace);
    glyph->setPixmap(material_icon::pixmap(QStringLiteral("backup"), theme.colors.primary, 24, backupFace->devicePixelRatioF()));
    titleRow->addWidget(glyph);
    QLabel* title = settings_rows::heading(translate(QStringLiteral("settings_goal_backup")), backupFace, 18);
    title->setObjectName(QStringLiteral("backupSheetTitle"));
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    SettingsTile* account = backupAccountSyncTile(translate, backupFace);
    column->addWidget(account);
    addBackupOfflineDivider(column, translate, backupFace);
    column->addWidget(new DataActionsSection(std::move(entries), backupFace));
    outer->addWidget(backupFace);

    // The account face is built at each switch, so the summary reads the account anew.
    auto accountFace = std::make_shared<QPointer<QWidget>>();
    QPointer<QWidget> self(body);
    // The way out is looked up when called, since the body has no parent yet at this point. It
    // climbs to the nearest ModalOverlay and closes it; with no overlay above, or with the body
    // already gone, nothing happens.
    const auto leaveSheet = [self] {
        for (QWidget* w = self; w; w = w->parentWidget()) {
            if (auto* overlay = qobject_cast<ModalOverlay*>(w)) {
                overlay->close();
                return;
            }
        }
    };
    // Runs from the click of a button inside the account face, so the face is released with
    // `deleteLater()` and not deleted under its own signal. It is hidden first because it lives on
    // until the event loop runs again and would otherwise show beside the backup face.
    const auto showBackupFace = [backupFace, accountFace, account] {
        if (*accountFace) {
            (*accountFace)->hide();
            (*accountFace)->deleteLater();
        }
        // Emptied at once, without waiting for the deletion: the tile's handler refuses to open a
        // face while this slot is filled.
        accountFace->clear();
        backupFace->show();
        account->setFocus();
    };
    QObject::connect(account, &SettingsTile::activated, body,
                     [body, outer, backupFace, accountFace, showBackupFace, leaveSheet, translate, accountSummary] {
                         // Stops a second activation from stacking another face on the one already
                         // open.
                         if (*accountFace || !accountSummary) return;
                         auto* face = new QWidget(body);
                         face->setObjectName(QStringLiteral("backupSheetAccountFace"));
                         auto* faceColumn = new QVBoxLayout(face);
                         faceColumn->setContentsMargins(8, 0, 8, 16);
                         faceColumn->setSpacing(8);
                         // Read at each opening, so the back button takes the colours of the theme
                         // then active.
                         const ThemeData& look = ThemeData::current();
                         auto* back = new QPushButton(material_icon::icon(QStringLiteral("arrow_back"), look.colors.primary, 20),
                                                      translate(QStringLiteral("settings_goal_backup")), face);
                         back->setObjectName(QStringLiteral("backupSheetBack"));
                         back->setCursor(Qt::PointingHandCursor);
                         back->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 8px; }"
                                                            "QPushButton:focus { border: 1px solid %1; border-radius: 8px; }")
                                                 .arg(cssColor(look.colors.primary)));
                         QObject::connect(back, &QPushButton::clicked, face, showBackupFace);
                         faceColumn->addWidget(back, 0, Qt::AlignLeft);
                         // The builder may return null; the face then holds only the way back.
                         if (QWidget* summary = accountSummary(face, leaveSheet)) faceColumn->addWidget(summary);
                         backupFace->hide();
                         outer->addWidget(face);
                         *accountFace = face;
                         // The body is normally visible by now, and a child added to a visible
                         // parent stays hidden until it is shown. Focus follows, since the tile
                         // that had it has just been hidden.
                         face->show();
                         back->setFocus();
                     });
    return body;
}

}  // namespace backup_recovery_section
