#pragma once

// JSON helpers shared by the core's routes: strict reading of request bodies (a wrong type is
// the caller's fault and answers 400 before anything is written) and the usual reply shapes.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace core {
class Runtime;
}

namespace core::http {

struct Request;
struct Response;

// A failure with the HTTP status it answers with; the text goes out as {"error": text}.
class HttpError : public std::runtime_error {
public:
    HttpError(int status, const std::string& text) : std::runtime_error(text), _status(status) {}
    int status() const { return _status; }

private:
    int _status;
};

HttpError badRequest(const std::string& text);
HttpError notFound(const std::string& text);

// The body as a JSON object; 400 when it is no JSON or not an object.
nlohmann::json parseObjectBody(const std::string& body);

// Readers of one key of a JSON object. Absent: nothing. Present with the wrong type: 400 naming
// the key and the type it needs. A present null is reported through `Field::isNull`.
template <typename T>
struct Field {
    bool present = false;
    std::optional<T> value;  // empty when absent or null
    bool isNull() const { return present && !value; }
};

// Longer texts answer 400: no name, title or note needs more, and each byte costs every
// later list and search.
inline constexpr size_t kMaxTextFieldBytes = 64 * 1024;

Field<std::string> textField(const nlohmann::json& obj, std::string_view key);
Field<int64_t> integerField(const nlohmann::json& obj, std::string_view key);
Field<double> numberField(const nlohmann::json& obj, std::string_view key);
Field<bool> boolField(const nlohmann::json& obj, std::string_view key);
Field<std::vector<std::string>> textListField(const nlohmann::json& obj, std::string_view key);

// An integer field that must also fit in 32 bits.
Field<int32_t> int32Field(const nlohmann::json& obj, std::string_view key);

void sendJson(Response& res, int status, const nlohmann::json& body);
// Keys in the order they were inserted, for maps whose readers rely on it.
void sendOrderedJson(Response& res, int status, const nlohmann::ordered_json& body);
void sendError(Response& res, int status, const std::string& text);

// Runs `work`; an HttpError answers its status, a store's "... not found: ..." failure answers
// 404, and any other failure propagates (the server answers 500).
template <typename Work>
void answering(Response& res, Work&& work);

void answerFailure(Response& res, const std::exception& e);

template <typename Work>
void answering(Response& res, Work&& work) {
    try {
        work();
    } catch (const std::exception& e) {
        answerFailure(res, e);
    }
}

// A route handler run under answering().
template <auto Handler>
void guarded(Runtime& rt, const Request& req, Response& res) {
    answering(res, [&] { Handler(rt, req, res); });
}

}  // namespace core::http
