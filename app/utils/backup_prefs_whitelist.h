#pragma once

// The few preferences that travel inside every backup archive, automatic or manual: look,
// language, country and the directory contact card. Nothing else of the preferences store
// reaches an archive.

#include <array>
#include <functional>
#include <optional>

#include <QJsonValue>
#include <QString>

inline constexpr std::array<const char*, 7> kWhitelistedPrefKeys = {
    "themeStyle",       "languageCode", "country", "hub_contact_info", "hub_contact_audience",
    "hub_local_location_city_id", "hub_local_location_city_country",
};

// The stored value of a key, none when the store holds nothing under it.
using PreferenceReader = std::function<std::optional<QJsonValue>(const QString& key)>;

// A compact JSON object of the whitelisted keys present, in the order above; "{}" with none.
QString exportWhitelistedPrefs(const PreferenceReader& read);
