#pragma once

// Takes one photo for a cover. The real camera uses Qt Multimedia when the machine has a video
// input and reports itself unavailable otherwise; tests swap in a fake.

#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

class CameraCapture {
public:
    virtual ~CameraCapture() = default;
    virtual bool isAvailable() const = 0;
    // The path of the captured picture (a temporary file of the caller's to read), or nothing
    // when the user cancelled. Fails with std::runtime_error "Camera not available" without a
    // camera, or with the camera's own error text.
    virtual QCoro::Task<std::optional<QString>> takePhoto(QWidget* parent) = 0;
};

// The rear camera when there is one, else the first video input.
std::shared_ptr<CameraCapture> makeQtCameraCapture();
