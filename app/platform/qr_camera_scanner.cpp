/*
 * Feeds camera frames through a video sink to a reader function, at a limited rate. start() builds
 * camera, session and sink together and stop() drops them together, so a non-null _camera stands
 * for the three. onFrame emits the picture first and then the texts read from it, if there are
 * any.
 */
#include "platform/qr_camera_scanner.h"

#include <QCamera>
#include <QCameraDevice>
#include <QDateTime>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

#include "platform/qr_decode.h"

namespace {

// Reading a frame takes tens of milliseconds; four reads a second keep the preview fluid.
constexpr qint64 kQrReadIntervalMs = 250;

QCameraDevice pickQrCameraDevice() {
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    for (const QCameraDevice& d : inputs)
        if (d.position() == QCameraDevice::BackFace) return d;
    // The null device returned without an input is what start() tests for.
    return inputs.isEmpty() ? QCameraDevice() : inputs.first();
}

}  // namespace

QrCameraScanner::QrCameraScanner(QObject* parent, FrameReader read)
    : QObject(parent), _read(read ? read : qr_decode::decodeQrCodes) {}

QrCameraScanner::~QrCameraScanner() { stop(); }

bool QrCameraScanner::isAvailable() { return !QMediaDevices::videoInputs().isEmpty(); }

void QrCameraScanner::start() {
    if (_camera) return;
    const QCameraDevice device = pickQrCameraDevice();
    if (device.isNull()) {
        emit failed(QStringLiteral("Camera not available"));
        return;
    }
    _camera = new QCamera(device, this);
    _session = new QMediaCaptureSession(this);
    _sink = new QVideoSink(this);
    _session->setCamera(_camera);
    _session->setVideoSink(_sink);
    connect(_sink, &QVideoSink::videoFrameChanged, this, &QrCameraScanner::onFrame);
    connect(_camera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) {
        // Stopping first means that a slot connected to failed() already sees isActive() as false
        // and may call start() again.
        stop();
        emit failed(text);
    });
    _camera->start();
}

void QrCameraScanner::stop() {
    if (!_camera) return;
    _camera->stop();
    // The sink lives on until the event loop deletes it, so its frames are cut off here. Deletion
    // is deferred because stop() can run inside the camera's own errorOccurred signal.
    _sink->disconnect(this);
    _camera->deleteLater();
    _session->deleteLater();
    _sink->deleteLater();
    _camera = nullptr;
    _session = nullptr;
    _sink = nullptr;
}

void QrCameraScanner::onFrame(const QVideoFrame& frame) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Skipped frames do not reach the preview either. After a read at 1000 ms, a frame at 1200 is
    // dropped and one at 1250 is read.
    if (now - _lastReadMs < kQrReadIntervalMs) return;
    _lastReadMs = now;
    const QImage image = frame.toImage();
    if (image.isNull()) return;
    emit frameShown(image);
    const QStringList texts = _read(image);
    if (!texts.isEmpty()) emit codesFound(texts);
}
