#include "api_service_account_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include "corewire/records/core_gamification.h"

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

QJsonObject track(const corewire::CoreTrackProgress& t) {
    return QJsonObject{{QStringLiteral("level"), t.level},
                       {QStringLiteral("progress"), static_cast<double>(t.progress)},
                       {QStringLiteral("current"), static_cast<qint64>(t.current)},
                       {QStringLiteral("next_threshold"), t.nextThreshold}};
}

QJsonArray entries(const std::vector<corewire::CoreLeaderboardEntry>& list) {
    QJsonArray out;
    for (const auto& e : list) {
        out.append(QJsonObject{{QStringLiteral("library_name"), text(e.libraryName)},
                               {QStringLiteral("level"), e.level},
                               {QStringLiteral("current"), static_cast<qint64>(e.current)},
                               {QStringLiteral("is_self"), e.isSelf},
                               {QStringLiteral("peer_id"), e.peerId ? QJsonValue(*e.peerId) : QJsonValue(QJsonValue::Null)}});
    }
    return out;
}

}  // namespace

namespace api_service_json {

QJsonObject _coreStatusToJson(const corewire::CoreGamificationStatus& s) {
    QJsonArray achievements;
    for (const auto& id : s.recentAchievements) achievements.append(text(id));
    return QJsonObject{
        {QStringLiteral("tracks"), QJsonObject{{QStringLiteral("collector"), track(s.collector)},
                                              {QStringLiteral("reader"), track(s.reader)},
                                              {QStringLiteral("lender"), track(s.lender)},
                                              {QStringLiteral("cataloguer"), track(s.cataloguer)}}},
        {QStringLiteral("streak"),
         QJsonObject{{QStringLiteral("current"), s.streak.current}, {QStringLiteral("longest"), s.streak.longest}}},
        {QStringLiteral("recent_achievements"), achievements},
        {QStringLiteral("config"), QJsonObject{{QStringLiteral("achievements_style"), text(s.config.achievementsStyle)},
                                              {QStringLiteral("reading_goal_yearly"), s.config.readingGoalYearly},
                                              {QStringLiteral("reading_goal_progress"), s.config.readingGoalProgress},
                                              {QStringLiteral("total_books_read"), s.config.totalBooksRead}}},
        {QStringLiteral("level"), text(s.level)},
        {QStringLiteral("loans_count"), static_cast<qint64>(s.loansCount)},
        {QStringLiteral("edits_count"), static_cast<qint64>(s.editsCount)},
        {QStringLiteral("next_level_progress"), static_cast<double>(s.nextLevelProgress)},
        {QStringLiteral("badge_url"), text(s.badgeUrl)},
    };
}

QJsonObject _coreLeaderboardToJson(const corewire::CoreLeaderboardResponse& board) {
    QJsonObject out{{QStringLiteral("collector"), entries(board.collector)},
                    {QStringLiteral("reader"), entries(board.reader)},
                    {QStringLiteral("lender"), entries(board.lender)},
                    {QStringLiteral("cataloguer"), entries(board.cataloguer)}};
    if (board.lastRefreshed) out.insert(QStringLiteral("last_refreshed"), text(*board.lastRefreshed));
    return out;
}

namespace {

const KeyOrder kTrackOrder{{{"level", nullptr}, {"progress", nullptr}, {"current", nullptr}, {"next_threshold", nullptr}}};
const KeyOrder kTracksOrder{
    {{"collector", &kTrackOrder}, {"reader", &kTrackOrder}, {"lender", &kTrackOrder}, {"cataloguer", &kTrackOrder}}};
const KeyOrder kStreakOrder{{{"current", nullptr}, {"longest", nullptr}}};
const KeyOrder kConfigOrder{{{"achievements_style", nullptr},
                             {"reading_goal_yearly", nullptr},
                             {"reading_goal_progress", nullptr},
                             {"total_books_read", nullptr}}};
const KeyOrder kEntryOrder{
    {{"library_name", nullptr}, {"level", nullptr}, {"current", nullptr}, {"is_self", nullptr}, {"peer_id", nullptr}}};
const KeyOrder kEntriesOrder{{}, &kEntryOrder};

QByteArray scalarJson(const QJsonValue& v) {
    return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

}  // namespace

const KeyOrder kUserStatusOrder{{{"tracks", &kTracksOrder},
                                 {"streak", &kStreakOrder},
                                 {"recent_achievements", nullptr},
                                 {"config", &kConfigOrder},
                                 {"level", nullptr},
                                 {"loans_count", nullptr},
                                 {"edits_count", nullptr},
                                 {"next_level_progress", nullptr},
                                 {"badge_url", nullptr}}};
const KeyOrder kLeaderboardOrder{{{"collector", &kEntriesOrder},
                                  {"reader", &kEntriesOrder},
                                  {"lender", &kEntriesOrder},
                                  {"cataloguer", &kEntriesOrder},
                                  {"last_refreshed", nullptr}}};

QByteArray orderedJson(const QJsonValue& value, const KeyOrder* order) {
    if (value.isArray()) {
        QByteArray out = "[";
        const QJsonArray items = value.toArray();
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (i) out += ',';
            out += orderedJson(items.at(i), order ? order->element : nullptr);
        }
        return out + ']';
    }
    if (!value.isObject()) return scalarJson(value);
    const QJsonObject object = value.toObject();
    QByteArray out = "{";
    QSet<QString> written;
    const auto member = [&](const QString& key, const KeyOrder* child) {
        if (written.size()) out += ',';
        written.insert(key);
        out += scalarJson(key) + ':' + orderedJson(object.value(key), child);
    };
    if (order) {
        for (const auto& [key, child] : order->keys) {
            const QString name = QString::fromLatin1(key);
            if (object.contains(name)) member(name, child);
        }
    }
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!written.contains(it.key())) member(it.key(), nullptr);
    }
    return out + '}';
}

}  // namespace api_service_json
