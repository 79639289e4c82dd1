/*
 * Turns a RouteMatch into the typed arguments of each screen. Values come from the path, the query
 * or the extra, and where two sources are allowed the extra is asked first. The functions keep no
 * state and read only the match. For most screens a missing value becomes nothing, an empty text
 * or a default, while peerBookListArgs throws, as its screen cannot do without them.
 */
#include "route_args.h"

#include <QDebug>
#include <QJsonObject>
#include <QUrl>

#include "models/book.h"
#include "navigation/deep_link.h"

namespace route_args {

namespace {

// A text value of the map extra, else the query value of the same key.
std::optional<QString> extraOrQuery(const RouteMatch& match, const QVariantMap& extra, const QString& key) {
    const auto it = extra.constFind(key);
    // The type must be exactly QString. A number or a null under the key is not converted but
    // passed over, and the query is asked instead.
    if (it != extra.constEnd() && it->metaType() == QMetaType::fromType<QString>()) return it->toString();
    return match.queryValue(key);
}

std::optional<QString> extraText(const QVariantMap& extra, const QString& key) {
    const auto it = extra.constFind(key);
    // An absent key and a value of another type look the same to the caller: the number 5 gives
    // nothing, not "5".
    if (it == extra.constEnd() || it->metaType() != QMetaType::fromType<QString>()) return std::nullopt;
    return it->toString();
}

}  // namespace

int dashboardTab(const RouteMatch& match) {
    bool ok = false;
    const int tab = match.queryValue(QStringLiteral("tab")).value_or(QString()).toInt(&ok);
    // Any integer passes, negative ones too, so the range is for the caller to check. "tab=2"
    // gives 2, "tab=x" gives 0.
    return ok ? tab : 0;
}

int networkTab(const RouteMatch& match) {
    // An absent value compares unequal to the text and so gives 0.
    return match.queryValue(QStringLiteral("tab")) == QStringLiteral("discover") ? 1 : 0;
}

QString directoryNodeId(const RouteMatch& match) {
    // The table has already decoded the value once, so this undoes a second encoding: "a%252Fb" in
    // the location is "a%2Fb" in the match and "a/b" here.
    return QUrl::fromPercentEncoding(pathValue(match, QStringLiteral("nodeId")).toUtf8());
}

QString pathValue(const RouteMatch& match, const QString& name) { return match.param(name).value_or(QString()); }

std::optional<Book> bookFromExtra(const RouteMatch& match) {
    // The exact type test is what makes the cast valid. A map takes the JSON route instead, under
    // the rules of Book::fromJson.
    if (match.extra.metaType() == QMetaType::fromType<Book>()) return *static_cast<const Book*>(match.extra.constData());
    if (match.extraIsMap()) return Book::fromJson(QJsonObject::fromVariantMap(match.extraMap()));
    return std::nullopt;
}

AddBookArgs addBookArgs(const RouteMatch& match) {
    const QVariantMap extra = match.extraMap();
    AddBookArgs args;
    args.isbn = extraOrQuery(match, extra, QStringLiteral("isbn"));
    const auto collection = extra.constFind(QStringLiteral("collectionId"));
    // Unlike the text values, an id of any type is taken as text, so the number 7 becomes "7". A
    // null counts as absent and leaves the choice to the query.
    if (collection != extra.constEnd() && !collection->isNull()) {
        args.collectionId = collection->toString();
    } else {
        args.collectionId = match.queryValue(QStringLiteral("collectionId"));
    }
    args.collectionName = extraOrQuery(match, extra, QStringLiteral("collectionName"));
    args.shelfId = extraOrQuery(match, extra, QStringLiteral("shelfId"));
    args.shelfName = extraOrQuery(match, extra, QStringLiteral("shelfName"));
    return args;
}

ScanArgs scanArgs(const RouteMatch& match) {
    const QVariantMap extra = match.extraMap();
    ScanArgs args;
    args.shelfId = extraOrQuery(match, extra, QStringLiteral("shelfId"));
    args.shelfName = extraOrQuery(match, extra, QStringLiteral("shelfName"));
    // Here the presence of the key decides, unlike in addBookArgs: a null in the extra means no
    // collection, even when the query names one.
    if (extra.contains(QStringLiteral("collectionId"))) {
        const QVariant id = extra.value(QStringLiteral("collectionId"));
        if (!id.isNull()) args.collectionId = id.toString();
    } else {
        args.collectionId = match.queryValue(QStringLiteral("collectionId"));
    }
    args.collectionName = extraOrQuery(match, extra, QStringLiteral("collectionName"));
    if (extra.contains(QStringLiteral("batch"))) {
        const QVariant batch = extra.value(QStringLiteral("batch"));
        // Only a real bool counts. The text "true" in the extra gives false, though in the query
        // that same text is what switches it on.
        args.batch = batch.metaType() == QMetaType::fromType<bool>() && batch.toBool();
    } else {
        args.batch = match.queryValue(QStringLiteral("batch")) == QStringLiteral("true");
    }
    return args;
}

LoansArgs loansArgs(const RouteMatch& match) {
    // The order must follow the members of LoansArgs, since all three have the same type and a
    // swap would compile.
    return {match.queryValue(QStringLiteral("tab")), match.queryValue(QStringLiteral("status")),
            match.queryValue(QStringLiteral("sub"))};
}

PeerBookListArgs peerBookListArgs(const RouteMatch& match) {
    if (!match.extraIsMap()) throw ArgumentError("the peer book list needs a map extra");
    const QVariantMap extra = match.extraMap();
    const QVariant id = extra.value(QStringLiteral("id"));
    const std::optional<QString> name = extraText(extra, QStringLiteral("name"));
    const std::optional<QString> url = extraText(extra, QStringLiteral("url"));
    bool numeric = false;
    const int peerId = id.toInt(&numeric);
    // toInt also accepts a text such as "5", so the type is tested separately to refuse it. A
    // missing id fails the conversion itself.
    if (!numeric || id.metaType() == QMetaType::fromType<QString>() || !name || !url) {
        throw ArgumentError("the peer book list needs the peer's id, name and url");
    }
    PeerBookListArgs args;
    args.id = peerId;
    args.name = *name;
    args.url = *url;
    // Optional: a missing key gives an invalid QVariant, which reads as false.
    args.hasRelayCredentials = extra.value(QStringLiteral("hasRelayCredentials")).toBool();
    args.nodeId = extraText(extra, QStringLiteral("nodeId"));
    args.caption = extraText(extra, QStringLiteral("caption"));
    args.initialSearch = extraText(extra, QStringLiteral("initialSearch"));
    return args;
}

AccountScanArgs accountScanArgs(const RouteMatch& match) {
    const QVariantMap extra = match.extraMap();
    // extraMap() is empty when the extra is no map, so all three texts are then "".
    return {extraText(extra, QStringLiteral("title")).value_or(QString()),
            extraText(extra, QStringLiteral("instruction")).value_or(QString()),
            extraText(extra, QStringLiteral("token")).value_or(QString())};
}

std::optional<QString> accountJoinEmail(const RouteMatch& match) {
    return extraText(match.extraMap(), QStringLiteral("email"));
}

bool accountSyncShareIntent(const RouteMatch& match) {
    // The comparison is exact, so "Share" does not count.
    return match.queryValue(QStringLiteral("intent")) == QStringLiteral("share");
}

QString bookCopiesTitle(const RouteMatch& match) {
    return extraText(match.extraMap(), QStringLiteral("bookTitle")).value_or(QString());
}

std::optional<QVariantMap> invitePayload(const RouteMatch& match) {
    // A map extra wins even when it is empty, and is returned as it is, with no decoding or
    // normalising.
    if (match.extraIsMap()) return match.extraMap();
    const std::optional<QString> d = match.queryValue(QStringLiteral("d"));
    if (!d) return std::nullopt;
    QString error;
    std::optional<QVariantMap> payload = deep_link::decodeInvitePayload(*d, &error);
    if (!payload) qWarning().noquote() << QStringLiteral("Invite query param decode error: ") + error;
    return payload;
}

}  // namespace route_args
