#pragma once

// Which automatic backup archives to keep: the seven newest, plus the oldest of each of the last
// four calendar weeks (weeks begin on Monday, 00:00 UTC), so the folder holds the recent past
// densely and the last weeks sparsely. Pure: it neither lists nor deletes files.

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

namespace backup_archive_names {

// Every automatic archive's name begins with this; manual archives begin otherwise.
inline constexpr const char* kAutoPrefix = "shelvio-auto-";
inline constexpr const char* kExtension = ".svbackup";

// "shelvio-auto-yyyyMMdd-HHmm.svbackup" of `time` taken in UTC (the year unpadded).
QString autoArchiveName(const QDateTime& time);
// The UTC minute an automatic archive's name carries; none when the whole name does not match.
std::optional<QDateTime> autoArchiveStamp(const QString& fileName);

}  // namespace backup_archive_names

struct RotationFile {
    QString name;  // without its folder
    QDateTime stamp;
    bool operator==(const RotationFile&) const = default;
};

struct BackupRotationDecision {
    // Both in the order the files were given; a file that is no automatic archive is in neither.
    QList<RotationFile> keep;
    QList<RotationFile> toDelete;
};

class BackupRotationPolicy final {
public:
    static constexpr int kNewestKept = 7;
    static constexpr int kWeeksLooked = 4;

    static BackupRotationDecision decide(const QList<RotationFile>& files, const QDateTime& now);
};
