/*
 * Builds and reads the UTC-stamped names of automatic archives, and splits a list of files into
 * archives to keep and archives to delete. The decision drops files without the automatic prefix,
 * collects the names to keep under two independent rules, then divides the candidates by that set.
 * It trusts the stamps handed in with the files and does not parse them from the names.
 */
#include "utils/backup_rotation_policy.h"

#include <algorithm>

#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

namespace backup_archive_names {

QString autoArchiveName(const QDateTime& time) {
    const QDateTime utc = time.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QLatin1String(kAutoPrefix) + QString::number(d.year()) + two(d.month()) + two(d.day()) + QLatin1Char('-') +
           two(t.hour()) + two(t.minute()) + QLatin1String(kExtension);
}

std::optional<QDateTime> autoArchiveStamp(const QString& fileName) {
    // Spells out the prefix and extension again, so a change to kAutoPrefix or kExtension must be
    // repeated here.
    static const QRegularExpression pattern(
        QStringLiteral("^shelvio-auto-(\\d{4})(\\d{2})(\\d{2})-(\\d{2})(\\d{2})\\.svbackup$"));
    const QRegularExpressionMatch m = pattern.match(fileName);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt());
    // Digits can fit the pattern and still name no real moment, such as month 13 or hour 25.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc());
}

}  // namespace backup_archive_names

BackupRotationDecision BackupRotationPolicy::decide(const QList<RotationFile>& files, const QDateTime& now) {
    QList<RotationFile> candidates;
    for (const RotationFile& f : files) {
        if (f.name.startsWith(QLatin1String(backup_archive_names::kAutoPrefix))) candidates.append(f);
    }
    BackupRotationDecision decision;
    if (candidates.isEmpty()) return decision;

    // Holds names, so an archive chosen by both rules counts once.
    QSet<QString> kept;
    QList<RotationFile> newestFirst = candidates;
    std::stable_sort(newestFirst.begin(), newestFirst.end(), [](const RotationFile& a, const RotationFile& b) {
        return a.stamp.toMSecsSinceEpoch() > b.stamp.toMSecsSinceEpoch();
    });
    for (int i = 0; i < std::min<int>(kNewestKept, newestFirst.size()); ++i) kept.insert(newestFirst[i].name);

    const QDateTime utcNow = now.toUTC();
    // dayOfWeek() is 1 on Monday: from Wednesday 15 May 2024 this goes back two days, to Monday
    // the 13th.
    const QDateTime weekStart =
        QDateTime(utcNow.date(), QTime(0, 0), QTimeZone::utc()).addDays(-(utcNow.date().dayOfWeek() - 1));
    constexpr qint64 kWeekMs = 7LL * 86'400'000LL;
    for (int i = 0; i < kWeeksLooked; ++i) {
        const qint64 begin = weekStart.toMSecsSinceEpoch() - i * kWeekMs;
        const qint64 end = begin + kWeekMs;
        const RotationFile* pick = nullptr;
        for (const RotationFile& f : candidates) {
            const qint64 at = f.stamp.toMSecsSinceEpoch();
            // Weeks are half-open: a stamp at exactly Monday 00:00 belongs to the week it begins.
            if (at < begin || at >= end) continue;
            if (!pick || at < pick->stamp.toMSecsSinceEpoch()) pick = &f;
        }
        if (pick) kept.insert(pick->name);
    }

    for (const RotationFile& f : candidates) (kept.contains(f.name) ? decision.keep : decision.toDelete).append(f);
    return decision;
}
