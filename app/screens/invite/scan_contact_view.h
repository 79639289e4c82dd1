#pragma once

// Reads another library's invitation from a QR code and connects to it at once, without the
// acceptance page: frames from the camera where the machine has one, else a picture file the
// user picks (a screenshot of the code). The first code holding an invitation is taken; a short
// link is fetched first. A successful connection leaves the route with true.

#include <functional>
#include <memory>
#include <optional>

#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "services/invite_payload.h"
#include "utils/translation_lookup.h"

class FlashMessageProvider;
class ImageFilePicker;
class PeersBackend;
class ProgressSpinner;
class QLabel;
class QPushButton;
class QrCameraScanner;
class ShellNavigator;

class ScanContactView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScanContactView)

public:
    using ShortInviteResolver = std::function<QCoro::Task<std::optional<QVariantMap>>(QString url)>;

    struct Dependencies {
        PeersBackend* peers = nullptr;
        // This library's configuration, to refuse its own code.
        invite_payload::ConfigLoader loadConfig;
        FlashMessageProvider* flashes = nullptr;
        std::function<bool()> shouldInviteContactCard;
        ShellNavigator* navigator = nullptr;
        TranslateFn translate;
        // Unset: whether the machine has a video input.
        std::optional<bool> cameraAvailable;
        // Unset: the file dialog.
        std::shared_ptr<ImageFilePicker> picker;
        // Unset: invite_payload::resolveShortInvite.
        ShortInviteResolver resolveShortInvite;
    };

    explicit ScanContactView(Dependencies deps, QWidget* parent = nullptr);
    ~ScanContactView() override;

    bool usesCamera() const { return _camera != nullptr; }
    bool processing() const { return _processing; }
    // One batch of decoded codes, in the reader's order: true when one was taken (now or before).
    bool handleBarcodes(const QStringList& texts);
    QCoro::Task<> openImageFile();
    void stopCamera();

signals:
    // A connection was made (the route was left with true).
    void connected();
    // A connection attempt ended without one; scanning goes on.
    void attemptFailed(const QString& message);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onShortInvite(const QString& text);
    QCoro::Task<> resolveShort(QString text);
    QCoro::Task<> connectFromPayload(QVariantMap payload);
    void fail(const QString& message);
    void setProcessing(bool processing);
    void startCamera();

    Dependencies _deps;
    QrCameraScanner* _camera = nullptr;
    QLabel* _preview = nullptr;
    ProgressSpinner* _spinner = nullptr;
    QPushButton* _openImage = nullptr;
    bool _processing = false;
    bool _started = false;
};
