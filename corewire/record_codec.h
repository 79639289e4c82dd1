#pragma once

// Encodes, decodes, steps over and prints any value the records are made of, a record by its
// field list (record_fields.h). The wire kind follows from the C++ type:
//
//   bool, uint8_t             1 byte          int32_t, uint32_t, float   4 bytes, little-endian
//   int64_t, uint64_t, double 8 bytes         std::string(_view)         String (count, UTF-8)
//   std::vector<uint8_t>      Bytes           std::vector<T>             count, then the items
//   std::optional<T>          presence, then T when present
//   OrderedMap<V>             count, then (String, V) pairs
//   std::shared_ptr<const T>  T; an absent one as an empty T
//
// Decoding goes through WireReader, so a truncated value raises WireRangeError and a malformed
// text WireFormatError, exactly where the reader meets them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "ordered_map.h"
#include "record_fields.h"
#include "record_text.h"
#include "wire_reader.h"
#include "wire_writer.h"

namespace corewire::codec {

template <class T>
struct WireValue;

template <class T>
concept Record = requires(T& v) { wireFields(v, [](const char*, auto&&) {}); };

template <class T>
using Bare = std::remove_cvref_t<T>;

template <class T, auto write, auto read>
struct Fixed {
    static void encode(WireWriter& w, T v) { (w.*write)(v); }
    static void decode(WireReader& r, T& v) { v = (r.*read)(); }
    static void skip(WireReader& r) { r.skipBytes(sizeof(T)); }
};

template <>
struct WireValue<bool> : Fixed<bool, &WireWriter::writeBool, &WireReader::readBool> {};
template <>
struct WireValue<uint8_t> : Fixed<uint8_t, &WireWriter::writeU8, &WireReader::readU8> {};
template <>
struct WireValue<int32_t> : Fixed<int32_t, &WireWriter::writeI32, &WireReader::readI32> {};
template <>
struct WireValue<uint32_t> : Fixed<uint32_t, &WireWriter::writeU32, &WireReader::readU32> {};
template <>
struct WireValue<int64_t> : Fixed<int64_t, &WireWriter::writeI64, &WireReader::readI64> {};
template <>
struct WireValue<uint64_t> : Fixed<uint64_t, &WireWriter::writeU64, &WireReader::readU64> {};
template <>
struct WireValue<float> : Fixed<float, &WireWriter::writeF32, &WireReader::readF32> {};
template <>
struct WireValue<double> : Fixed<double, &WireWriter::writeF64, &WireReader::readF64> {};

template <>
struct WireValue<std::string> {
    static void encode(WireWriter& w, const std::string& v) { w.writeString(v); }
    static void decode(WireReader& r, std::string& v) { v = r.readString(); }
    static void skip(WireReader& r) { r.skipString(); }
};

// The same checks as a std::string; the text stays in the reader's bytes.
template <>
struct WireValue<std::string_view> {
    static void encode(WireWriter& w, std::string_view v) { w.writeString(v); }
    static void decode(WireReader& r, std::string_view& v) { v = r.readStringView(); }
    static void skip(WireReader& r) { r.skipString(); }
};

template <>
struct WireValue<std::vector<uint8_t>> {
    static void encode(WireWriter& w, const std::vector<uint8_t>& v) { w.writeBytes(v); }
    static void decode(WireReader& r, std::vector<uint8_t>& v) { v = r.readBytes(); }
    static void skip(WireReader& r) { r.skipBytes(static_cast<size_t>(r.readCount())); }
};

template <class T>
struct WireValue<std::optional<T>> {
    static void encode(WireWriter& w, const std::optional<T>& v) {
        w.writePresence(v.has_value());
        if (v) WireValue<T>::encode(w, *v);
    }
    static void decode(WireReader& r, std::optional<T>& v) {
        if (!r.readPresence()) {
            v.reset();
            return;
        }
        WireValue<T>::decode(r, v.emplace());
    }
    static void skip(WireReader& r) {
        if (r.readPresence()) WireValue<T>::skip(r);
    }
};

template <class T>
struct WireValue<std::vector<T>> {
    static void encode(WireWriter& w, const std::vector<T>& v) {
        w.writeCount(v.size());
        for (const T& item : v) WireValue<T>::encode(w, item);
    }
    static void decode(WireReader& r, std::vector<T>& v) {
        const int32_t n = r.readCount();
        v.clear();
        // Each item takes at least one byte, so a count beyond what is left is a truncated reply.
        if (static_cast<size_t>(n) <= r.remaining()) v.reserve(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) WireValue<T>::decode(r, v.emplace_back());
    }
    static void skip(WireReader& r) {
        const int32_t n = r.readCount();
        for (int32_t i = 0; i < n; ++i) WireValue<T>::skip(r);
    }
};

// A later pair with a key already read replaces its value in place.
template <class V>
struct WireValue<OrderedMap<V>> {
    static void encode(WireWriter& w, const OrderedMap<V>& m) {
        w.writeCount(m.size());
        for (const auto& [k, v] : m) {
            w.writeString(k);
            WireValue<V>::encode(w, v);
        }
    }
    static void decode(WireReader& r, OrderedMap<V>& m) {
        m = {};
        const int32_t n = r.readCount();
        for (int32_t i = 0; i < n; ++i) {
            std::string k = r.readString();
            V v{};
            WireValue<V>::decode(r, v);
            m.set(std::move(k), std::move(v));
        }
    }
    static void skip(WireReader& r) {
        const int32_t n = r.readCount();
        for (int32_t i = 0; i < n; ++i) {
            r.skipString();
            WireValue<V>::skip(r);
        }
    }
};

// Shared rather than copied: the decoded value is handed on as it is.
template <class T>
struct WireValue<std::shared_ptr<const T>> {
    static void encode(WireWriter& w, const std::shared_ptr<const T>& v) {
        if (v) {
            WireValue<T>::encode(w, *v);
        } else {
            WireValue<T>::encode(w, T{});
        }
    }
    static void decode(WireReader& r, std::shared_ptr<const T>& v) {
        T value{};
        WireValue<T>::decode(r, value);
        v = std::make_shared<const T>(std::move(value));
    }
    static void skip(WireReader& r) { WireValue<T>::skip(r); }
};

template <class Optional>
struct WireValue<Credential<Optional>> {
    using Value = std::remove_const_t<Optional>;
    static void encode(WireWriter& w, Credential<Optional> v) { WireValue<Value>::encode(w, v.value); }
    static void decode(WireReader& r, Credential<Optional> v) { WireValue<Value>::decode(r, v.value); }
    static void skip(WireReader& r) { WireValue<Value>::skip(r); }
};

// A record: its fields one after the other, nothing around them.
template <Record R>
struct WireValue<R> {
    static void encode(WireWriter& w, const R& v) {
        wireFields(v, [&w](const char*, auto&& field) { WireValue<Bare<decltype(field)>>::encode(w, field); });
    }
    static void decode(WireReader& r, R& v) {
        wireFields(v, [&r](const char*, auto&& field) { WireValue<Bare<decltype(field)>>::decode(r, field); });
    }
    static void skip(WireReader& r) {
        // Only the fields' types matter here, not their values.
        static const R shape{};
        wireFields(shape, [&r](const char*, auto&& field) { WireValue<Bare<decltype(field)>>::skip(r); });
    }
};

template <class T>
void encode(WireWriter& w, const T& v) {
    WireValue<T>::encode(w, v);
}

template <class T>
T decode(WireReader& r) {
    T v{};
    WireValue<T>::decode(r, v);
    return v;
}

// Fills the fields `v` describes; a derived record keeps the rest of what it holds.
template <class T>
void decodeInto(WireReader& r, T& v) {
    WireValue<T>::decode(r, v);
}

template <class T>
void skip(WireReader& r) {
    WireValue<T>::skip(r);
}

// ---- Text form: "Name(field: value, …)", a nested record by its own text form.

template <class T>
struct IsCredential : std::false_type {};
template <class Optional>
struct IsCredential<Credential<Optional>> : std::true_type {};

template <class T>
struct IsRecordList : std::false_type {};
template <Record R>
struct IsRecordList<std::vector<R>> : std::true_type {};

template <class T>
void textField(RecordText& t, const char* name, const T& v) {
    if constexpr (IsCredential<T>::value) {
        t.field(name, v.value ? std::optional<std::string>("<hidden>") : std::nullopt);
    } else if constexpr (Record<T>) {
        t.field(name, toString(v));
    } else if constexpr (IsRecordList<T>::value) {
        std::string items = "[";
        for (size_t i = 0; i < v.size(); ++i) {
            if (i) items += ", ";
            items += toString(v[i]);
        }
        t.field(name, items + "]");
    } else {
        t.field(name, v);
    }
}

template <Record R>
std::string text(const char* recordName, const R& v) {
    RecordText t(recordName);
    wireFields(v, [&t](const char* name, auto&& field) { textField(t, name, field); });
    return t.str();
}

}  // namespace corewire::codec

// Defines the pair a record header declares, sse_encode_<name> and sse_decode_<name>, for values
// of type `Type`. Used inside namespace corewire.
#define COREWIRE_CODEC(name, Type)                                                  \
    void sse_encode_##name(const Type& v, WireWriter& w) { codec::encode(w, v); } \
    Type sse_decode_##name(WireReader& r) { return codec::decode<Type>(r); }
