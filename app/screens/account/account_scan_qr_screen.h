#pragma once

// Reads the other device's pairing code ("/account-sync/scan"): from the camera when the machine
// has one, else from an image file the user picks. The first code holding the caller's token
// closes the screen with its text; the others are passed over.

#include <memory>
#include <optional>

#include <QString>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class ImageFilePicker;
class QLabel;
class QPushButton;
class QrCameraScanner;
class ShellNavigator;

class AccountScanQrScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountScanQrScreen)

public:
    struct Dependencies {
        ShellNavigator* navigator = nullptr;
        TranslateFn translate;
        QString title;
        QString instruction;
        // Empty: any code with a text is accepted.
        QString token;
        // Unset: whether the machine has a video input.
        std::optional<bool> cameraAvailable;
        // Unset: the file dialog.
        std::shared_ptr<ImageFilePicker> picker;
    };

    explicit AccountScanQrScreen(Dependencies deps, QWidget* parent = nullptr);
    ~AccountScanQrScreen() override;

    bool usesCamera() const { return _camera != nullptr; }
    // The codes of one picture, in the reader's order: true when one was accepted (now or before).
    bool handleCodes(const QStringList& texts);
    QCoro::Task<> openImageFile();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void leave();

    Dependencies _deps;
    QrCameraScanner* _camera = nullptr;
    QLabel* _preview = nullptr;
    QPushButton* _openImage = nullptr;
    bool _handled = false;
    bool _started = false;
};
