#pragma once

// Pairing a device by an exchange of two QR codes. The new device ("/account-sync/pair") shows
// its pairing code and then reads the sealed answer; the device already signed in
// ("/account-sync/add-device") reads the pairing code and shows the sealed answer. The codes are
// the core's and opaque here; they live only while the screen is open.

#include <functional>
#include <optional>

#include <QImage>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class AccountSyncProvider;
class ProgressSpinner;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class ShellNavigator;
class ThemeProvider;

enum class AccountPairingRole { newDevice, authorizer };

// A code on a white card, 240 wide; "error_generic" in its place when the text does not fit in a QR code.
class AccountQrCard final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountQrCard)

public:
    AccountQrCard(const QString& text, const QString& label, const TranslateFn& translate, QWidget* parent = nullptr);
    // The drawn code; null when the text could not be encoded.
    const QImage& image() const { return _image; }

private:
    QImage _image;
};

class AccountAddDeviceScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountAddDeviceScreen)

public:
    static constexpr const char* kPairMarker = "sv-pair";
    static constexpr const char* kSealedMarker = "sv-sealed";

    // The pointers outlive the screen.
    struct Dependencies {
        AccountSyncProvider* provider = nullptr;
        ShellNavigator* navigator = nullptr;
        ThemeProvider* theme = nullptr;
        TranslateFn translate;
        AccountPairingRole role = AccountPairingRole::newDevice;
        // The operating system's name when empty ("linux").
        QString defaultDeviceName;
        // Shows the restart dialog and completes when it closes; unset: the shared dialog.
        std::function<QCoro::Task<>(QWidget* context)> showRestart;
    };

    explicit AccountAddDeviceScreen(Dependencies deps, QWidget* parent = nullptr);

    AccountPairingRole role() const { return _deps.role; }
    bool busy() const { return _busy; }
    const std::optional<QString>& pairingCode() const { return _pairingCode; }
    const std::optional<QString>& sealedAnswer() const { return _sealedAnswer; }
    QLineEdit* deviceField() const { return _device; }
    // The step's action button now shown ("accountPairGenerate", "accountPairScanAuthorization",
    // "accountPairScanNewDevice", "accountPairDone").
    QPushButton* actionButton() const { return _action; }
    AccountQrCard* qrCard() const { return _card; }

    QCoro::Task<> generatePairCode();
    QCoro::Task<> scanNewDevice();
    QCoro::Task<> scanAuthorization();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString text(const char* key) const;
    void rebuild();
    void refreshButton();
    void setBusy(bool busy);
    QCoro::Task<std::optional<QString>> pushScan(QString token, QString instruction, QString title);

    Dependencies _deps;
    QVBoxLayout* _column = nullptr;
    QWidget* _content = nullptr;
    QLineEdit* _device = nullptr;
    QPushButton* _action = nullptr;
    ProgressSpinner* _spinner = nullptr;
    QString _actionText;
    AccountQrCard* _card = nullptr;
    QString _deviceName;
    bool _busy = false;
    std::optional<QString> _pairingCode;
    std::optional<QString> _sealedAnswer;
};
