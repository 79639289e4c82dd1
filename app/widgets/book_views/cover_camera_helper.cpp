/*
 * Turns a photographed or picked image into a cover file: an image source yields a path, a worker
 * thread decodes, shrinks and re-encodes the picture, and the bytes then go into the covers
 * folder. Both entry points meet in _saveToCovers and differ in what happens to the source file
 * afterwards. A book without an id gets a temp_ name, which renameTempCover later exchanges for
 * the book's own. The camera, the picker and the change hook sit in function-local statics shared
 * by all calls.
 */
#include "cover_camera_helper.h"

#include <stdexcept>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "platform/camera_capture.h"
#include "widgets/controls/image_file_picker.h"
#include "utils/book_file_id.h"
#include "utils/local_cover_resolver.h"

namespace {

// Empty until setCamera fills it or camera() makes the default.
std::shared_ptr<CameraCapture>& cameraSlot() {
    static std::shared_ptr<CameraCapture> camera;
    return camera;
}

std::shared_ptr<ImageFilePicker>& pickerSlot() {
    static std::shared_ptr<ImageFilePicker> picker;
    return picker;
}

std::function<void(const QString&)>& changedHook() {
    static std::function<void(const QString&)> hook;
    return hook;
}

void changed(const QString& path) {
    if (changedHook()) changedHook()(path);
}

// The default is made on first use, so a camera set beforehand means the Qt one is never created.
// The reference is good only while the slot keeps that object.
CameraCapture& camera() {
    if (!cameraSlot()) cameraSlot() = makeQtCameraCapture();
    return *cameraSlot();
}

ImageFilePicker& picker() {
    if (!pickerSlot()) pickerSlot() = makeDialogImageFilePicker();
    return *pickerSlot();
}

// A random name keeps two unsaved books from sharing a file. A given id becomes part of a path, so
// it must pass isSafeFileId first; "b12", once accepted, gives "b12.jpg".
QString fileNameFor(const std::optional<QString>& bookId) {
    if (!bookId) return QStringLiteral("temp_") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".jpg");
    if (!isSafeFileId(*bookId)) throw std::invalid_argument("Invalid book id for a cover file");
    return *bookId + QStringLiteral(".jpg");
}

// Canonical paths have links and ".." resolved and are empty for a missing file, which therefore
// counts as outside. Only direct children match: a file in a subfolder of `folder` is refused.
bool isInside(const QString& folder, const QString& path) {
    const QString dir = QFileInfo(folder).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath();
    return !dir.isEmpty() && !file.isEmpty() && QFileInfo(file).absolutePath() == dir;
}

// Written in full or not at all.
void writeAtomically(const QString& target, const QByteArray& bytes) {
    // QSaveFile writes to a temporary file and replaces the target on commit, so an early failure
    // leaves an existing cover as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw std::runtime_error(("Could not write cover file: " + out.errorString()).toStdString());
}

}  // namespace

bool CoverCameraHelper::isCameraAvailable() { return camera().isAvailable(); }

QCoro::Task<std::optional<QString>> CoverCameraHelper::takePhotoAndSave(std::optional<QString> bookId, QWidget* parent) {
    const std::optional<QString> picked = co_await camera().takePhoto(parent);
    // The capture is a temporary file of ours, removed whether or not it could be used.
    std::optional<QString> saved;
    try {
        saved = co_await _saveToCovers(picked, bookId);
    } catch (...) {
        // Removed here as well because the rethrow skips the removal below; the caller still gets
        // the original exception.
        if (picked) QFile::remove(*picked);
        throw;
    }
    if (picked) QFile::remove(*picked);
    co_return saved;
}

QCoro::Task<std::optional<QString>> CoverCameraHelper::pickFromGalleryAndSave(std::optional<QString> bookId,
                                                                              QWidget* parent) {
    const std::optional<QString> picked = co_await picker().pickImage(parent);
    // The picked file belongs to the user, so unlike a camera capture it stays where it is.
    co_return co_await _saveToCovers(picked, bookId);
}

QCoro::Task<std::optional<QString>> CoverCameraHelper::_saveToCovers(std::optional<QString> pickedPath,
                                                                     std::optional<QString> bookId) {
    // A cancelled pick ends here, before any folder is made or id checked.
    if (!pickedPath) co_return std::nullopt;
    const QString folder = coversFolder();
    if (!QDir().mkpath(folder)) throw std::runtime_error(("Could not create covers folder: " + folder).toStdString());
    // The name is settled before the decoding starts, so an unusable id fails without that work.
    const QString target = QDir(folder).filePath(fileNameFor(bookId));
    const QString source = *pickedPath;
    // Decoding a camera picture takes long enough to be felt: off the UI thread.
    // Errors come back as text: an exception does not cross the worker thread intact.
    struct Encoded {
        QByteArray jpeg;
        QString error;
    };
    // The path is captured by value, so the worker shares no state with the coroutine.
    QFuture<Encoded> work = QtConcurrent::run([source]() -> Encoded {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) return {{}, QStringLiteral("Could not read picked image: ") + in.errorString()};
        try {
            return {_encodeCoverJpeg(in.readAll()), {}};
        } catch (const std::exception& e) {
            return {{}, QString::fromUtf8(e.what())};
        }
    });
    const Encoded encoded = co_await work;
    if (!encoded.error.isEmpty()) throw std::runtime_error(encoded.error.toStdString());
    const QByteArray jpeg = encoded.jpeg;
    writeAtomically(target, jpeg);
    // Called after the commit, so whoever reloads the cover from the hook reads the new picture.
    changed(target);
    co_return target;
}

