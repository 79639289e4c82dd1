// The directory's listing: the public directory page by page with its search and location
// filters, the libraries of the local city, and the names and avatars of hub libraries.

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "backends/hub_directory_backend.h"
#include "platform/preferences_store.h"
#include "state/holder_call.h"
#include "state/hub_directory_listing.h"
#include "state/hub_directory_location.h"
#include "state/hub_directory_registration.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"

namespace {
// Holds a JSON object whose keys are node ids and whose values are the names the user gave them.
const QString kCustomFollowNamesKey = QStringLiteral("hub_follow_custom_names");
}  // namespace

// Only a reference to the parts is kept, so they must outlive this object.
HubListing::HubListing(HubDirectoryParts& parts, QObject* parent) : QObject(parent), _parts(parts) {}

// Without a registration there is no own node id to compare, so every profile is kept. The result
// can therefore be shorter than the input, which is why paging counts the raw page and not this
// list.
QList<HubProfile> HubListing::withoutOwnEntry(const std::vector<corewire::CoreHubProfile>& profiles) const {
    QList<HubProfile> out;
    for (const corewire::CoreHubProfile& p : profiles) {
        HubProfile profile = HubProfile::fromCore(p);
        if (_parts.registration->config() && profile.nodeId == _parts.registration->config()->nodeId) continue;
        out.append(std::move(profile));
    }
    return out;
}

// The search is replaced on each call, so leaving it out clears it, while a country or city left
// out keeps the earlier filter. A blank country or a city id below 1 clears that filter. Raising
// the generation first makes a page still on its way count as outdated.
QCoro::Task<> HubListing::loadDirectory(DirectoryQuery query) {
    ++_directoryGeneration;
    _directory.clear();
    _directoryOffset = 0;
    _hasMoreDirectory = true;
    _directoryError.reset();
    const QString search = query.search.value_or(QString()).trimmed();
    _directorySearch = search.isEmpty() ? std::nullopt : std::optional(search);
    if (query.clearLocationFilter) {
        _directoryCountry.reset();
        _directoryCityId.reset();
    } else {
        if (query.country) {
            const QString country = query.country->trimmed().toUpper();
            _directoryCountry = country.isEmpty() ? std::nullopt : std::optional(country);
        }
        if (query.cityId) _directoryCityId = *query.cityId < 1 ? std::nullopt : query.cityId;
    }
    co_await fetchNextPage();
}

// Without the loading check, two quick calls would both ask for the same offset and append the
// same page twice.
QCoro::Task<> HubListing::loadMoreDirectory() {
    if (_isLoadingDirectory || !_hasMoreDirectory) co_return;
    co_await fetchNextPage();
}

QCoro::Task<> HubListing::fetchNextPage() {
    // This object can be destroyed while the hub is answering, so the pointer is checked before
    // any member is touched again.
    QPointer<HubListing> self(this);
    // A listing started while this page is on its way replaces it: the page is dropped, so it
    // never lands in the newer list nor moves its offset.
    const int generation = _directoryGeneration;
    _isLoadingDirectory = true;
    _directoryError.reset();
    emit changed();
    // A newer listing may rewrite the members while this request waits; the copies keep the
    // request on its own filters and offset.
    const std::optional<int64_t> cityId = _directoryCityId;
    const std::optional<QString> search = _directorySearch;
    const std::optional<QString> country = _directoryCountry;
    const int offset = _directoryOffset;
    std::optional<QString> failure;
    std::vector<corewire::CoreHubProfile> page;
    try {
        // The reading that fails: an unreachable hub shows its error and a retry, not an empty
        // directory.
        page = co_await _parts.hub.hubDirectoryReadList(cityId, kDirectoryPageSize, offset, search, country);
    } catch (...) {
        failure = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider _fetchNextPage error: ") + *failure;
    }
    // An outdated fetch leaves without clearing the loading flag, because the flag now belongs to
    // the newer listing's fetch.
    if (!self || generation != _directoryGeneration) co_return;
    if (failure) {
        // The entries, the offset and the more-pages flag stay as they were, so loadMoreDirectory
        // asks for the same page again.
        _directoryError = failure;
    } else {
        const QList<HubProfile> entries = withoutOwnEntry(page);
        for (const HubProfile& p : entries) _directory.append(p);
        // The offset counts what the hub returned, before the own entry was removed. A full page
        // of 20 that includes this library appends 19 entries, yet moves the offset by 20 and
        // still counts as full. Counting 19 would fetch one entry twice and end the listing early.
        const int returned = static_cast<int>(page.size());
        _directoryOffset += returned;
        _hasMoreDirectory = returned == kDirectoryPageSize;
    }
    _isLoadingDirectory = false;
    emit changed();
}

