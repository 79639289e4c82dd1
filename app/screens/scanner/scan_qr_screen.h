#pragma once

// The QR scan screen (route "/scan-qr"): reads another library's invitation code from the camera
// when the machine has one, else from an image file the user picks, and opens the invitation.
// A code that is not an invitation is passed over.

#include <functional>
#include <memory>
#include <optional>

#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class ImageFilePicker;
class QLabel;
class QPushButton;
class QrCameraScanner;
class ShellNavigator;

class ScanQrScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScanQrScreen)

public:
    struct Dependencies {
        ShellNavigator* navigator = nullptr;
        TranslateFn translate;
        // Unset: whether the machine has a video input.
        std::optional<bool> cameraAvailable;
        // Unset: the file dialog.
        std::shared_ptr<ImageFilePicker> picker;
    };

    explicit ScanQrScreen(Dependencies deps, QWidget* parent = nullptr);
    ~ScanQrScreen() override;

    bool usesCamera() const { return _camera != nullptr; }
    // The codes of one picture, as the camera or the file reports them: the first invitation
    // among them is opened. True when one was.
    bool handleCodes(const QStringList& texts);
    QCoro::Task<> openImageFile();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void leave();
    void message(const QString& text);

    Dependencies _deps;
    QrCameraScanner* _camera = nullptr;
    QLabel* _preview = nullptr;
    QPushButton* _openImage = nullptr;
    bool _handled = false;
};
