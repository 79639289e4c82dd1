/*
 * Cuts the hub's JSON down to the known fields, with limits on counts, text lengths and total
 * size, before it is cached. projectSeries and projectAuthor walk their lists item by item, pass
 * each item's editions through a shared projection, and finally trim the list to the bytes left in
 * the payload. Fields of the wrong type or over their limit are dropped without an error. The
 * small readers, such as asInt and textForm, turn loosely typed values into one form or report
 * them as absent.
 */
#include "services/discovery_payload.h"

#include <cmath>

#include <QHostAddress>
#include <QJsonDocument>
#include <QUrl>
#include <QVariant>

#include "platform/http_client.h"

namespace discovery_payload {

namespace {

// An address of this machine or of a network behind it.
bool isInsideAddress(const QHostAddress& address) {
    if (address.isLoopback() || address.isLinkLocal() || address.isUniqueLocalUnicast() || address.isMulticast() ||
        address.isBroadcast() || address == QHostAddress(QHostAddress::AnyIPv4) ||
        address == QHostAddress(QHostAddress::AnyIPv6)) {
        return true;
    }
    bool v4 = false;
    // The conversion also succeeds for an IPv4-mapped IPv6 address, so such an address is held
    // against the ranges below too.
    const quint32 ip = address.toIPv4Address(&v4);
    if (!v4) return false;
    // Compares only the leading bits. With 12 bits, 0xAC1F0001 and 0xAC100000 both shift down to
    // 0xAC1 and match, while 0xAC200001 gives 0xAC2 and does not.
    const auto in = [ip](quint32 net, int bits) { return (ip >> (32 - bits)) == (net >> (32 - bits)); };
    return in(0x00000000, 8) || in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0x64400000, 10);
}

// Text over the limit counts as absent and is not cut, since a shortened ISBN or URL would be a
// different value.
std::optional<QString> boundedText(const QJsonValue& value, int maxLength = kMaxTextLength) {
    if (!value.isString()) return std::nullopt;
    QString text = value.toString();
    if (text.size() > maxLength) return std::nullopt;
    return text;
}

// A number or a text, for the fields read as numbers later.
bool isNumberLike(const QJsonValue& value) {
    // Only the type and length are checked. A text such as "ten" passes here, and asInt gives
    // nothing for it.
    return value.isDouble() || (value.isString() && value.toString().size() <= 32);
}

QJsonObject projectEdition(const QJsonObject& edition) {
    QJsonObject out;
    if (auto isbn = boundedText(edition.value(QStringLiteral("isbn")), 32)) out.insert(QStringLiteral("isbn"), *isbn);
    if (auto lang = boundedText(edition.value(QStringLiteral("lang")), 35)) out.insert(QStringLiteral("lang"), *lang);
    // A refused cover costs only this field; the edition stays if it has an ISBN or a language.
    if (auto cover = boundedText(edition.value(QStringLiteral("cover_url")), kMaxUrlLength);
        cover && isAcceptedCoverUrl(*cover)) {
        out.insert(QStringLiteral("cover_url"), *cover);
    }
    return out;
}

QJsonArray projectEditions(const QJsonObject& holder) {
    QJsonArray out;
    for (const QJsonValue& item : listField(holder, QStringLiteral("editions"))) {
        // The limit counts editions kept. Items that are no object, or have no usable field, are
        // passed over without using it up.
        if (out.size() >= kMaxEditions) break;
        if (!item.isObject()) continue;
        QJsonObject edition = projectEdition(item.toObject());
        if (!edition.isEmpty()) out.append(edition);
    }
    return out;
}

QJsonArray textArray(const QStringList& texts) {
    QJsonArray out;
    for (const QString& t : texts) out.append(t);
    return out;
}

// The items of `list` from the front while the payload stays within its size.
QJsonArray withinSize(const QJsonArray& list, qint64 budget) {
    QJsonArray out;
    qint64 used = 0;
    for (const QJsonValue& item : list) {
        // Each item is measured in its compact form, plus one byte for the comma. With a budget of
        // 100 and items of 40, 70 and 5 bytes, the sum goes 41, 112 and the loop stops: the third
        // is not tried, so the result is always an unbroken run from the front.
        used += QJsonDocument(item.toObject()).toJson(QJsonDocument::Compact).size() + 1;
        if (used > budget) break;
        out.append(item);
    }
    return out;
}

void copyScalar(const QJsonObject& from, QJsonObject& to, const QString& key) {
    const QJsonValue v = from.value(key);
    // Null, arrays, objects and over-long texts are skipped; the others keep their JSON type.
    if (v.isString() ? v.toString().size() <= kMaxTextLength : (v.isDouble() || v.isBool())) to.insert(key, v);
}

}  // namespace

bool isInteger(const QJsonValue& value) {
    // isDouble is true for every JSON number. The variant type separates them: 3 is held as a
    // 64-bit integer, 3.5 as a double.
    return value.isDouble() && value.toVariant().metaType().id() == QMetaType::LongLong;
}

// Fractions are cut toward zero, so 7.9 gives 7 and -7.9 gives -7. A text must be a whole number
// apart from outer spaces: " 12 " gives 12, "12.5" nothing.
std::optional<qint64> asInt(const QJsonValue& value) {
    if (isInteger(value)) return value.toInteger();
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Converting a double outside the range of qint64 is undefined in C++, so NaN, infinities
        // and huge values stop here. The bound also lies below 2^53, up to which doubles hold
        // whole numbers exactly.
        if (!std::isfinite(d) || std::fabs(d) > 9.0e15) return std::nullopt;
        return static_cast<qint64>(std::trunc(d));
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 n = value.toString().trimmed().toLongLong(&ok);
        if (ok) return n;
    }
    return std::nullopt;
}