QCoro::Task<> HubListing::loadSameCityHighlight() {
    const std::optional<int64_t> cityId = _parts.location->localCityId();
    // With no local city the old highlight is dropped, and listeners are notified only if there
    // was something to drop.
    if (!cityId) {
        if (!_sameCityHighlight.isEmpty() || _sameCityHasMore) {
            _sameCityHighlight.clear();
            _sameCityHasMore = false;
            emit changed();
        }
        co_return;
    }
    const auto start = [this, cityId] {
        const std::optional<QString> none;
        return _parts.hub.hubDirectoryList(cityId, kSameCityRequest, 0, none, none);
    };
    const auto keep = [this](const std::vector<corewire::CoreHubProfile>& page) {
        QList<HubProfile> entries = withoutOwnEntry(page);
        // One entry more than is shown is requested, just to learn whether others exist: 11
        // remaining entries set the flag and are cut to 10, while 10 or fewer leave it unset.
        _sameCityHasMore = entries.size() > kSameCityKept;
        if (_sameCityHasMore) entries.resize(kSameCityKept);
        _sameCityHighlight = entries;
    };
    const QString failure = QStringLiteral("HubDirectoryProvider loadSameCityHighlight error: ");
    co_await holder_call::read(this, start, failure, keep, holder_call::Notify::OnSuccess);
}

bool HubListing::shouldShowSameCityBanner() const {
    // The banner is pointless once the directory is already filtered to the local city; with no
    // city filter the two ids differ and it can show.
    return _parts.location->localCityId() && !_sameCityHighlight.isEmpty() && _directoryCityId != _parts.location->localCityId();
}

// None means no local city is set. The count covers the kept entries only, so it stops at 10, and
// sameCityHasMore tells whether there are others.
std::optional<int> HubListing::sameCityCount() const {
    if (!_parts.location->localCityId()) return std::nullopt;
    return static_cast<int>(_sameCityHighlight.size());
}

std::optional<QString> HubListing::sameCityCountryHint() const {
    if (_sameCityHighlight.isEmpty()) return std::nullopt;
    return _sameCityHighlight.first().locationCountry;
}

// ---- Names ------------------------------------------------------------------------------------

std::optional<QString> HubListing::displayNameFor(const QString& nodeId) const {
    if (const auto custom = _customFollowNames.constFind(nodeId); custom != _customFollowNames.constEnd()) return *custom;
    if (const auto cached = _hubNameCache.constFind(nodeId); cached != _hubNameCache.constEnd()) return *cached;
    for (const HubProfile& p : _directory) {
        if (p.nodeId != nodeId) continue;
        // Caching the name here lets it survive the next loadDirectory, which empties the list it
        // was found in.
        _hubNameCache.insert(nodeId, p.displayName);
        return p.displayName;
    }
    return std::nullopt;
}

// Reads the cache alone and starts no request; an avatar appears only after cacheProfile has
// stored a fetched profile.
std::optional<AvatarConfig> HubListing::avatarConfigFor(const QString& nodeId) const {
    const auto it = _avatarCache.constFind(nodeId);
    if (it == _avatarCache.constEnd()) return std::nullopt;
    return *it;
}

std::optional<QString> HubListing::customFollowName(const QString& nodeId) const {
    const auto it = _customFollowNames.constFind(nodeId);
    if (it == _customFollowNames.constEnd()) return std::nullopt;
    return *it;
}

// An expired mark is erased on reading, so the next look-up may ask the hub again. A mark set at
// 10:00:00 still holds at 10:59:59 and is gone at 11:00:00.
bool HubListing::hasLiveNotFoundMark(const QString& nodeId) const {
    const auto it = _notFoundCache.find(nodeId);
    if (it == _notFoundCache.end()) return false;
    if (it->secsTo(_parts.now()) < kNotFoundSeconds) return true;
    _notFoundCache.erase(it);
    return false;
}

