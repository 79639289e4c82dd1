/*
 * Converts cover paths between the stored form, a bare file name, and the display form inside the
 * current covers folder. The folder is one value shared by the whole process; until it is set,
 * resolve returns paths unchanged.
 */
#include "local_cover_resolver.h"

#include <QDir>
#include <QStandardPaths>

#include "utils/book_file_id.h"

namespace {

std::optional<QString>& coversFolder() {
    static std::optional<QString> dir;
    return dir;
}

bool isRemote(const QString& path) {
    // The "http" prefix covers https as well.
    return path.startsWith(QLatin1String("http")) || path.startsWith(QLatin1String("/api"));
}

QString lastSegment(const QString& path) { return path.section(QLatin1Char('/'), -1); }

}  // namespace

QCoro::Task<> LocalCoverResolver::init() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    coversFolder() = QDir(base).filePath(QStringLiteral("covers"));
    co_return;
}

std::optional<QString> LocalCoverResolver::coversDir() { return coversFolder(); }

void LocalCoverResolver::setCoversDir(std::optional<QString> dir) { coversFolder() = std::move(dir); }

QString LocalCoverResolver::resolve(const QString& path, const std::optional<QString>& bookId) {
    if (path.isEmpty() || isRemote(path) || !coversFolder() || !bookId) return path;
    // An id that could name a path outside the folder is never joined onto it.
    if (!isSafeFileId(*bookId)) return path;
    const QString fileName = *bookId + QLatin1String(".jpg");
    // Only the book's own file is rebased: for the id "42", "/old/covers/42.jpg" moves to the
    // current folder, while "/photos/cat.jpg" is returned untouched. Whether the file exists is
    // not checked.
    if (lastSegment(path) != fileName) return path;
    return QDir(*coversFolder()).filePath(fileName);
}

QString LocalCoverResolver::normalizeForStorage(const QString& path, const QString& bookId) {
    if (path.isEmpty() || bookId.isEmpty() || isRemote(path)) return path;
    const QString fileName = bookId + QLatin1String(".jpg");
    return lastSegment(path) == fileName ? fileName : path;
}
