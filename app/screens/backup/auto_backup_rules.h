#pragma once

// The automatic backups' rules on screen, apart from the widgets: the card's badge by the age of
// the newest archive, the age, time and size texts, the hours an undo point is still offered,
// the archives listed from the folder, and the passphrase check of the activation.

#include <cstdint>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QLocale>
#include <QString>

#include "utils/translation_lookup.h"

namespace auto_backup {

enum class Badge { never, green, amber, red };

// Green up to 7 days, red beyond 30, amber between; never without an archive.
Badge badgeOf(const std::optional<QDateTime>& lastArchive, const QDateTime& now);
// "n minutes / hours / days" from the age, truncated; a time in the future reads as 0 minutes.
QString formatAge(const TranslateFn& tr, const QDateTime& lastArchive, const QDateTime& now);
// The same for a number of seconds: minutes below an hour, hours below a day, else days.
QString formatDuration(const TranslateFn& tr, int64_t seconds);
// The day and the time of day in local time, as every screen writes a moment in `locale`.
QString formatTime(const QDateTime& time, const QLocale& locale);
// "1023 B", "1.5 KB", "1.0 MB", in the units of the language `translate` speaks.
QString formatBytes(int64_t size, const TranslateFn& translate = {});
// What is left of the day an undo point is offered, in whole hours, never below 0.
int64_t rollbackHoursLeft(int64_t ageSeconds);

struct ArchiveEntry {
    QString path;
    int64_t size = 0;
    QDateTime modified;
};
// The automatic archives of the folder, newest first by modification time. Only names of the
// automatic archives' own form count, so that a user's file that merely begins like one is
// neither offered for a restore nor removed with the archives.
std::vector<ArchiveEntry> scanArchives(const QString& folder);
// Removes each listed archive; one that cannot be removed is left. The number removed.
int deleteArchives(const std::vector<ArchiveEntry>& archives);

inline constexpr int kMinPassphraseLength = 8;
// The message key for a passphrase that cannot protect the archives, none when it can. The
// texts are compared exactly as typed.
std::optional<QString> passphraseProblem(const QString& passphrase, const QString& confirmation);

}  // namespace auto_backup
