/*
 * Turns YAML text into a tree of typed values and refuses input outside the given limits. parse()
 * feeds yaml-cpp's events to a TreeBuilder, which keeps a stack of the lists and maps still open
 * and hands each finished value to its parent. Scalars get their type in resolveScalar, and plain
 * ones in resolvePlain, before they enter the tree. The limits are checked as events arrive, so an
 * oversized document is stopped before its tree is complete. Refusals and yaml-cpp's own errors
 * both leave as ParseError.
 */
#include "shared_lists/strict_yaml.h"

#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

#include <QLocale>
#include <QSet>
#include <QStringList>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

namespace strict_yaml {

Value Value::text(QString t) {
    Value v;
    v._kind = Kind::Text;
    v._text = std::move(t);
    return v;
}

Value Value::boolean(bool b) {
    Value v;
    v._kind = Kind::Bool;
    v._bool = b;
    return v;
}

Value Value::integer(int64_t i) {
    Value v;
    v._kind = Kind::Int;
    v._int = i;
    return v;
}

Value Value::real(double d) {
    Value v;
    v._kind = Kind::Float;
    v._real = d;
    return v;
}

// Starts empty; TreeBuilder appends through the non-const items(), as it does through entries()
// for a map.
Value Value::list() {
    Value v;
    v._kind = Kind::List;
    return v;
}

Value Value::map() {
    Value v;
    v._kind = Kind::Map;
    return v;
}

// Scans the entries in file order. Only text keys match, so find("5") misses a bare 5 used as a
// key. The pointer refers into this value's own entries and holds only while they live unchanged.
const Value* Value::find(const QString& key) const {
    if (_kind != Kind::Map) return nullptr;
    for (const Entry& e : _entries) {
        if (e.first.isText() && e.first.asText() == key) return &e.second;
    }
    return nullptr;
}

// Lists and maps are rendered by recursion; for a parsed tree its depth is bounded by
// Limits::maxDepth.
QString Value::textForm() const {
    switch (_kind) {
    case Kind::Null: return QStringLiteral("null");
    case Kind::Bool: return _bool ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::Int: return QString::number(_int);
    case Kind::Float:
        // Named by hand so that messages and converted fields do not depend on how QString spells
        // these values.
        if (std::isnan(_real)) return QStringLiteral("NaN");
        if (std::isinf(_real)) return _real > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
        // The shortest digits that read back as the same number, so 0.1 gives "0.1" and 2.0 gives
        // "2".
        return QString::number(_real, 'g', QLocale::FloatingPointShortest);
    case Kind::Text: return _text;
    case Kind::List: {
        QStringList parts;
        for (const Value& v : _items) parts << v.textForm();
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Kind::Map: {
        QStringList parts;
        for (const Entry& e : _entries) parts << e.first.textForm() + QStringLiteral(": ") + e.second.textForm();
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    }
    return QString();
}

QString Value::kindName() const {
    switch (_kind) {
    case Kind::Null: return QStringLiteral("nothing");
    case Kind::Bool: return QStringLiteral("a boolean");
    case Kind::Int: return QStringLiteral("an integer");
    case Kind::Float: return QStringLiteral("a number");
    case Kind::Text: return QStringLiteral("a text");
    case Kind::List: return QStringLiteral("a list");
    case Kind::Map: return QStringLiteral("a map");
    }
    return QString();
}

// Kinds must match first, so the integer 1 and the float 1.0 differ. NaN equals nothing, itself
// included, and lists and maps are not compared at all.
bool Value::sameScalar(const Value& o) const {
    if (_kind != o._kind) return false;
    switch (_kind) {
    case Kind::Null: return true;
    case Kind::Bool: return _bool == o._bool;
    case Kind::Int: return _int == o._int;
    case Kind::Float: return _real == o._real;
    case Kind::Text: return _text == o._text;
    case Kind::List:
    case Kind::Map: return false;
    }
    return false;
}

namespace {

QString whereOf(const YAML::Mark& mark) {
    if (mark.is_null()) return QString();
    return QStringLiteral("line %1, column %2: ").arg(mark.line + 1).arg(mark.column + 1);
}

// Checks the half-open range from..to. An empty range is refused, which is why a lone "+" or "0x"
// does not count as a number.
bool allDigits(const QString& s, qsizetype from, qsizetype to, int base) {
    if (from >= to) return false;
    for (qsizetype i = from; i < to; ++i) {
        const QChar c = s[i];
        // isDigit() also accepts digits of other scripts, so base 16 adds the ASCII test.
        const bool ok = base == 8    ? (c >= QLatin1Char('0') && c <= QLatin1Char('7'))
                        : base == 16 ? (c.isDigit() && c.unicode() < 128) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                                           (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
                                     : (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (!ok) return false;
    }
    return true;
}

// Returns the index after the last ASCII digit, or `at` itself when there is none; callers compare
// the two to see whether any digit was found.
qsizetype digitRun(const QString& s, qsizetype at) {
    while (at < s.size() && s[at] >= QLatin1Char('0') && s[at] <= QLatin1Char('9')) ++at;
    return at;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool isCoreFloat(const QString& s) {
    qsizetype i = 0;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) ++i;
    const qsizetype intEnd = digitRun(s, i);
    if (intEnd > i) {
        i = intEnd;
        // Digits after the point are optional here: "1." passes, with the index ending at 2.
        if (i < s.size() && s[i] == QLatin1Char('.')) i = digitRun(s, i + 1);
    } else {
        // Without leading digits a point and at least one digit are needed, so ".5" passes and "."
        // does not.
        if (i >= s.size() || s[i] != QLatin1Char('.')) return false;
        const qsizetype fracEnd = digitRun(s, i + 1);
        if (fracEnd == i + 1) return false;
        i = fracEnd;
    }
    if (i < s.size() && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
        ++i;
        if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) ++i;
        const qsizetype expEnd = digitRun(s, i);
        // An exponent needs digits, so "1e" and "1e+" stay text.
        if (expEnd == i) return false;
        i = expEnd;
    }
    // Anything left over means it is no number: "1.2.3" stops at the second point and fails.
    return i == s.size();
}

// The core schema's reading of a plain scalar.
Value resolvePlain(const std::string& raw) {
    const QString s = QString::fromStdString(raw);
    if (s.isEmpty() || s == QLatin1String("~") || s == QLatin1String("null") || s == QLatin1String("Null") ||
        s == QLatin1String("NULL")) {
        return Value::null();
    }
    if (s == QLatin1String("true") || s == QLatin1String("True") || s == QLatin1String("TRUE")) return Value::boolean(true);
    if (s == QLatin1String("false") || s == QLatin1String("False") || s == QLatin1String("FALSE")) return Value::boolean(false);
    const QChar first = s[0];
    // Numbers and the .inf and .nan forms all start with a digit, a sign or a point, so any other
    // first character settles the scalar as text.
    const bool numeric = (first >= QLatin1Char('0') && first <= QLatin1Char('9')) || first == QLatin1Char('+') ||
                         first == QLatin1Char('-') || first == QLatin1Char('.');
    if (!numeric) return Value::text(s);
    constexpr double kInf = std::numeric_limits<double>::infinity();
    bool ok = false;
    const qsizetype signLength = (first == QLatin1Char('+') || first == QLatin1Char('-')) ? 1 : 0;
    // Tried before the float pattern, which would match whole numbers too. Leading zeros are
    // dropped: "007" becomes the integer 7.
    if (allDigits(s, signLength, s.size(), 10)) {
        const qlonglong i = s.toLongLong(&ok, 10);
        if (ok) return Value::integer(i);
        // Beyond 64 bits: still a number, never text.
        return Value::real(s.toDouble());
    }
    // No sign is accepted with this prefix or with "0x": "0o17" gives 15 and "0x1F" gives 31,
    // while "-0x1F" stays text. A value beyond a signed 64-bit integer becomes infinity.
    if (s.startsWith(QLatin1String("0o")) && allDigits(s, 2, s.size(), 8)) {
        const qlonglong i = s.mid(2).toLongLong(&ok, 8);
        return ok ? Value::integer(i) : Value::real(kInf);
    }
    if (s.startsWith(QLatin1String("0x")) && allDigits(s, 2, s.size(), 16)) {
        const qlonglong i = s.mid(2).toLongLong(&ok, 16);
        return ok ? Value::integer(i) : Value::real(kInf);
    }
    if (isCoreFloat(s)) return Value::real(s.toDouble());
    const QString unsignedPart = s.mid(signLength);
    // The sign was cut off for the comparison, so "-.inf" gives minus infinity, and ".inf" and
    // "+.inf" give plus infinity. The .nan forms below take no sign.
    if (unsignedPart == QLatin1String(".inf") || unsignedPart == QLatin1String(".Inf") || unsignedPart == QLatin1String(".INF")) {
        return Value::real(first == QLatin1Char('-') ? -kInf : kInf);
    }
    if (s == QLatin1String(".nan") || s == QLatin1String(".NaN") || s == QLatin1String(".NAN")) {
        return Value::real(std::numeric_limits<double>::quiet_NaN());
    }
    // Reached by scalars that only begin like a number, such as "978-2" or "2024-05".
    return Value::text(s);
}

Value resolveScalar(const std::string& tag, const std::string& raw, const YAML::Mark& mark) {
    static const std::string core = "tag:yaml.org,2002:";
    // yaml-cpp marks an untagged plain scalar "?" and an untagged quoted or block one "!".
    if (tag == "?") return resolvePlain(raw);
    if (tag.rfind(core, 0) == 0) {
        const std::string type = tag.substr(core.size());
        // Decided before resolvePlain, so !!str null and !!str 12 stay text.
        if (type == "str") return Value::text(QString::fromStdString(raw));
        Value v = resolvePlain(raw);
        // The tag must agree with the core reading of the characters. !!int 12.5 is refused, and
        // so is a core tag that is not listed here.
        const bool fits = (type == "int" && v.kind() == Value::Kind::Int) ||
                          (type == "float" && (v.kind() == Value::Kind::Float || v.kind() == Value::Kind::Int)) ||
                          (type == "bool" && v.kind() == Value::Kind::Bool) || (type == "null" && v.isNull());
        if (!fits) {
            throw ParseError(whereOf(mark) + QStringLiteral("\"%1\" is not a valid !!%2").arg(QString::fromStdString(raw),
                                                                                              QString::fromStdString(type)));
        }
        // !!float 3 must give a float, so the integer reading is converted.
        if (type == "float" && v.kind() == Value::Kind::Int) return Value::real(double(v.asInt()));
        return v;
    }
    // Quoted and block scalars end here, as do scalars with a tag outside the core set; they keep
    // their characters as text.
    return Value::text(QString::fromStdString(raw));
}

// Receives yaml-cpp's events in document order. A container is opened at its start event, filled
// by add() and passed to its parent by close(). Throwing from an event stops the parser.
class TreeBuilder final : public YAML::EventHandler {
public:
    explicit TreeBuilder(const Limits& limits) : _limits(limits) {}

    // Set when a value arrives while no container is open; it stays empty when the input holds no
    // value.
    std::optional<Value> root;

    void OnDocumentStart(const YAML::Mark& mark) override {
        if (++_documents > 1) throw ParseError(whereOf(mark) + QStringLiteral("only one document is accepted"));
    }
    void OnDocumentEnd() override {}

    void OnNull(const YAML::Mark& mark, YAML::anchor_t) override {
        count(mark);
        add(Value::null(), mark);
    }
    // Anchors alone do no harm and are ignored in the other events; only their use is refused.
    void OnAlias(const YAML::Mark& mark, YAML::anchor_t) override {
        throw ParseError(whereOf(mark) + QStringLiteral("aliases are not accepted"));
    }
    void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t, const std::string& value) override {
        count(mark);
        add(resolveScalar(tag, value, mark), mark);
    }
    // The tag of a list or map is ignored, so it cannot change the kind.
    void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
        open(Value::list(), mark);
    }
    void OnSequenceEnd() override { close(); }
    void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
        open(Value::map(), mark);
    }
    void OnMapEnd() override { close(); }

private:
    struct Frame {
        Value value;
        YAML::Mark mark;
        // Holds a map key until its value arrives. It is empty when the next value will be a key,
        // and it is not used for lists.
        std::optional<Value> key;
        // The scalar keys of a map so far, so that a repeated one is found at once.
        QSet<QString> seenKeys;
    };

    // The same text for two scalars exactly when sameScalar holds; none for a key that equals
    // no other (NaN) or is no scalar.
    static std::optional<QString> scalarIdentity(const Value& v) {
        // The first letter keeps kinds apart: the integer 1 gives "i1" and the text "1" gives
        // "t1", so a map may hold both as keys.
        switch (v.kind()) {
        case Value::Kind::Null: return QStringLiteral("n");
        case Value::Kind::Bool: return v.textForm().prepend(QLatin1Char('b'));
        case Value::Kind::Int: return QString::number(v.asInt()).prepend(QLatin1Char('i'));
        case Value::Kind::Float: {
            const double d = v.asReal();
            if (std::isnan(d)) return std::nullopt;
            // 0.0 and -0.0 are the same key.
            return QString::number(d == 0 ? 0.0 : d, 'g', 17).prepend(QLatin1Char('f'));
        }
        case Value::Kind::Text: return QLatin1Char('t') + v.asText();
        case Value::Kind::List:
        case Value::Kind::Map: return std::nullopt;
        }
        // Lists and maps as keys are therefore never reported as duplicates.
        return std::nullopt;
    }

    // Keys, values and containers all count, so {a: 1, b: 2} uses 5. Exactly maxNodes values are
    // accepted.
    void count(const YAML::Mark& mark) {
        if (++_nodes > _limits.maxNodes) {
            throw ParseError(whereOf(mark) + QStringLiteral("more than %1 values").arg(_limits.maxNodes));
        }
    }

    void open(Value container, const YAML::Mark& mark) {
        count(mark);
        // Tested before the push: with maxDepth 64, the 64th nested container opens and the 65th
        // is refused.
        if (int(_stack.size()) >= _limits.maxDepth) {
            throw ParseError(whereOf(mark) + QStringLiteral("nested deeper than %1 levels").arg(_limits.maxDepth));
        }
        _stack.push_back(Frame{std::move(container), mark, std::nullopt});
    }

    void close() {
        // The frame must leave the stack before add() runs, since add() puts the value into
        // whatever container is then on top.
        Frame done = std::move(_stack.back());
        _stack.pop_back();
        add(std::move(done.value), done.mark);
    }

    void add(Value v, const YAML::Mark& mark) {
        if (_stack.empty()) {
            root = std::move(v);
            return;
        }
        Frame& f = _stack.back();
        if (f.value.isList()) {
            f.value.items().push_back(std::move(v));
            return;
        }
        // Map events alternate between key and value, so a value that finds no waiting key is the
        // next key.
        if (!f.key) {
            f.key = std::move(v);
            return;
        }
        // The check waits until the value is there, so the position in the message is that of the
        // repeated key's value.
        if (const std::optional<QString> identity = scalarIdentity(*f.key)) {
            if (f.seenKeys.contains(*identity)) {
                throw ParseError(whereOf(mark) + QStringLiteral("duplicate key \"%1\"").arg(f.key->textForm()));
            }
            f.seenKeys.insert(*identity);
        }
        // The key is moved into the tree, and the reset then marks the map as ready for its next
        // key.
        f.value.entries().emplace_back(std::move(*f.key), std::move(v));
        f.key.reset();
    }

    Limits _limits;
    int _nodes = 0;
    int _documents = 0;
    // The innermost open container is last; an empty stack means the next value is the root.
    std::vector<Frame> _stack;
};

}  // namespace

// ParseError thrown by the builder is not a YAML::Exception, so it passes the catch below
// unchanged. Empty input gives a null value.
Value parse(const QString& text, const Limits& limits) {
    std::istringstream in(text.toStdString());
    TreeBuilder builder(limits);
    try {
        YAML::Parser parser(in);
        if (!parser.HandleNextDocument(builder)) return Value::null();
        // A second document fails inside the builder.
        parser.HandleNextDocument(builder);
    } catch (const YAML::Exception& e) {
        throw ParseError(whereOf(e.mark) + QString::fromStdString(e.msg));
    }
    return builder.root ? std::move(*builder.root) : Value::null();
}

}  // namespace strict_yaml
