#pragma once

// The directory hub's discovery answers as the application keeps them: only the fields the
// suggestions read, each of the type they read it as, within counts and a size that keep the
// preferences text small. A field of the wrong type counts as absent on its own (the rest of the
// answer stays usable), list items of the wrong type are skipped, and cover addresses other than
// http(s) ones with a host on the internet are dropped.

#include <optional>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace discovery_payload {

inline constexpr int kMaxVolumes = 200;
inline constexpr int kMaxWorks = 100;
inline constexpr int kMaxEditions = 20;
inline constexpr int kMaxNames = 20;
inline constexpr int kMaxTextLength = 1024;
inline constexpr int kMaxUrlLength = 2048;
// The JSON text of one stored payload; volumes or works past it are left out from the end.
inline constexpr int kMaxPayloadBytes = 64 * 1024;

// An integer unchanged, another number truncated toward zero, a text trimmed and read as an
// integer; nothing otherwise.
std::optional<qint64> asInt(const QJsonValue& value);
// A whole number (30; Qt's reader takes 30.0 for one too, but not 30.5).
bool isInteger(const QJsonValue& value);
// A text as it is, a number or a boolean written out; nothing for null, lists and objects.
std::optional<QString> textForm(const QJsonValue& value);
// The list at `key`; empty when absent, null or no list.
QJsonArray listField(const QJsonObject& object, const QString& key);
// The text items of a list field, at most `cap`.
QStringList textItems(const QJsonObject& object, const QString& key, int cap = kMaxNames);

// http or https, a host, and no host of this machine or of a private network: covers are
// fetched, never read from a local path or an inside address.
bool isAcceptedCoverUrl(const QString& url);

// The "series" object of an answer as it is stored.
QJsonObject projectSeries(const QJsonObject& series);
// The "author" object of an answer as it is stored: "source", "source_id", "label" and the works,
// each with "title", "titles" (other than the title), "authors", "editions_count", "year" and
// "editions" (each with "isbn", "lang", "cover_url").
QJsonObject projectAuthor(const QJsonObject& author);

}  // namespace discovery_payload
