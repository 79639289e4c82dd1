#pragma once

// The answer of the outside book search through the core's local server: one record per edition
// found, and the short notice codes the server sent along (such as "google_books_quota").

#include <optional>

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "models/book_metadata.h"

struct ExternalSearchResult {
    QList<BookMetadata> results;
    QStringList notices;

    bool googleBooksQuotaExceeded() const { return notices.contains(QStringLiteral("google_books_quota")); }

    // No results, no notices.
    static const ExternalSearchResult& empty() {
        static const ExternalSearchResult value;
        return value;
    }
};

// The filters of one outside search; only the non-empty ones are sent.
struct ExternalSearchQuery {
    std::optional<QString> query;
    std::optional<QString> title;
    std::optional<QString> author;
    std::optional<QString> subject;
    std::optional<QString> lang;
    std::optional<QString> source;
    bool autocomplete = false;
};

// Which public book sources the library's settings switch on or off (a source the settings do
// not name keeps the screen's default), and whether a Google Books key is configured.
struct SearchSourceSettings {
    QMap<QString, bool> enabled;
    bool googleBooksKeyPresent = false;
};
