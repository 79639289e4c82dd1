/*
 * Writes a shared list's text into a folder private to this process and returns where it went,
 * with the subject, message and anchor that go with the send.
 */
#include "shared_lists/shared_list_file.h"

#include <memory>
#include <stdexcept>

#include <QDir>
#include <QSaveFile>
#include <QTemporaryDir>

#include "shared_lists/collection_export_service.h"

namespace shared_list_file {

QString folder() {
    // QTemporaryDir makes a fresh, unguessable folder readable by this user only.
    static std::unique_ptr<QTemporaryDir> dir;
    // The folder is made on the first call and reused after that; one that is no longer valid is
    // replaced.
    if (!dir || !dir->isValid()) {
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/shelvio-share-XXXXXX"));
        if (!dir->isValid()) {
            // The reason is copied out first, because the reset destroys the object that holds it.
            const QString why = dir->errorString();
            dir.reset();
            throw std::runtime_error(("cannot create a private folder: " + why).toStdString());
        }
    }
    return dir->path();
}

SharedListFile write(const QString& name, const QString& message, const QRectF& anchor, const QString& text) {
    SharedListFile out;
    out.fileName = CollectionExportService::fileNameFor(name);
    out.path = folder() + QLatin1Char('/') + out.fileName;
    out.subject = QStringLiteral("Shelvio: ") + name;
    out.message = message;
    out.anchor = anchor;
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves the
    // file of an earlier send as it was.
    QSaveFile file(out.path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error(file.errorString().toStdString());
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit()) throw std::runtime_error(file.errorString().toStdString());
    return out;
}

}  // namespace shared_list_file
