#pragma once

// Picks one image file for a cover. The real picker is a QFileDialog; tests swap in a fake.

#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

class ImageFilePicker {
public:
    virtual ~ImageFilePicker() = default;
    // The chosen file's path, or nothing when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> pickImage(QWidget* parent) = 0;
};

// A window-modal QFileDialog over `parent`'s window, filtered to common image types.
std::shared_ptr<ImageFilePicker> makeDialogImageFilePicker();
