#pragma once

// Each core record lists its fields once, in wire order, under the names of its text form:
//
//     template <FieldsOf<CoreTag> R, class F>
//     void wireFields(R& v, F&& f) {
//         f("id", v.id);
//         f("parentId", v.parentId);
//     }
//
// record_codec.h walks that list to encode, decode, step over and print the record, the wire
// kind of each field following from its type. `R` is the record, const or not, or a type with
// the same members: a derived record, or a view of the record's texts.

#include <type_traits>

namespace corewire {

template <class R, class... Records>
concept FieldsOf = (std::is_base_of_v<Records, std::remove_const_t<R>> || ...);

// A credential: it travels as it is, but a text form tells only whether it is there.
template <class Optional>
struct Credential {
    Optional& value;
};

template <class Optional>
Credential<Optional> credential(Optional& v) {
    return {v};
}

}  // namespace corewire
