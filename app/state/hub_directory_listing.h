#pragma once

// The public directory page by page with its search and location filters, the libraries of the
// local city, and the names and avatars of hub libraries.

#include <cstdint>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_hub.h"
#include "models/avatar_config.h"
#include "models/hub_profile.h"
#include "state/hub_directory_parts.h"

// What a directory listing asks for.
struct HubDirectoryQuery {
    std::optional<QString> search;
    // Not given: the previous filter stays.
    std::optional<QString> country;
    std::optional<int64_t> cityId;
    bool clearLocationFilter = false;
};

class HubListing final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubListing)

public:
    explicit HubListing(HubDirectoryParts& parts, QObject* parent = nullptr);

    // The loaded entries in the hub's order, this library's own left out.
    const QList<HubProfile>& directory() const { return _directory; }
    bool isLoadingDirectory() const { return _isLoadingDirectory; }
    // The last page was full; true before the first fetch.
    bool hasMoreDirectory() const { return _hasMoreDirectory; }
    const std::optional<QString>& directoryError() const { return _directoryError; }
    const std::optional<QString>& directorySearch() const { return _directorySearch; }
    const std::optional<QString>& directoryCountry() const { return _directoryCountry; }
    std::optional<int64_t> directoryCityId() const { return _directoryCityId; }
    const QList<HubProfile>& sameCityHighlight() const { return _sameCityHighlight; }
    bool sameCityHasMore() const { return _sameCityHasMore; }
    using DirectoryQuery = HubDirectoryQuery;
    // Starts a new listing with these filters and fetches its first page. A page that arrives
    // after a newer listing started is dropped.
    QCoro::Task<> loadDirectory(DirectoryQuery query = {});
    // The next page, when one may exist and none is being fetched.
    QCoro::Task<> loadMoreDirectory();
    QCoro::Task<> loadSameCityHighlight();
    bool shouldShowSameCityBanner() const;
    std::optional<int> sameCityCount() const;
    std::optional<QString> sameCityCountryHint() const;
    // The user's name for the node, else the hub's, else a loaded entry's.
    std::optional<QString> displayNameFor(const QString& nodeId) const;
    std::optional<AvatarConfig> avatarConfigFor(const QString& nodeId) const;
    std::optional<QString> customFollowName(const QString& nodeId) const;
    // Fetches the node's profile into the caches; a node the hub does not know is not asked
    // for again within the hour.
    QCoro::Task<> refreshName(QString nodeId);
    // Looks up, side by side, the names of the nodes not cached nor marked unknown.
    void resolveNames(const QStringList& nodeIds);
    // Empties the name and avatar caches and the not-found marks, without notifying.
    void invalidateNameCache();
    // Reads "hub_follow_custom_names".
    QCoro::Task<> loadCustomFollowNames();
    static constexpr int kDirectoryPageSize = 20;
    static constexpr int kSameCityRequest = 11;
    static constexpr int kSameCityKept = 10;
    static constexpr qint64 kNotFoundSeconds = 3600;

signals:
    void changed();

private:
    QCoro::Task<> fetchNextPage();
    QList<HubProfile> withoutOwnEntry(const std::vector<corewire::CoreHubProfile>& profiles) const;
    bool hasLiveNotFoundMark(const QString& nodeId) const;
    void cacheProfile(const corewire::CoreHubProfile& profile);
    // `caller` names the asking path in the log line of a failure.
    QCoro::Task<> lookUpName(QString nodeId, QString caller);
    PreferencesStore& preferences() const { return _parts.preferences(); }

    HubDirectoryParts& _parts;
    QList<HubProfile> _directory;
    bool _isLoadingDirectory = false;
    bool _hasMoreDirectory = true;
    int _directoryOffset = 0;
    // Counts listings, so that a page of a superseded one is dropped.
    int _directoryGeneration = 0;
    std::optional<QString> _directoryError;
    std::optional<QString> _directorySearch;
    std::optional<QString> _directoryCountry;
    std::optional<int64_t> _directoryCityId;
    QList<HubProfile> _sameCityHighlight;
    bool _sameCityHasMore = false;
    mutable QHash<QString, QString> _hubNameCache;
    QHash<QString, AvatarConfig> _avatarCache;
    mutable QHash<QString, QDateTime> _notFoundCache;
    QHash<QString, QString> _customFollowNames;
};