QByteArray CoverCameraHelper::_encodeCoverJpeg(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The orientation recorded in the picture's metadata is applied to the pixels.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) throw std::runtime_error("Could not decode picked image");
    // Shrinking comes first so that the conversion and up to three encodings work on the small
    // image. JPEG has no transparency, hence the change to an opaque format.
    image = _fitWithin(image);
    if (image.hasAlphaChannel()) image = image.convertToFormat(QImage::Format_RGB32);
    QByteArray smallest;
    // Quality drops until the result fits kTargetBytes. Sizes of 60000, 52000 and 48000 bytes
    // return the third; 90000, 70000 and 60000 never fit, and the 60000 is returned rather than an
    // error.
    for (const int quality : {85, 75, 65}) {
        QByteArray encoded;
        QBuffer out(&encoded);
        out.open(QIODevice::WriteOnly);
        if (!image.save(&out, "JPG", quality)) throw std::runtime_error("Could not encode cover image");
        if (encoded.size() <= kTargetBytes) return encoded;
        if (smallest.isEmpty() || encoded.size() < smallest.size()) smallest = encoded;
    }
    return smallest;
}

// Keeps the proportions and never enlarges. 4000 x 3000 gives a scale of min(0.075, 0.15) = 0.075,
// so 300 x 225. The clamp matters for extreme shapes: 10000 x 10 scales to a height of 0.3, which
// rounds to 0 and is raised to 1.
QImage CoverCameraHelper::_fitWithin(const QImage& image) {
    const int w = image.width(), h = image.height();
    if (w <= kMaxWidth && h <= kMaxHeight) return image;
    const double scale = std::min(double(kMaxWidth) / w, double(kMaxHeight) / h);
    const int nw = std::clamp(int(std::lround(w * scale)), 1, kMaxWidth);
    const int nh = std::clamp(int(std::lround(h * scale)), 1, kMaxHeight);
    return image.scaled(nw, nh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// A missing file is reported before the id is looked at; with the file present, an unusable id
// throws.
std::optional<QString> CoverCameraHelper::renameTempCover(const QString& path, const QString& bookId) {
    if (!QFileInfo::exists(path)) return std::nullopt;
    const QString target = QFileInfo(path).absoluteDir().filePath(fileNameFor(bookId));
    // A rename does not replace: an earlier cover of the book goes first.
    if (QFileInfo::exists(target)) QFile::remove(target);
    if (!QFile::rename(path, target)) throw std::runtime_error("Could not rename temporary cover");
    // Both names are reported: the old one no longer exists, and the new one may have held another
    // picture.
    changed(path);
    changed(target);
    return target;
}

// A failed removal is only logged, so cleanup does not disturb the caller.
void CoverCameraHelper::cleanupTempCover(const std::optional<QString>& path) {
    if (!path) return;
    QFile file(*path);
    if (file.exists() && !file.remove())
        qWarning().noquote() << QStringLiteral("Failed to clean up temp cover: ") + file.errorString();
}

bool CoverCameraHelper::removeOwnCoverFile(const QString& path, const std::optional<QString>& bookId) {
    if (path.isEmpty()) return false;
    const QString folder = coversFolder();
    const QString resolved = LocalCoverResolver::resolve(path, bookId);
    if (!isInside(folder, resolved)) return false;
    const QString name = QFileInfo(resolved).fileName();
    // Without a book id only a temporary name can qualify. The test uses the resolved file's name,
    // not the text passed in.
    const bool own = bookId && isSafeFileId(*bookId) && name == *bookId + QStringLiteral(".jpg");
    const bool temp = name.startsWith(QLatin1String("temp_")) && name.endsWith(QLatin1String(".jpg"));
    if (!own && !temp) return false;
    const bool removed = QFile::remove(resolved);
    if (removed) changed(resolved);
    return removed;
}

// The resolver's folder wins; the application data folder serves only when it has none.
QString CoverCameraHelper::coversFolder() {
    if (const auto dir = LocalCoverResolver::coversDir()) return *dir;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("covers"));
}

// An empty function switches the notifications off.
void CoverCameraHelper::setCoverFileChangedHook(std::function<void(const QString&)> hook) {
    changedHook() = std::move(hook);
}

// Passing null empties the slot, and the next use makes the default again.
void CoverCameraHelper::setCamera(std::shared_ptr<CameraCapture> c) { cameraSlot() = std::move(c); }

void CoverCameraHelper::setFilePicker(std::shared_ptr<ImageFilePicker> p) { pickerSlot() = std::move(p); }