// Lets an id sent as 42 or as "42" end up as the same text. Null, arrays and objects give nothing.
std::optional<QString> textForm(const QJsonValue& value) {
    if (value.isString()) return value.toString();
    if (isInteger(value)) return QString::number(value.toInteger());
    if (value.isDouble()) return QString::number(value.toDouble());
    if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return std::nullopt;
}

QJsonArray listField(const QJsonObject& object, const QString& key) {
    const QJsonValue v = object.value(key);
    return v.isArray() ? v.toArray() : QJsonArray();
}

QStringList textItems(const QJsonObject& object, const QString& key, int cap) {
    QStringList out;
    for (const QJsonValue& item : listField(object, key)) {
        // The cap counts texts kept, not items seen, so unusable items do not crowd out later
        // ones.
        if (out.size() >= cap) break;
        if (auto t = boundedText(item)) out.append(*t);
    }
    return out;
}

bool isAcceptedCoverUrl(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
    const QString host = parsed.host();
    // The leading dot limits the suffix test to subdomains: "a.localhost" is refused by it,
    // "mylocalhost" is not.
    if (host.isEmpty() || isLoopbackHost(host) || host.endsWith(QLatin1String(".localhost"), Qt::CaseInsensitive)) {
        return false;
    }
    const QHostAddress address(host);
    // The address is null when the host is a name and not a literal IP address; only literals are
    // held against the inside ranges.
    return address.isNull() || !isInsideAddress(address);
}

QJsonObject projectSeries(const QJsonObject& series) {
    QJsonObject out;
    if (auto id = textForm(series.value(QStringLiteral("source_id")))) out.insert(QStringLiteral("source_id"), *id);
    if (auto label = textForm(series.value(QStringLiteral("label"))); label && label->size() <= kMaxTextLength) {
        out.insert(QStringLiteral("label"), *label);
    }
    QJsonArray volumes;
    for (const QJsonValue& item : listField(series, QStringLiteral("volumes"))) {
        if (volumes.size() >= kMaxVolumes) break;
        if (!item.isObject()) continue;
        const QJsonObject volume = item.toObject();
        const QJsonValue ordinal = volume.value(QStringLiteral("ordinal"));
        const auto title = boundedText(volume.value(QStringLiteral("title")));
        // A volume needs both its ordinal and its title; without either it is dropped whole,
        // whereas the other fields are simply left out.
        if (!isNumberLike(ordinal) || !title) continue;
        QJsonObject kept{{QStringLiteral("ordinal"), ordinal}, {QStringLiteral("title"), *title}};
        const QStringList authors = textItems(volume, QStringLiteral("authors"));
        if (!authors.isEmpty()) kept.insert(QStringLiteral("authors"), textArray(authors));
        if (const QJsonValue year = volume.value(QStringLiteral("year")); isNumberLike(year)) {
            kept.insert(QStringLiteral("year"), year);
        }
        const QJsonArray editions = projectEditions(volume);
        if (!editions.isEmpty()) kept.insert(QStringLiteral("editions"), editions);
        volumes.append(kept);
    }
    // The fields copied so far are measured first and the volumes get the rest of the budget.
    // Volumes that do not fit are lost from the end of the hub's order.
    const qint64 head = QJsonDocument(out).toJson(QJsonDocument::Compact).size();
    out.insert(QStringLiteral("volumes"), withinSize(volumes, kMaxPayloadBytes - head));
    return out;
}

QJsonObject projectAuthor(const QJsonObject& author) {
    QJsonObject out;
    for (const char* key : {"source", "source_id", "label"}) copyScalar(author, out, QString::fromLatin1(key));
    QJsonArray works;
    for (const QJsonValue& item : listField(author, QStringLiteral("works"))) {
        if (works.size() >= kMaxWorks) break;
        if (!item.isObject()) continue;
        const QJsonObject work = item.toObject();
        QJsonObject kept;
        const auto title = boundedText(work.value(QStringLiteral("title")));
        if (title) kept.insert(QStringLiteral("title"), *title);
        QStringList titles = textItems(work, QStringLiteral("titles"));
        // "titles" holds only the alternatives: with the title "Dune", the list "Dune", "Duna" is
        // stored as "Duna" alone.
        if (title) titles.removeAll(*title);
        if (!titles.isEmpty()) kept.insert(QStringLiteral("titles"), textArray(titles));
        const QStringList authors = textItems(work, QStringLiteral("authors"));
        if (!authors.isEmpty()) kept.insert(QStringLiteral("authors"), textArray(authors));
        for (const char* key : {"editions_count", "year"}) {
            const QJsonValue v = work.value(QString::fromLatin1(key));
            if (isNumberLike(v)) kept.insert(QString::fromLatin1(key), v);
        }
        const QJsonArray editions = projectEditions(work);
        if (!editions.isEmpty()) kept.insert(QStringLiteral("editions"), editions);
        // Unlike a volume, a work is kept without a main title, as its "titles" may still name it.
        works.append(kept);
    }
    const qint64 head = QJsonDocument(out).toJson(QJsonDocument::Compact).size();
    out.insert(QStringLiteral("works"), withinSize(works, kMaxPayloadBytes - head));
    return out;
}

}  // namespace discovery_payload
