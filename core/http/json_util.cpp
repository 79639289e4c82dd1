/*
 * Reads checked values out of JSON request bodies and writes JSON replies. parseObjectBody gives
 * the object, and each field reader goes through readField, which keeps absent, null and filled
 * apart and throws a 400 for a wrong type. Readers throw instead of returning errors, so a handler
 * has to run under answering(), whose catch hands the exception to answerFailure to become the
 * reply.
 */
#include "json_util.h"

#include <nlohmann/json.hpp>

#include <limits>

#include "corewire/bounded_json.h"

#include "route_table.h"

namespace core::http {

using nlohmann::json;

namespace {

[[noreturn]] void wrongType(std::string_view key, const char* wanted) {
    throw badRequest("invalid field \"" + std::string(key) + "\": expected " + wanted + " or null");
}

// The pointer goes into `obj` and holds only while `obj` lives unchanged; a key with a JSON null
// gives a pointer, an absent key gives nullptr.
const json* member(const json& obj, std::string_view key) {
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

template <typename T, typename Check, typename Get>
Field<T> readField(const json& obj, std::string_view key, const char* wanted, Check check, Get get) {
    Field<T> out;
    const json* v = member(obj, key);
    if (!v) return out;
    out.present = true;
    if (v->is_null()) return out;
    // The check has to come before `get`: nlohmann's conversion would cut 1.5 to 1 for an integer
    // field, or throw its own type error instead of a 400.
    if (!check(*v)) wrongType(key, wanted);
    out.value = get(*v);
    return out;
}

}  // namespace

HttpError badRequest(const std::string& text) { return HttpError(400, text); }
HttpError notFound(const std::string& text) { return HttpError(404, text); }

json parseObjectBody(const std::string& body) {
    std::string refusal;
    json parsed = corewire::parseBoundedJson(body, &refusal);
    // Tested first so that the bounded parser's own reason reaches the caller, not the general
    // text below.
    if (!refusal.empty()) throw badRequest(refusal);
    if (parsed.is_discarded()) throw badRequest("invalid JSON body");
    if (!parsed.is_object()) throw badRequest("the body must be a JSON object");
    return parsed;
}

Field<std::string> textField(const json& obj, std::string_view key) {
    Field<std::string> out = readField<std::string>(
        obj, key, "a string", [](const json& v) { return v.is_string(); },
        [](const json& v) { return v.get<std::string>(); });
    if (out.value && out.value->size() > kMaxTextFieldBytes) {
        throw badRequest("invalid field \"" + std::string(key) + "\": at most " + std::to_string(kMaxTextFieldBytes) +
                         " bytes");
    }
    return out;
}

Field<int64_t> integerField(const json& obj, std::string_view key) {
    return readField<int64_t>(
        obj, key, "an integer",
        [](const json& v) {
            // nlohmann parses non-negative integers as unsigned, so 9223372036854775808 counts as
            // an integer but would wrap to a negative int64_t; 1.0 is a float and is refused.
            return v.is_number_integer() && !(v.is_number_unsigned() && v.get<uint64_t>() > INT64_MAX);
        },
        [](const json& v) { return v.get<int64_t>(); });
}

Field<int32_t> int32Field(const json& obj, std::string_view key) {
    return readField<int32_t>(
        obj, key, "a 32-bit integer",
        [](const json& v) {
            if (!v.is_number_integer()) return false;
            // Unsigned values are compared before the cast: 18446744073709551615 read as int64_t
            // is -1 and would pass the range test below.
            if (v.is_number_unsigned()) return v.get<uint64_t>() <= static_cast<uint64_t>(INT32_MAX);
            const int64_t n = v.get<int64_t>();
            return n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max();
        },
        [](const json& v) { return static_cast<int32_t>(v.get<int64_t>()); });
}

Field<double> numberField(const json& obj, std::string_view key) {
    return readField<double>(
        obj, key, "a number", [](const json& v) { return v.is_number(); }, [](const json& v) { return v.get<double>(); });
}

Field<bool> boolField(const json& obj, std::string_view key) {
    return readField<bool>(
        obj, key, "a boolean", [](const json& v) { return v.is_boolean(); }, [](const json& v) { return v.get<bool>(); });
}

Field<std::vector<std::string>> textListField(const json& obj, std::string_view key) {
    return readField<std::vector<std::string>>(
        obj, key, "a list of strings",
        [](const json& v) {
            if (!v.is_array()) return false;
            for (const auto& e : v) {
                if (!e.is_string()) return false;
            }
            return true;
        },
        [](const json& v) { return v.get<std::vector<std::string>>(); });
}

void sendJson(Response& res, int status, const json& body) {
    res.status = status;
    res.contentType = "application/json";
    // With `replace`, invalid UTF-8 in a text goes out as U+FFFD; the default handler would throw
    // and lose the reply.
    res.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
}

void sendOrderedJson(Response& res, int status, const nlohmann::ordered_json& body) {
    res.status = status;
    res.contentType = "application/json";
    res.body = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void sendError(Response& res, int status, const std::string& text) { sendJson(res, status, json{{"error", text}}); }

void answerFailure(Response& res, const std::exception& e) {
    if (const auto* http = dynamic_cast<const HttpError*>(&e)) {
        sendError(res, http->status(), http->what());
        return;
    }
    const std::string text = e.what();
    if (text.find(" not found: ") != std::string::npos) {
        sendError(res, 404, text);
        return;
    }
    // Rethrows the exception being handled, so this function may only be called from inside a
    // catch block.
    throw;
}

}  // namespace core::http
