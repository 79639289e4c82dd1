#pragma once

// Own cover files are stored as the bare file name "<book id>.jpg" and rebased at display time
// onto this installation's covers folder, so they survive a move to another folder or device.

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

class LocalCoverResolver final {
public:
    LocalCoverResolver() = delete;

    // Sets the covers folder: the application-data folder joined with "covers".
    static QCoro::Task<> init();
    // The covers folder, unset until init() (or a test) sets it.
    static std::optional<QString> coversDir();
    static void setCoversDir(std::optional<QString> dir);

    // The display path of a stored cover value.
    static QString resolve(const QString& path, const std::optional<QString>& bookId);
    // The value to store for a cover file of `bookId`.
    static QString normalizeForStorage(const QString& path, const QString& bookId);
};
