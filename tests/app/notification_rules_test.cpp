// The rules of the notifications screen and the operation log viewer, as tables.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

#include "state/operation_log_provider.h"
#include "screens/notifications/notification_rules.h"
#include "screens/settings/operation_log_rules.h"

namespace {

// Checks the rules behind two screens with tables of inputs and expected strings: a notification's
// wording, age, icon and tap target, then the ids, times, payloads and page numbers of the
// operation log. A small builder makes each notification and keyEcho takes the translator's place.
// The rules get their clock and locale as arguments, so the results do not hang on the machine's
// own date or language.
corewire::CoreNotification notificationOf(const char* eventType, const char* title, std::optional<std::string> body,
                                          std::optional<std::string> sourceKind = std::nullopt,
                                          std::optional<std::string> sourceRef = std::nullopt) {
    corewire::CoreNotification n;
    n.id = 1;
    n.eventType = eventType;
    n.category = "loans";
    n.title = title;
    n.body = std::move(body);
    n.sourceKind = std::move(sourceKind);
    n.sourceRef = std::move(sourceRef);
    n.createdAt = "2026-03-07T10:00:00";
    return n;
}

// Four keys return a template and the rest come back unchanged, so an expected value such as
// notif_welcome shows which key was looked up. {name} stands twice in the borrow template to catch
// a fill that stops at the first one.
QString keyEcho(const QString& key) {
    if (key == QLatin1String("notif_borrow_request")) return QStringLiteral("{name} asks for {book} ({name})");
    if (key == QLatin1String("notif_new_follower")) return QStringLiteral("{name} follows");
    if (key == QLatin1String("notif_wishlist_match")) return QStringLiteral("{book} at {source}");
    if (key == QLatin1String("notif_wishlist_match_import")) return QStringLiteral("{count} in {list}");
    return key;
}

// The roles of title and body change with the event: book and person for borrow_request, list and
// count for an import match. A missing body leaves its placeholder blank, hence " asks for Dune
// ()". An unknown event falls back to its title, markup included.
TEST(NotificationRulesTest, DisplayTextFillsEveryPlaceholder) {
    struct Case {
        corewire::CoreNotification n;
        const char* expected;
    } cases[] = {
        {notificationOf("borrow_request", "Dune", "Ada"), "Ada asks for Dune (Ada)"},
        {notificationOf("borrow_request", "Dune", std::nullopt), " asks for Dune ()"},
        {notificationOf("new_follower", "Bo", std::nullopt), "Bo follows"},
        {notificationOf("wishlist_match", "Dune", "Bo's shelf", "peer", "4:x"), "Dune at Bo's shelf"},
        {notificationOf("wishlist_match", "Wants", "3", "import"), "3 in Wants"},
        {notificationOf("loan_due_today", "Reminder", "\"Dune\" is due back today."), "\"Dune\" is due back today."},
        {notificationOf("loan_due_reminder", "Reminder", std::nullopt), "Reminder"},
        {notificationOf("welcome", "x", std::nullopt), "notif_welcome"},
        {notificationOf("something_new", "<b>Raw</b>", std::nullopt), "<b>Raw</b>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(notification_rules::displayText(c.n, keyEcho), QString::fromUtf8(c.expected)) << c.n.eventType;
    }
}

// The offsets sit on both sides of each unit change: 59 s is still just now and 60 s is 1 min;
// 86340 s is 23h and 86400 s is 1j. From seven days on, the creation date is shown as day/month,
// 7/3. A clock behind the creation time counts as just now.
TEST(NotificationRulesTest, RelativeTimeBoundaries) {
    const QDateTime created = QDateTime::fromString(QStringLiteral("2026-03-07T10:00:00"), Qt::ISODate);
    struct Case {
        qint64 seconds;
        const char* expected;
    } cases[] = {
        {-60, "time_just_now"}, {59, "time_just_now"},   {60, "1 min"},     {59 * 60, "59 min"},
        {3600, "1h"},           {23 * 3600 + 59 * 60, "23h"}, {24 * 3600, "1j"}, {6 * 86400 + 23 * 3600, "6j"},
        {7 * 86400, "7/3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(notification_rules::relativeTime(QStringLiteral("2026-03-07T10:00:00"), created.addSecs(c.seconds), keyEcho),
                  QString::fromUtf8(c.expected))
            << c.seconds;
    }
    EXPECT_TRUE(notification_rules::relativeTime(QStringLiteral("yesterday"), created, keyEcho).isEmpty());
}

TEST(NotificationRulesTest, TapRoutesAndTheWishlistRoad) {
    EXPECT_EQ(notification_rules::tapRoute(QStringLiteral("follow_request")), QStringLiteral("/network"));
    EXPECT_EQ(notification_rules::tapRoute(QStringLiteral("book_returned")), QStringLiteral("/requests?tab=lent&status=returned"));
    EXPECT_EQ(notification_rules::tapRoute(QStringLiteral("loan_offered")), QStringLiteral("/requests?tab=borrowed"));
    EXPECT_FALSE(notification_rules::tapRoute(QStringLiteral("welcome")));
    EXPECT_EQ(notification_rules::eventIcon(QStringLiteral("something_new")), QStringLiteral("notifications"));

    // An id needs the kind peer and a number before a colon: 4:abc gives 4, while a bare 4, x:abc,
    // an import or an absent source give no value.
    struct Case {
        std::optional<std::string> kind, ref;
        std::optional<int> peer;
    } cases[] = {
        {"peer", "4:abc", 4}, {"peer", "4", std::nullopt}, {"peer", "x:abc", std::nullopt},
        {"import", "4:abc", std::nullopt}, {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(notification_rules::wishlistPeerId(notificationOf("wishlist_match", "Dune", std::nullopt, c.kind, c.ref)), c.peer);
    }
    const QList<Peer> peers{Peer::fromJson(QJsonObject{{"id", 4}, {"name", "Bo"}, {"url", "http://127.0.0.1:1"},
                                                       {"relay_url", "r"}, {"mailbox_id", "m"}, {"library_uuid", "u-4"}})};
    const std::optional<QVariantMap> extra = notification_rules::peerCatalogueExtra(peers, 4, QStringLiteral("Dune"));
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->value("name").toString(), QStringLiteral("Bo"));
    EXPECT_TRUE(extra->value("hasRelayCredentials").toBool());
    EXPECT_EQ(extra->value("nodeId").toString(), QStringLiteral("u-4"));
    EXPECT_EQ(extra->value("initialSearch").toString(), QStringLiteral("Dune"));
    EXPECT_FALSE(notification_rules::peerCatalogueExtra(peers, 5, QStringLiteral("Dune")));
}

TEST(OperationLogRulesTest, ShortIdTimePayloadAndPaging) {
    EXPECT_EQ(operation_log_rules::shortId(QString()), QString());
    EXPECT_EQ(operation_log_rules::shortId(QStringLiteral("abcdefgh")), QStringLiteral("#abcdefgh"));
    EXPECT_EQ(operation_log_rules::shortId(QStringLiteral("abcdefghi")), QStringLiteral("#abcdefgh") + QChar(0x2026));
    // A fixed locale keeps the month name the same everywhere. The hour must come out as written,
    // 09:05:03, with or without the trailing Z, so there is no shift to local time.
    const QLocale french(QStringLiteral("fr_FR"));
    EXPECT_EQ(operation_log_rules::formatTime(QStringLiteral("2026-03-07T09:05:03Z"), french), QStringLiteral("7 mars 2026 09:05:03"));
    EXPECT_EQ(operation_log_rules::formatTime(QStringLiteral("2026-03-07 09:05:03"), french), QStringLiteral("7 mars 2026 09:05:03"));
    EXPECT_EQ(operation_log_rules::formatTime(QStringLiteral("soon"), french), QStringLiteral("soon"));
    EXPECT_EQ(operation_log_rules::decodedPayload(QStringLiteral("title%3A%20L%C3%A9a")), QStringLiteral("title: Léa"));
    EXPECT_EQ(operation_log_rules::decodedPayload(QStringLiteral("100%")), QStringLiteral("100%"));
    // C3 opens a two-byte UTF-8 character and 28 cannot continue it, so the whole text stays
    // encoded instead of being half decoded.
    EXPECT_EQ(operation_log_rules::decodedPayload(QStringLiteral("bad %C3%28")), QStringLiteral("bad %C3%28"));
    EXPECT_EQ(operation_log_rules::pageInfo(QStringLiteral("Page %d of %d"), 0, 7), QStringLiteral("Page 1 of 7"));

    // Fifty entries make a page, rounded up: 51 gives 2. An empty log still has one page, and the
    // count stops at 999999, so one entry more than 999999 * 50 adds no page.
    struct Pages {
        uint64_t total;
        int pages;
    } pages[] = {{0, 1}, {50, 1}, {51, 2}, {999999ull * 50, 999999}, {999999ull * 50 + 1, 999999}};
    for (const Pages& p : pages) EXPECT_EQ(OperationLogProvider::pageCountFor(p.total), p.pages) << p.total;
    EXPECT_FALSE(OperationLogProvider::normalisedSearch(QStringLiteral("   ")));
    EXPECT_EQ(OperationLogProvider::normalisedSearch(QStringLiteral("  dune ")), QStringLiteral("dune"));
}

}  // namespace
