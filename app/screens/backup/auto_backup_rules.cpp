/*
 * Turns the automatic archives into what the screen shows: the age of the newest becomes a badge
 * or a counted text, and the folder becomes a sorted list of entries. The time is never read from
 * the clock here; callers pass the current moment or an age in seconds. A list from scanArchives
 * can go on to deleteArchives, which tests each name again before it removes the file.
 */
#include "screens/backup/auto_backup_rules.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "screens/backup/restore_wizard_rules.h"
#include "utils/backup_rotation_policy.h"
#include "utils/date_display.h"
#include "utils/size_text.h"

namespace auto_backup {

// Compares whole seconds: an archive 604,800 s old is exactly 7 days and still green, one second
// more is amber. A time ahead of `now` gives a negative age and so green.
Badge badgeOf(const std::optional<QDateTime>& lastArchive, const QDateTime& now) {
    if (!lastArchive) return Badge::never;
    const qint64 age = lastArchive->secsTo(now);
    if (age > 30LL * 86'400) return Badge::red;
    if (age <= 7LL * 86'400) return Badge::green;
    return Badge::amber;
}

QString formatAge(const TranslateFn& tr, const QDateTime& lastArchive, const QDateTime& now) {
    return formatDuration(tr, lastArchive.secsTo(now));
}

// Each unit is cut, not rounded: 7,100 s is 118 minutes and reads as 1 hour, 90,000 s is 1,500
// minutes and reads as 1 day.
QString formatDuration(const TranslateFn& tr, int64_t seconds) {
    const qint64 minutes = std::max<qint64>(0, seconds / 60);
    QString key = QStringLiteral("auto_backup_age_days");
    qint64 n = minutes / (24 * 60);
    if (minutes < 60) {
        key = QStringLiteral("auto_backup_age_minutes");
        n = minutes;
    } else if (minutes < 24 * 60) {
        key = QStringLiteral("auto_backup_age_hours");
        n = minutes / 60;
    }
    return restore_wizard::fill(tr(key), {{QStringLiteral("n"), QString::number(n)}});
}

QString formatTime(const QDateTime& time, const QLocale& locale) { return date_display::moment(time.toLocalTime(), locale); }

QString formatBytes(int64_t size, const TranslateFn& translate) { return size_text::bytes(translate, size); }

// At an age of 80,000 s there are 6,400 s left, so 1; within the last hour the answer is already
// 0.
int64_t rollbackHoursLeft(int64_t ageSeconds) {
    const int64_t left = 86'400 - ageSeconds;
    return left > 0 ? left / 3'600 : 0;
}

std::vector<ArchiveEntry> scanArchives(const QString& folder) {
    std::vector<ArchiveEntry> out;
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) return out;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        if (!backup_archive_names::autoArchiveStamp(info.fileName())) continue;
        out.push_back({info.absoluteFilePath(), info.size(), info.lastModified()});
    }
    // Archives with equal times keep the folder's listing order.
    std::stable_sort(out.begin(), out.end(), [](const ArchiveEntry& a, const ArchiveEntry& b) { return a.modified > b.modified; });
    return out;
}

int deleteArchives(const std::vector<ArchiveEntry>& archives) {
    int removed = 0;
    for (const ArchiveEntry& a : archives) {
        // Only what still has an archive's name: the list may be older than the folder.
        if (!backup_archive_names::autoArchiveStamp(QFileInfo(a.path).fileName())) continue;
        if (QFile::remove(a.path)) ++removed;
    }
    return removed;
}

std::optional<QString> passphraseProblem(const QString& passphrase, const QString& confirmation) {
    if (passphrase.size() < kMinPassphraseLength) return QStringLiteral("auto_backup_activation_passphrase_too_short");
    if (confirmation != passphrase) return QStringLiteral("auto_backup_activation_passphrase_mismatch");
    return std::nullopt;
}

}  // namespace auto_backup
