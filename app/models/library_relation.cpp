/*
 * Answers what to show and allow for a relation from whichever optional parts it holds.
 */
#include "library_relation.h"

// An explicit name wins even when empty. The id "abcdefghij" is shown as "…cdefghij", while one
// under 8 characters is shown whole.
QString LibraryRelation::name() const {
    if (_displayName) return *_displayName;
    if (_member) return _member->displayName();
    if (_nodeId.size() < 8) return _nodeId;
    return QStringLiteral("…") + _nodeId.right(8);
}

LibraryRelation LibraryRelation::withDisplayName(std::optional<QString> name) const {
    return LibraryRelation(_nodeId, std::move(name), _member, _follow, _hubAvatarConfig);
}

LibraryRelation LibraryRelation::withHubAvatarConfig(std::optional<AvatarConfig> config) const {
    return LibraryRelation(_nodeId, _displayName, _member, _follow, std::move(config));
}

std::optional<QString> LibraryRelation::caption() const {
    if (!_member) return std::nullopt;
    return _member->caption();
}

bool LibraryRelation::hasCaption() const {
    const auto c = caption();
    return c && !c->isEmpty();
}

// A member entry is enough by itself; without one the follow must be active, so a pending follow
// does not open the catalogue.
bool LibraryRelation::canBrowseCatalog() const {
    return (_follow && _follow->status == QLatin1String("active")) || _member.has_value();
}

bool LibraryRelation::followPending() const { return _follow && _follow->isPending(); }
