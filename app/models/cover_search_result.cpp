/*
 * Judges and combines the answers of a cover search. Each source's state text drives the verdict
 * and also decides which status survives a merge, while candidates are matched by their address
 * alone. The methods return new values and leave their operands unchanged, so a search can be
 * marked as same edition and then merged with a wider one.
 */
#include "cover_search_result.h"

#include <algorithm>

#include <QSet>

CoverCandidate CoverCandidate::asSameEdition() const {
    Fields f = _f;
    f.sameEdition = true;
    return CoverCandidate(std::move(f));
}

bool CoverCandidate::operator==(const CoverCandidate& o) const {
    return _f.coverUrl == o._f.coverUrl && _f.source == o._f.source && _f.language == o._f.language &&
           _f.sameEdition == o._f.sameEdition;
}

bool CoverSourceStatus::isUnavailable() const { return _f.state == QLatin1String("unavailable"); }

bool CoverSourceStatus::answered() const {
    return _f.state == QLatin1String("found") || _f.state == QLatin1String("empty");
}

bool CoverSourceStatus::operator==(const CoverSourceStatus& o) const {
    return _f.source == o._f.source && _f.state == o._f.state && _f.detail == o._f.detail;
}

QString toString(CoverSearchVerdict verdict) {
    switch (verdict) {
        case CoverSearchVerdict::found: return QStringLiteral("CoverSearchVerdict.found");
        case CoverSearchVerdict::incomplete: return QStringLiteral("CoverSearchVerdict.incomplete");
        case CoverSearchVerdict::none: return QStringLiteral("CoverSearchVerdict.none");
        // Leaves the switch for the return below, so the function has a result on every path.
        case CoverSearchVerdict::noSource: break;
    }
    return QStringLiteral("CoverSearchVerdict.noSource");
}

QList<CoverSourceStatus> CoverSearchResult::unavailableSources() const {
    QList<CoverSourceStatus> out;
    for (const CoverSourceStatus& s : _sources) {
        if (s.isUnavailable()) out.append(s);
    }
    return out;
}

bool CoverSearchResult::nothingReachable() const {
    // Both tests are needed: with no sources, none_of alone would be true. One "unavailable"
    // beside one "empty" gives false here, although verdict() then says incomplete.
    const auto unavailable = [](const CoverSourceStatus& s) { return s.isUnavailable(); };
    const auto answered = [](const CoverSourceStatus& s) { return s.answered(); };
    return std::any_of(_sources.begin(), _sources.end(), unavailable) &&
           std::none_of(_sources.begin(), _sources.end(), answered);
}

CoverSearchVerdict CoverSearchResult::verdict() const {
    // The order of the tests is the rule: images outweigh a failed source, and a failed source
    // outweighs an empty answer, since it might have had images. States that are neither
    // unavailable nor answered count as no source.
    if (!_candidates.isEmpty()) return CoverSearchVerdict::found;
    const auto has = [this](auto test) { return std::any_of(_sources.begin(), _sources.end(), test); };
    if (has([](const CoverSourceStatus& s) { return s.isUnavailable(); })) return CoverSearchVerdict::incomplete;
    if (has([](const CoverSourceStatus& s) { return s.answered(); })) return CoverSearchVerdict::none;
    return CoverSearchVerdict::noSource;
}

namespace {

// Orders states for mergedWith, the highest surviving; an unrecognised state gives way to the
// three known ones.
int rank(const CoverSourceStatus& s) {
    if (s.state() == QLatin1String("unavailable")) return 3;
    if (s.state() == QLatin1String("found")) return 2;
    if (s.state() == QLatin1String("empty")) return 1;
    return 0;
}

}  // namespace

CoverSearchResult CoverSearchResult::mergedWith(const CoverSearchResult& other) const {
    QList<CoverCandidate> candidates = _candidates;
    QSet<QString> urls;
    for (const CoverCandidate& c : _candidates) urls.insert(c.coverUrl());
    // Only the other result's candidates are filtered. A shared address keeps this result's
    // candidate whole, including its sameEdition flag, so the result marked as same edition should
    // be the one merged into.
    for (const CoverCandidate& c : other._candidates) {
        if (urls.contains(c.coverUrl())) continue;
        urls.insert(c.coverUrl());
        candidates.append(c);
    }

    QList<CoverSourceStatus> sources;
    const auto keep = [&sources](const CoverSourceStatus& s) {
        for (CoverSourceStatus& held : sources) {
            if (held.source() != s.source()) continue;
            // Replacing in place keeps the source's position, and the strict comparison keeps the
            // earlier status and its detail on a tie. For example, A empty, B found merged with B
            // unavailable, C empty gives A empty, B unavailable, C empty.
            if (rank(s) > rank(held)) held = s;
            return;
        }
        sources.append(s);
    };
    for (const CoverSourceStatus& s : _sources) keep(s);
    for (const CoverSourceStatus& s : other._sources) keep(s);
    return CoverSearchResult(std::move(candidates), std::move(sources));
}

CoverSearchResult CoverSearchResult::asSameEdition() const {
    QList<CoverCandidate> candidates;
    candidates.reserve(_candidates.size());
    for (const CoverCandidate& c : _candidates) candidates.append(c.asSameEdition());
    return CoverSearchResult(std::move(candidates), _sources);
}

bool CoverSearchResult::operator==(const CoverSearchResult& o) const {
    return _candidates == o._candidates && _sources == o._sources;
}
