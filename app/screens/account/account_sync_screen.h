#pragma once

// The account screen ("/account-sync"): signed out, the ways into an account (create, join,
// pair); signed in, the account, its devices, the household readers, sync now, the passphrase
// change and logging out. Every child route it opens reloads it when it closes.

#include <functional>

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class AccountSyncProvider;
class BookRefreshNotifier;
class HouseholdProvider;
class HouseholdReadersSection;
class QAbstractButton;
class QPushButton;
class QVBoxLayout;
class ShellNavigator;
class ThemeProvider;
struct AccountDevice;

// The device's icon (a material name) by its name; the first matching rule wins.
QString accountDeviceIcon(const QString& deviceName);

class AccountSyncScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountSyncScreen)

public:
    // The pointers outlive the screen; the functions stand in for the core and the dialogs.
    struct Dependencies {
        AccountSyncProvider* provider = nullptr;
        HouseholdProvider* household = nullptr;
        BookRefreshNotifier* bookRefresh = nullptr;
        ShellNavigator* navigator = nullptr;
        ThemeProvider* theme = nullptr;
        TranslateFn translate;
        bool shareIntent = false;
        // The surplus duplicate books the core counts; unset: none are counted.
        std::function<QCoro::Task<int>()> countDuplicates;
        // Asks a yes/no question (title, body, yes label); unset: a dialog.
        std::function<QCoro::Task<bool>(QWidget*, QString title, QString body, QString yes)> confirm;
    };
    static constexpr int kMaxWidth = 560;

    explicit AccountSyncScreen(Dependencies deps, QWidget* parent = nullptr);

    // Refreshes the status, then (signed in) the devices, and counts the duplicates.
    QCoro::Task<> load();
    QCoro::Task<> syncNow();
    QCoro::Task<> confirmRemoveDevice(QString deviceId, QString name);
    QCoro::Task<> confirmLogout();
    // Pushes a child route unless one is open already; reloads once it closes.
    QCoro::Task<> openAndReload(QString route);

    int duplicateSurplus() const { return _duplicateSurplus; }
    bool navigating() const { return _navigating; }
    // By object name, among the buttons now shown.
    QAbstractButton* button(const QString& objectName) const;
    QAbstractButton* refreshButton() const { return _refresh; }
    HouseholdReadersSection* householdSection() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QString text(const char* key) const;
    void rebuild();
    void buildSignedOut(QVBoxLayout* column);
    void buildSignedIn(QVBoxLayout* column);
    QWidget* deviceTile(const AccountDevice& device, bool busy);
    QCoro::Task<> refreshDuplicates();
    QCoro::Task<bool> ask(QString title, QString body, QString yes);

    Dependencies _deps;
    QVBoxLayout* _column = nullptr;
    QWidget* _content = nullptr;
    QAbstractButton* _refresh = nullptr;
    QPointer<HouseholdReadersSection> _household;
    int _duplicateSurplus = 0;
    int _duplicateGeneration = 0;
    bool _navigating = false;
    bool _loadedOnce = false;
};
