#pragma once

// The public web page of a book that a search of the public book services returned, and whether
// the device is online at all.

#include <functional>
#include <optional>

#include <QString>

#include <qcoro/qcorotask.h>

#include "models/book_metadata.h"

class BookUrlHelper final {
public:
    BookUrlHelper() = delete;

    // From the result's source record: the Inventaire entity page, the national library's
    // record or the Open Library page. Absent for anything unreadable, an unknown source, or an
    // address that is not http(s): the data comes from outside.
    static std::optional<QString> getUrl(const BookMetadata& result);

    // False only when the platform reports no connection at all.
    static QCoro::Task<bool> isOnline();

    // Settings: the web site hosts of the two services.
    static QString inventaireHost();
    static void setInventaireHost(const QString& host);
    static QString openLibraryHost();
    static void setOpenLibraryHost(const QString& host);

    // Test seam: answers in place of the platform's check (nullptr restores it).
    static void setConnectivityCheck(std::function<bool()> check);
};
