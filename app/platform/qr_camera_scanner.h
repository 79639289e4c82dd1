#pragma once

// Watches the camera for codes: frames from the first video input (the rear one when there is
// one) are read a few times a second, by default for QR codes, and each frame that holds codes
// is reported. Without a video input it is unavailable, and the screens read an image file
// instead.

#include <memory>

#include <QImage>
#include <QObject>
#include <QStringList>

class QCamera;
class QMediaCaptureSession;
class QVideoSink;
class QVideoFrame;

class QrCameraScanner final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QrCameraScanner)

public:
    // What a frame is read for: qr_decode's QR or EAN-13 reader.
    using FrameReader = QStringList (*)(const QImage&);

    explicit QrCameraScanner(QObject* parent = nullptr, FrameReader read = nullptr);
    ~QrCameraScanner() override;

    static bool isAvailable();
    bool isActive() const { return _camera != nullptr; }
    // Does nothing without a camera (failed is emitted) or when already running.
    void start();
    void stop();

signals:
    // The latest frame, for a preview.
    void frameShown(const QImage& frame);
    // The codes read in one frame.
    void codesFound(const QStringList& texts);
    void failed(const QString& error);

private:
    void onFrame(const QVideoFrame& frame);

    QCamera* _camera = nullptr;
    QMediaCaptureSession* _session = nullptr;
    QVideoSink* _sink = nullptr;
    FrameReader _read = nullptr;
    qint64 _lastReadMs = 0;
};
