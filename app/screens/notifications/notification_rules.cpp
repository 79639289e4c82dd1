/*
 * Turns a notification from the core into what the screen shows and does: its text, icon, colour,
 * age and the place a tap leads to. The functions are independent of each other and keep no state
 * beyond constant tables, so they may be called in any order. Event types missing from a table get
 * a fallback: the raw title, a general icon or no route. Wishlist matches have no fixed route; the
 * last two functions find the peer they came from and prepare the data for opening its catalogue.
 */
#include "screens/notifications/notification_rules.h"

#include <algorithm>

#include <QHash>
#include <QRegularExpression>

#include "theme/theme_data.h"
#include "utils/core_timestamp.h"

namespace notification_rules {
namespace {

// Which placeholders of the translated text are filled; it also settles whether the title holds a
// person's name or a book.
enum class Fill { None, Name, NameBook };

struct TextRule {
    const char* eventType;
    const char* key;
    Fill fill;
};

// One row per event type, searched from the top. A type without a row, and without a branch of its
// own in displayText(), shows its untranslated title.
const TextRule kTextRules[] = {
    {"connection_request", "notif_connection_request", Fill::Name},
    {"connection_accepted", "notif_connection_accepted", Fill::Name},
    {"new_follower", "notif_new_follower", Fill::Name},
    {"follow_request", "notif_follow_request", Fill::Name},
    {"borrow_request", "notif_borrow_request", Fill::NameBook},
    {"borrow_accepted", "notif_borrow_accepted", Fill::NameBook},
    {"loan_offered", "notif_loan_offered", Fill::NameBook},
    {"borrow_rejected", "notif_borrow_rejected", Fill::NameBook},
    {"book_returned", "notif_book_returned", Fill::NameBook},
    {"book_reclaimed", "notif_book_reclaimed", Fill::NameBook},
    {"welcome", "notif_welcome", Fill::None},
};

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Takes the text by value, so the caller's string stays as it was; every occurrence of the
// placeholder is replaced.
QString replaced(QString text, const char* placeholder, const QString& value) {
    return text.replace(QLatin1String(placeholder), value);
}

}  // namespace

// The meaning of title and body depends on the event type, so types with a special layout are
// handled before the table is searched. A missing body is treated as empty text.
QString displayText(const corewire::CoreNotification& n, const TranslateFn& translate) {
    const QString eventType = qs(n.eventType);
    const QString title = qs(n.title);
    const QString body = n.body ? qs(*n.body) : QString();
    if (eventType == QLatin1String("wishlist_match")) {
        // For an import the title is the list and the body the count: title "Classics" and body
        // "3" fill {list} and {count}. For other sources they are the book and where it was found.
        if (n.sourceKind && *n.sourceKind == "import") {
            return replaced(replaced(translate(QStringLiteral("notif_wishlist_match_import")), "{list}", title), "{count}", body);
        }
        return replaced(replaced(translate(QStringLiteral("notif_wishlist_match")), "{book}", title), "{source}", body);
    }
    if (eventType == QLatin1String("loan_due_reminder") || eventType == QLatin1String("loan_due_today")) {
        // Reminders show the core's own words, without translation; the title steps in when there
        // is no body.
        return n.body ? body : title;
    }
    for (const TextRule& rule : kTextRules) {
        if (eventType != QLatin1String(rule.eventType)) continue;
        const QString text = translate(QLatin1String(rule.key));
        switch (rule.fill) {
        case Fill::None: return text;
        case Fill::Name: return replaced(text, "{name}", title);
        // Here the title is the book and the body the person, while with Fill::Name the title is
        // the person.
        case Fill::NameBook: return replaced(replaced(text, "{name}", body), "{book}", title);
        }
    }
    return title;
}

// Types without an entry, such as "welcome" and the two loan reminders, get the general
// "notifications" icon.
QString eventIcon(const QString& eventType) {
    static const QHash<QString, QString> icons = {
        {"connection_request", "person_add"},   {"connection_accepted", "how_to_reg"},
        {"new_follower", "person_add"},         {"follow_request", "person_add_alt"},
        {"borrow_request", "menu_book"},        {"borrow_accepted", "check_circle_outline"},
        {"loan_offered", "auto_stories"},       {"borrow_rejected", "cancel_outlined"},
        {"book_returned", "assignment_return"}, {"book_reclaimed", "replay"},
        {"wishlist_match", "favorite"},
    };
    return icons.value(eventType, QStringLiteral("notifications"));
}

QColor categoryColor(const QString& category, const ThemeData& theme) {
    if (category == QLatin1String("connections")) return theme.colors.primary;
    // The schemes carry no tertiary colour: the toolkit's default tertiary stands in.
    if (category == QLatin1String("loans")) return theme.colors.dark ? QColor(0xEFB8C8) : QColor(0x7D5260);
    if (category == QLatin1String("discoveries")) return theme.colors.secondary;
    // Unknown categories get the neutral outline colour.
    return theme.colors.outline;
}

// Each unit is cut down, not rounded: 90 minutes give 1 hour, and 6 days 23 hours give 6 days.
// From 7 days on, the day and month are shown without a year, as in "5/3" for 5 March. A timestamp
// that can't be parsed gives an empty string.
QString relativeTime(const QString& createdAt, const QDateTime& now, const TranslateFn& translate) {
    const std::optional<QDateTime> created = parseCoreTimestamp(createdAt);
    if (!created) return QString();
    const qint64 ms = created->msecsTo(now);
    // Also catches times ahead of `now`, whose difference is negative.
    if (ms < 60000) return translate(QStringLiteral("time_just_now"));
    const qint64 minutes = ms / 60000;
    if (minutes < 60) return QString::number(minutes) + QStringLiteral(" min");
    const qint64 hours = minutes / 60;
    if (hours < 24) return QString::number(hours) + QLatin1Char('h');
    const qint64 days = hours / 24;
    if (days < 7) return QString::number(days) + QLatin1Char('j');
    const QDate date = created->date();
    return QStringLiteral("%1/%2").arg(date.day()).arg(date.month());
}

// No value means that the event type alone decides no destination, as for "wishlist_match",
// "welcome" and the loan reminders.
std::optional<QString> tapRoute(const QString& eventType) {
    static const QHash<QString, QString> routes = {
        {"connection_request", "/network"},
        {"connection_accepted", "/network"},
        {"new_follower", "/network"},
        {"follow_request", "/network"},
        {"borrow_request", "/requests?tab=requests"},
        {"borrow_rejected", "/requests?tab=requests"},
        {"borrow_accepted", "/requests?tab=borrowed"},
        {"loan_offered", "/requests?tab=borrowed"},
        {"book_reclaimed", "/requests?tab=borrowed"},
        {"book_returned", "/requests?tab=lent&status=returned"},
    };
    const auto it = routes.constFind(eventType);
    if (it == routes.constEnd()) return std::nullopt;
    return *it;
}

// Reads the number before the first colon of the reference: "12:abc" gives 12. A source other than
// a peer, a missing colon, or a front part that is empty or not a number gives no value.
std::optional<int> wishlistPeerId(const corewire::CoreNotification& n) {
    if (!n.sourceRef || !n.sourceKind || *n.sourceKind != "peer") return std::nullopt;
    const QString ref = qs(*n.sourceRef);
    const qsizetype colon = ref.indexOf(QLatin1Char(':'));
    if (colon < 0) return std::nullopt;
    bool ok = false;
    const int id = ref.left(colon).toInt(&ok);
    if (!ok) return std::nullopt;
    return id;
}

// No value when the peer is no longer in the list, so the caller has to handle a notification
// whose peer is gone.
std::optional<QVariantMap> peerCatalogueExtra(const QList<Peer>& peers, int peerId, const QString& bookTitle) {
    const auto it = std::find_if(peers.cbegin(), peers.cend(), [peerId](const Peer& p) { return p.id == peerId; });
    if (it == peers.cend()) return std::nullopt;
    QVariantMap extra;
    extra.insert(QStringLiteral("id"), peerId);
    extra.insert(QStringLiteral("name"), it->name);
    extra.insert(QStringLiteral("url"), it->url);
    // Relay access needs both the address and the mailbox; one without the other counts as none.
    extra.insert(QStringLiteral("hasRelayCredentials"), it->relayUrl.has_value() && it->mailboxId.has_value());
    // The key is present even without a library id, then with an invalid QVariant as its value.
    extra.insert(QStringLiteral("nodeId"), it->libraryUuid ? QVariant(*it->libraryUuid) : QVariant());
    extra.insert(QStringLiteral("initialSearch"), bookTitle);
    return extra;
}

}  // namespace notification_rules
