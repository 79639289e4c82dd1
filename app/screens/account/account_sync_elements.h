#pragma once

// The small pieces the account screens share (section header and subtitle, info note, card and
// button styles), the restart dialog shown after an enrolment that needs one, and the account
// summary sheet, a compact account screen.

#include <functional>

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"
#include "widgets/controls/modal_overlay.h"

class AccountSyncProvider;
class QPushButton;
class QVBoxLayout;
class ShellNavigator;

// Upper-cased, semi-bold, spaced, muted; announced as a header.
class AccountSyncSectionHeader final : public QLabel {
    Q_OBJECT
public:
    explicit AccountSyncSectionHeader(const QString& text, QWidget* parent = nullptr);
};

class AccountSyncSectionSubtitle final : public QLabel {
    Q_OBJECT
public:
    explicit AccountSyncSectionSubtitle(const QString& text, QWidget* parent = nullptr);
};

// A rounded box tinted with the primary colour, an icon and the text beside it.
class AccountSyncInfoNote final : public QWidget {
    Q_OBJECT
public:
    AccountSyncInfoNote(const QString& text, const QString& icon, QWidget* parent = nullptr);
};

// Style sheets for a widget named `objectName`: the account cards, and the tall filled and
// outlined action buttons.
QString accountSyncCardDecoration(const QString& objectName);
QString accountSyncPrimaryActionStyle();
QString accountSyncSecondaryActionStyle();
// A passphrase field's eye: flips `hidden` of the given fields.
QAction* addPassphraseEye(QList<class QLineEdit*> fields, const TranslateFn& translate, QObject* owner);

// Tells the user to restart the application; it only informs. A click outside closes it too.
class AccountSyncRestartDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountSyncRestartDialog)

public:
    AccountSyncRestartDialog(const TranslateFn& translate, QWidget* parent);
    QPushButton* okButton() const { return _ok; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* _ok;
};

// Completes when the dialog has closed.
QCoro::Task<> showAccountSyncRestartDialog(QWidget* context, TranslateFn translate);

// The account in brief, under a heading of its own: signed out, the three ways in; signed in,
// the e-mail, the number of devices, sync now and the way to the account screen. It lives in
// whatever holds it (its own sheet, or another sheet it switches into); `leave` closes that
// holder before a button opens another page.
class AccountSyncSummaryBody final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountSyncSummaryBody)

public:
    // The pointers outlive the body.
    AccountSyncSummaryBody(AccountSyncProvider* provider, ShellNavigator* navigator, TranslateFn translate,
                           const QString& titleKey, const QString& icon, std::function<void()> leave,
                           QWidget* parent = nullptr);
    // The entry buttons now shown, by object name.
    QPushButton* button(const QString& objectName) const;
    QPushButton* firstButton() const;
    // Refreshes the status, then the devices when signed in (run after the first frame).
    QCoro::Task<> load();

signals:
    // The content changed its size.
    void rebuilt();

private:
    void rebuild();
    void leaveThenPush(const QString& location);
    QCoro::Task<> syncNow();

    QPointer<AccountSyncProvider> _provider;
    ShellNavigator* _navigator;
    TranslateFn _translate;
    std::function<void()> _leave;
    QWidget* _content;
    QVBoxLayout* _contentLayout;
};

// The summary in a sheet of its own, titled "settings_goal_sync_devices".
class AccountSyncSummarySheet final : public WindowSheet {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountSyncSummarySheet)

public:
    static constexpr const char* kTitleKey = "settings_goal_sync_devices";

    // The pointers outlive the sheet.
    AccountSyncSummarySheet(AccountSyncProvider* provider, ShellNavigator* navigator, TranslateFn translate,
                            QWidget* parent);
    QSize sizeHint() const override;
    // The entry buttons now on the sheet, by object name.
    QPushButton* button(const QString& objectName) const;
    QCoro::Task<> load();

protected:
    QWidget* initialFocus() const override;

private:
    AccountSyncSummaryBody* _body;
};

// Opens the sheet over `context`'s window; completes when it closes.
QCoro::Task<> showAccountSyncSummarySheet(QWidget* context, AccountSyncProvider& provider, ShellNavigator& navigator,
                                          TranslateFn translate);
