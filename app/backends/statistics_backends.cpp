/*
 * Gets the library's figures and view counts in one of two ways: by calling the core directly, or
 * by a GET request whose JSON reply is parsed into the same LibraryStatistics. Both ways send the
 * day as ISO text, such as 2024-03-09, together with the two list limits. Errors are not caught
 * here, so they reach whoever awaits the task.
 */
#include "backends/statistics_backend.h"

#include "backends/http_backend_json.h"
#include "services/ffi_service.h"

#include <QJsonObject>

QCoro::Task<LibraryStatistics> NativeStatisticsBackend::getLibraryStatistics(StatisticsRequest request) {
    const QString today = request.today.toString(Qt::ISODate);
    co_return co_await _core.getLibraryStatistics(today, request.authorLimit, request.listLimit);
}

QCoro::Task<LibraryStatistics> HttpStatisticsBackend::getLibraryStatistics(StatisticsRequest request) {
    HttpRequest r = http_backend::request("GET", QStringLiteral("/api/statistics/library"));
    // Only the date goes out, without time or zone; an invalid QDate would become an empty string.
    r.query = {{QStringLiteral("today"), request.today.toString(Qt::ISODate)},
               {QStringLiteral("authors"), QString::number(request.authorLimit)},
               {QStringLiteral("top"), QString::number(request.listLimit)}};
    const QString what = QStringLiteral("Failed to load statistics");
    const HttpResponse reply = co_await http_backend::send(_transport, std::move(r), what);
    co_return LibraryStatistics::fromJson(http_backend::objectOf(reply));
}

QCoro::Task<ViewCounts> NativeStatisticsBackend::getViewCounts() {
    const QJsonObject stats = co_await _core.getLibraryViewStats();
    ViewCounts counts;
    // Any number, truncated; anything else counts as none.
    counts.peers = static_cast<qint64>(stats.value(QStringLiteral("total_peer")).toDouble());
    counts.followers = static_cast<qint64>(stats.value(QStringLiteral("total_follower")).toDouble());
    co_return counts;
}
