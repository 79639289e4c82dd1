/*
 * Takes one photo by running a Qt camera, capture session and image capture as children of a
 * single CaptureRun. Picture, error and timeout all report to its finish, where the first one
 * wins, and takePhoto waits for the settled signal that follows. It then stops the camera and
 * turns the outcome into a path or a std::runtime_error.
 */
#include "camera_capture.h"

#include <stdexcept>

#include <QCamera>
#include <QCameraDevice>
#include <QDir>
#include <QImage>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <qcoro/qcorosignal.h>

namespace {

// Fifteen seconds for the whole run, from starting the camera to a stored picture.
constexpr int kCaptureTimeoutMs = 15000;

// Settles once with the captured picture's path or an error text.
class CaptureRun final : public QObject {
    Q_OBJECT

public:
    void finish(std::optional<QString> path, QString error) {
        if (_done) return;
        _done = true;
        // Queued, because camera->start() may report an error before takePhoto has begun to wait;
        // emitted at once, the signal would be missed and the coroutine would never resume.
        QMetaObject::invokeMethod(this, [this, path, error] { emit settled(path, error); }, Qt::QueuedConnection);
    }

signals:
    void settled(std::optional<QString> path, QString error);

private:
    bool _done = false;
};

// Gives a null device when there is no input, which takePhoto tests for.
QCameraDevice pickDevice() {
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    for (const QCameraDevice& d : inputs)
        if (d.position() == QCameraDevice::BackFace) return d;
    return inputs.isEmpty() ? QCameraDevice() : inputs.first();
}

class QtCameraCapture final : public CameraCapture {
public:
    bool isAvailable() const override { return !QMediaDevices::videoInputs().isEmpty(); }

    QCoro::Task<std::optional<QString>> takePhoto(QWidget*) override {
        const QCameraDevice device = pickDevice();
        if (device.isNull()) throw std::runtime_error("Camera not available");
        // Owns the Qt objects below and is the context of every connection, so all of them end
        // with the coroutine's frame.
        auto run = std::make_unique<CaptureRun>();
        CaptureRun* out = run.get();
        auto* camera = new QCamera(device, out);
        auto* session = new QMediaCaptureSession(out);
        auto* capture = new QImageCapture(out);
        session->setCamera(camera);
        session->setImageCapture(capture);
        // A picture can be taken only once the capture reports ready, which happens some time
        // after the start. The connections are made before start() so that no early signal is
        // lost.
        QObject::connect(capture, &QImageCapture::readyForCaptureChanged, out, [capture](bool ready) {
            if (ready) capture->capture();
        });
        QObject::connect(capture, &QImageCapture::imageCaptured, out, [out](int, const QImage& image) {
            // The random part of the name keeps one photo from overwriting another.
            const QString path = QDir::temp().filePath(QStringLiteral("shelvio_capture_") +
                                                       QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                                       QStringLiteral(".jpg"));
            if (image.save(path, "JPG", 95)) out->finish(path, {});
            else out->finish(std::nullopt, QStringLiteral("Could not store the captured picture"));
        });
        QObject::connect(capture, &QImageCapture::errorOccurred, out,
                         [out](int, QImageCapture::Error, const QString& text) { out->finish(std::nullopt, text); });
        QObject::connect(camera, &QCamera::errorOccurred, out,
                         [out](QCamera::Error, const QString& text) { out->finish(std::nullopt, text); });
        QTimer::singleShot(kCaptureTimeoutMs, out, [out] { out->finish(std::nullopt, QStringLiteral("Camera not available")); });
        camera->start();
        const auto [path, error] = co_await qCoro(out, &CaptureRun::settled);
        // Reached on success and on error alike, so the camera is stopped before an exception
        // leaves.
        camera->stop();
        if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
        co_return path;
    }
};

}  // namespace

std::shared_ptr<CameraCapture> makeQtCameraCapture() { return std::make_shared<QtCameraCapture>(); }

#include "camera_capture.moc"
