#pragma once

// Picks one file to open: an image for a cover (the real picker is a QFileDialog; tests swap in
// a fake), or any file by its name filter.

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

// One existing file chosen in a window-modal QFileDialog over `parent`'s window (named
// `objectName`, showing `nameFilter`); nothing when the user cancelled or the window closed.
QCoro::Task<std::optional<QString>> pickExistingFile(QWidget* parent, QString objectName, QString nameFilter);
