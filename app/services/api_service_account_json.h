#pragma once

// JSON written with its maps' keys in a fixed order, where a reader expects the order.

#include <QByteArray>
#include <initializer_list>
#include <utility>
#include <vector>

class QJsonValue;

namespace api_service_json {

// A map's keys in the order its readers expect (QJsonObject keeps them sorted): the listed keys
// first, each with the order of its own value, then any others; `element` orders a list's items.
struct KeyOrder {
    std::vector<std::pair<const char*, const KeyOrder*>> keys;
    const KeyOrder* element = nullptr;
};
// Compact JSON of `value` with its maps' keys in `order`.
QByteArray orderedJson(const QJsonValue& value, const KeyOrder* order);

}  // namespace api_service_json
