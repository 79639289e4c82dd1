#pragma once

// What a cover search found: the images offered by the sources, and how each source answered.
// The details screen searches by ISBN first, then by title and author, and merges the two.

#include <optional>

#include <QList>
#include <QString>

class CoverCandidate final {
public:
    struct Fields {
        QString coverUrl;
        QString source;
        std::optional<QString> language;
        // Known to show this very edition (found by ISBN).
        bool sameEdition = false;
    };

    explicit CoverCandidate(Fields fields) : _f(std::move(fields)) {}

    const QString& coverUrl() const { return _f.coverUrl; }
    const QString& source() const { return _f.source; }
    const std::optional<QString>& language() const { return _f.language; }
    bool sameEdition() const { return _f.sameEdition; }

    CoverCandidate asSameEdition() const;

    bool operator==(const CoverCandidate& other) const;

private:
    Fields _f;
};

class CoverSourceStatus final {
public:
    struct Fields {
        QString source;
        // "found", "empty", "unavailable", or another text of the core.
        QString state;
        std::optional<QString> detail;
    };

    explicit CoverSourceStatus(Fields fields) : _f(std::move(fields)) {}

    const QString& source() const { return _f.source; }
    const QString& state() const { return _f.state; }
    const std::optional<QString>& detail() const { return _f.detail; }

    bool isUnavailable() const;
    // The source was reached and answered, with or without images.
    bool answered() const;

    bool operator==(const CoverSourceStatus& other) const;

private:
    Fields _f;
};

enum class CoverSearchVerdict { found, incomplete, none, noSource };

// "CoverSearchVerdict.found" and so on, for log lines.
QString toString(CoverSearchVerdict verdict);

class CoverSearchResult final {
public:
    CoverSearchResult() = default;
    CoverSearchResult(QList<CoverCandidate> candidates, QList<CoverSourceStatus> sources)
        : _candidates(std::move(candidates)), _sources(std::move(sources)) {}

    const QList<CoverCandidate>& candidates() const { return _candidates; }
    const QList<CoverSourceStatus>& sources() const { return _sources; }

    QList<CoverSourceStatus> unavailableSources() const;
    // Some source was unreachable and none answered.
    bool nothingReachable() const;
    CoverSearchVerdict verdict() const;

    // Candidates deduplicated by URL (the first wins); one status per source, the worse news
    // winning, each source at the place it first appeared.
    CoverSearchResult mergedWith(const CoverSearchResult& other) const;
    CoverSearchResult asSameEdition() const;

    bool operator==(const CoverSearchResult& other) const;

private:
    QList<CoverCandidate> _candidates;
    QList<CoverSourceStatus> _sources;
};
