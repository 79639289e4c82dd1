#pragma once

// YAML read into a tree of typed values, for files that come from other people. Scalars are
// typed by the YAML 1.2 core schema: a quoted or block scalar is always text, so "9782070408504"
// stays text while a bare 9782070408504 is an integer. Aliases are refused (they let a small file
// expand without bound), and the number of nodes and the nesting depth are capped; so are
// duplicate keys and a second document. Maps keep their file order.

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QString>

namespace strict_yaml {

class ParseError final : public std::runtime_error {
public:
    explicit ParseError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

struct Limits {
    int maxNodes = 100000;
    int maxDepth = 64;
};

class Value final {
public:
    enum class Kind { Null, Bool, Int, Float, Text, List, Map };
    using Entry = std::pair<Value, Value>;

    Value() = default;
    static Value null() { return Value(); }
    static Value text(QString t);
    static Value boolean(bool b);
    static Value integer(int64_t i);
    static Value real(double d);
    static Value list();
    static Value map();

    Kind kind() const { return _kind; }
    bool isNull() const { return _kind == Kind::Null; }
    bool isText() const { return _kind == Kind::Text; }
    bool isInt() const { return _kind == Kind::Int; }
    bool isList() const { return _kind == Kind::List; }
    bool isMap() const { return _kind == Kind::Map; }
    // Text only.
    const QString& asText() const { return _text; }
    int64_t asInt() const { return _int; }
    double asReal() const { return _real; }
    const std::vector<Value>& items() const { return _items; }
    const std::vector<Entry>& entries() const { return _entries; }
    std::vector<Value>& items() { return _items; }
    std::vector<Entry>& entries() { return _entries; }

    // The value of the map entry whose key is the text `key`; null when there is none.
    const Value* find(const QString& key) const;
    bool has(const QString& key) const { return find(key) != nullptr; }

    // How the value reads as text: the text itself, "null", "true", the number in decimal, or a
    // flow rendering of a list ("[a, b]") or a map ("{k: v}").
    QString textForm() const;
    // "a text", "an integer", "a list"… for messages.
    QString kindName() const;

    bool sameScalar(const Value& other) const;

private:
    Kind _kind = Kind::Null;
    QString _text;
    bool _bool = false;
    int64_t _int = 0;
    double _real = 0;
    std::vector<Value> _items;
    std::vector<Entry> _entries;
};

// The first document of `text`, or null when there is none. Throws ParseError: the parser's own
// message, or the limit that was hit, each with its line and column.
Value parse(const QString& text, const Limits& limits = {});

}  // namespace strict_yaml
