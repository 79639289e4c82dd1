#pragma once

// Covers photographed or picked from the image files: shrunk to the cover size, re-encoded as a
// small JPEG and written into the covers folder as "<book id>.jpg" ("temp_<uuid>.jpg" for a book
// not saved yet).

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <qcoro/qcorotask.h>

class CameraCapture;
class ImageFilePicker;
class QWidget;

class CoverCameraHelper final {
public:
    CoverCameraHelper() = delete;

    static constexpr int kMaxWidth = 300;
    static constexpr int kMaxHeight = 450;
    static constexpr qint64 kTargetBytes = 51200;

    static bool isCameraAvailable();
    // The written cover's path, or nothing when the user cancelled. Fails on an undecodable
    // picture, a folder that cannot be made, a failed write or an id that cannot name a file.
    static QCoro::Task<std::optional<QString>> takePhotoAndSave(std::optional<QString> bookId, QWidget* parent = nullptr);
    static QCoro::Task<std::optional<QString>> pickFromGalleryAndSave(std::optional<QString> bookId,
                                                                      QWidget* parent = nullptr);
    // The temporary cover renamed to "<book id>.jpg" in its folder; nothing when it is gone.
    static std::optional<QString> renameTempCover(const QString& path, const QString& bookId);
    static void cleanupTempCover(const std::optional<QString>& path);
    // Deletes the book's cover file only when `path` is that book's own "<id>.jpg" (or a
    // temporary cover) inside the covers folder; any other value names nobody's file to delete.
    static bool removeOwnCoverFile(const QString& path, const std::optional<QString>& bookId);

    // Encodes off the UI thread and writes through a QSaveFile.
    static QCoro::Task<std::optional<QString>> _saveToCovers(std::optional<QString> pickedPath,
                                                             std::optional<QString> bookId);
    // Fails with std::runtime_error "Could not decode picked image".
    static QByteArray _encodeCoverJpeg(const QByteArray& bytes);
    static QImage _fitWithin(const QImage& image);

    // The covers folder (LocalCoverResolver's); a test may point it elsewhere.
    static QString coversFolder();

    // Told the path of every cover file written, renamed or removed, so views drop what they
    // decoded from it (the same name gets a new picture).
    static void setCoverFileChangedHook(std::function<void(const QString& path)> hook);

    // The image sources; defaults are the Qt camera and the file dialog.
    static void setCamera(std::shared_ptr<CameraCapture> camera);
    static void setFilePicker(std::shared_ptr<ImageFilePicker> picker);
};
