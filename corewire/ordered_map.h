#pragma once

#include <string>
#include <utility>
#include <vector>

namespace corewire {

// A map that keeps its keys in insertion order, as maps travel on the wire. Setting a key that
// is already present replaces its value and keeps its first position.
template <typename V>
class OrderedMap {
public:
    using Entry = std::pair<std::string, V>;

    void set(std::string key, V value) {
        for (auto& e : _entries) {
            if (e.first == key) {
                e.second = std::move(value);
                return;
            }
        }
        _entries.emplace_back(std::move(key), std::move(value));
    }

    const V* find(const std::string& key) const {
        for (const auto& e : _entries) {
            if (e.first == key) return &e.second;
        }
        return nullptr;
    }

    const std::vector<Entry>& entries() const { return _entries; }
    size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }
    auto begin() const { return _entries.begin(); }
    auto end() const { return _entries.end(); }

    bool operator==(const OrderedMap&) const = default;

private:
    std::vector<Entry> _entries;
};

}  // namespace corewire