void HubListing::cacheProfile(const corewire::CoreHubProfile& profile) {
    const QString nodeId = QString::fromStdString(profile.nodeId);
    _hubNameCache.insert(nodeId, QString::fromStdString(profile.displayName));
    _notFoundCache.remove(nodeId);
    // A profile without a usable avatar keeps the one cached before.
    const std::optional<QString> text =
        profile.avatarConfig ? std::optional(QString::fromStdString(*profile.avatarConfig)) : std::nullopt;
    if (const std::optional<AvatarConfig> avatar = AvatarConfig::tryParse(text)) _avatarCache.insert(nodeId, *avatar);
    emit changed();
}

// Unlike resolveNames, this asks the hub even when a name is cached, so a changed name replaces
// the old one.
QCoro::Task<> HubListing::refreshName(QString nodeId) {
    if (hasLiveNotFoundMark(nodeId)) co_return;
    const QString caller = QStringLiteral("refreshName");
    co_await lookUpName(nodeId, caller);
}

// Asks for the profile first and falls back to the plain name look-up when the hub answers 404.
// The strings are taken by value because a spawned look-up can outlive the caller's own.
QCoro::Task<> HubListing::lookUpName(QString nodeId, QString caller) {
    QPointer<HubListing> self(this);
    QString error;
    try {
        const std::optional<corewire::CoreHubProfile> profile = co_await _parts.hub.hubDirectoryReadProfile(nodeId);
        if (!self || !profile) co_return;
        cacheProfile(*profile);
        co_return;
    } catch (...) {
        // The text is saved for use after the handler, since a coroutine cannot await the second
        // request inside a catch block.
        error = errorText(std::current_exception());
    }
    if (!self) co_return;
    // Only a 404 leads to the fallback and a not-found mark. Other failures, such as a lost
    // connection, leave no mark, so the node can be asked for again at once.
    const bool unknown = error.contains(QLatin1String("Hub error 404"));
    // The hub shows the profiles of listed libraries only; an unlisted one (a paired library
    // that never published itself) still has a name there.
    std::optional<QString> name;
    if (unknown) {
        const QStringList asked{nodeId};
        try {
            const QHash<QString, QString> names = co_await _parts.hub.hubDirectoryReadNames(asked);
            if (names.contains(nodeId)) name = names.value(nodeId);
        } catch (...) {
            // Logged below with the profile's failure.
        }
        if (!self) co_return;
    }
    if (name) {
        _hubNameCache.insert(nodeId, *name);
        _notFoundCache.remove(nodeId);
        emit changed();
        co_return;
    }
    if (unknown) _notFoundCache.insert(nodeId, _parts.now());
    qWarning().noquote() << QStringLiteral("HubDirectoryProvider ") + caller + QStringLiteral("(") + nodeId +
                                QStringLiteral("): ") + error;
}

void HubListing::resolveNames(const QStringList& nodeIds) {
    QSet<QString> seen;
    // The cache fills only when a look-up ends, so repeats within one call need their own set:
    // "a", "", "a" starts a single look-up.
    for (const QString& nodeId : nodeIds) {
        if (nodeId.isEmpty() || seen.contains(nodeId)) continue;
        seen.insert(nodeId);
        if (_hubNameCache.contains(nodeId) || hasLiveNotFoundMark(nodeId)) continue;
        // Side by side: each result notifies on its own.
        zone::spawn(lookUpName(nodeId, QStringLiteral("_resolveNames")));
    }
}

void HubListing::invalidateNameCache() {
    _hubNameCache.clear();
    _avatarCache.clear();
    _notFoundCache.clear();
}

QCoro::Task<> HubListing::loadCustomFollowNames() {
    const QString stored = preferences().getString(kCustomFollowNamesKey).value_or(QString());
    if (stored.isEmpty()) co_return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toUtf8(), &error);
    // The old names go before the parse result is checked, so unreadable text leaves no custom
    // names, whereas an empty preference returns earlier and leaves them alone.
    _customFollowNames.clear();
    if (error.error != QJsonParseError::NoError || !doc.isObject()) co_return;
    const QJsonObject names = doc.object();
    for (auto it = names.begin(); it != names.end(); ++it) {
        // Values that are not strings are skipped one by one; the other names still load.
        if (it.value().isString()) _customFollowNames.insert(it.key(), it.value().toString());
    }
}
