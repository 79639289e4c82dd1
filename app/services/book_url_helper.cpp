/*
 * Turns the JSON source record of a search result into a web page address, and answers whether the
 * device is online. getUrl parses the record, picks a rule by its "source" value and passes each
 * candidate through webAddress, so a refused address ends as no result. The two hosts and the
 * connectivity override are process-wide settings held in function-local statics; a change applies
 * to later calls.
 */
#include "services/book_url_helper.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkInformation>
#include <QUrl>

#include "utils/bounded_json.h"

namespace {

QString& inventaireHostSetting() {
    static QString host = QStringLiteral("inventaire.io");
    return host;
}

QString& openLibraryHostSetting() {
    static QString host = QStringLiteral("openlibrary.org");
    return host;
}

// An empty function means no override, and isOnline then asks the platform.
std::function<bool()>& connectivityOverride() {
    static std::function<bool()> check;
    return check;
}

// A text value, or nothing for any other type.
std::optional<QString> textOf(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

// Only a well-formed http(s) address with a host may reach the browser.
std::optional<QString> webAddress(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        return std::nullopt;
    }
    // The text is returned as received, not in a form rewritten by QUrl.
    return *text;
}

// Broken JSON and valid JSON whose top level is not an object, such as a list, both give nothing.
std::optional<QJsonObject> recordOf(const QString& data) {
    QJsonParseError error;
    const QJsonDocument document = parseBoundedJson(data.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

bool platformOnline() {
    // One checker serves the whole run.
    static const bool loaded = QNetworkInformation::instance() ||
                               QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    // The backend load is tried once per run, but the instance is fetched on each call and may be
    // null.
    const QNetworkInformation* info = loaded ? QNetworkInformation::instance() : nullptr;
    // Without a backend nothing is known, so the device counts as online and callers are not
    // blocked.
    if (!info) return true;
    // Unknown, local-only and site-only reachability also count as online.
    return info->reachability() != QNetworkInformation::Reachability::Disconnected;
}

}  // namespace

std::optional<QString> BookUrlHelper::getUrl(const BookMetadata& result) {
    if (!result.sourceData) return std::nullopt;
    const std::optional<QJsonObject> record = recordOf(*result.sourceData);
    if (!record) return std::nullopt;
    const QJsonValue source = record->value(QLatin1String("source"));
    // A missing or null source goes on, because it is treated as Open Library below; a number,
    // list or object ends here.
    if (!source.isUndefined() && !source.isNull() && !source.isString()) return std::nullopt;
    const QString name = source.toString();
    if (name == QLatin1String("inventaire")) {
        const std::optional<QString> uri = textOf(record->value(QLatin1String("uri")));
        if (!uri || uri->isEmpty()) return std::nullopt;
        if (uri->startsWith(QLatin1String("http"))) return webAddress(uri);
        return webAddress(QStringLiteral("https://") + inventaireHost() + QStringLiteral("/entity/") + *uri);
    }
    if (name == QLatin1String("bnf")) return webAddress(textOf(record->value(QLatin1String("bnf_uri"))));
    if (source.isUndefined() || source.isNull() || name == QLatin1String("openlibrary")) {
        const std::optional<QString> key = textOf(record->value(QLatin1String("key")));
        // A key is a path; anything else could put another host in front of the site's.
        if (!key || !key->startsWith(u'/')) return std::nullopt;
        return webAddress(QStringLiteral("https://") + openLibraryHost() + *key);
    }
    return std::nullopt;
}

QCoro::Task<bool> BookUrlHelper::isOnline() {
    // A copy, so the check being run stays alive even if it replaces the override itself.
    const std::function<bool()> check = connectivityOverride();
    co_return check ? check() : platformOnline();
}

QString BookUrlHelper::inventaireHost() { return inventaireHostSetting(); }
void BookUrlHelper::setInventaireHost(const QString& host) { inventaireHostSetting() = host; }
QString BookUrlHelper::openLibraryHost() { return openLibraryHostSetting(); }
void BookUrlHelper::setOpenLibraryHost(const QString& host) { openLibraryHostSetting() = host; }
void BookUrlHelper::setConnectivityCheck(std::function<bool()> check) { connectivityOverride() = std::move(check); }
