// The hub's feedback intake (ours; JSON over HTTP, no authentication: anyone may report).
//
//   POST /api/feedback      "Content-Type: application/json"; body
//                           {"type": "bug" | "feature",
//                            "title": non-blank text,
//                            "description": non-blank text,
//                            "context": {"app_version": text, "os": text, "language": text}}.
//                           201 {"issueKey": "FB-<number>"} once the report is stored.
//                           400 {"error"} for a body that is not such an object (the reason
//                           names the field), 413 {"error"} past kMaxFeedbackBytes.
//
// A report is stored as sent; nothing about the sender (address, headers) is kept.

#include "feedback_routes.h"

#include "hub_http.h"

#include <string>

#include <nlohmann/json.hpp>

#include "corewire/bounded_json.h"

namespace hub {

using nlohmann::json;

namespace {

using http::reply;
using http::error;

// Generous for a report typed by hand; keeps one sender from filling the disk in one go.
constexpr size_t kMaxFeedbackBytes = 256 * 1024;

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// The text at `key`; empty when absent. False when the value is there but not a text.
bool readText(const json& object, const char* key, std::string& out) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace

void registerFeedbackRoutes(http::Server& server, FeedbackStore& feedback) {
    server.Post("/api/feedback", [&feedback](const http::Request& req, http::Response& res) {
        if (req.body.size() > kMaxFeedbackBytes) return error(res, 413, "too large");
        std::string refusal;
        const json body = corewire::parseBoundedJson(req.body, &refusal);
        if (!refusal.empty()) return error(res, 400, refusal);
        if (!body.is_object()) return error(res, 400, "expected a JSON object");
        FeedbackReport report;
        if (!readText(body, "type", report.type) || (report.type != "bug" && report.type != "feature")) {
            return error(res, 400, "invalid field \"type\"");
        }
        if (!readText(body, "title", report.title) || blank(report.title)) {
            return error(res, 400, "invalid field \"title\"");
        }
        if (!readText(body, "description", report.description) || blank(report.description)) {
            return error(res, 400, "invalid field \"description\"");
        }
        const auto context = body.find("context");
        if (context != body.end() && !context->is_null()) {
            if (!context->is_object()) return error(res, 400, "invalid field \"context\"");
            if (!readText(*context, "app_version", report.appVersion) || !readText(*context, "os", report.os) ||
                !readText(*context, "language", report.language)) {
                return error(res, 400, "invalid field \"context\"");
            }
        }
        reply(res, 201, json{{"issueKey", feedback.add(report)}});
    });
}

}  // namespace hub
