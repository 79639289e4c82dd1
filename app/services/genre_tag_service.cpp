/*
 * Looks for the leaf first, then climbs from its parent towards the root until it meets a stored
 * shelf, and finally creates the missing names downwards from there. The lookups share one list of
 * tags read at the start.
 */
#include "services/genre_tag_service.h"

#include <stdexcept>

#include "backends/catalogue_backend.h"
#include "models/tag.h"

std::optional<Tag> GenreTagService::_findByName(const QList<Tag>& tags, const QString& name) {
    const QString wanted = name.trimmed().toLower();
    for (const Tag& tag : tags) {
        if (tag.name().trimmed().toLower() == wanted) return tag;
    }
    return std::nullopt;
}

QCoro::Task<Tag> GenreTagService::resolveShelfChain(QStringList names) {
    if (names.isEmpty()) throw std::invalid_argument("empty shelf chain");
    CatalogueBackend& catalogue = _catalogue;
    const QList<Tag> all = co_await catalogue.getTags();
    if (std::optional<Tag> leaf = _findByName(all, names.last()); leaf && leaf->isPersisted()) co_return *leaf;

    // Only the first shelf of a name counts: a stray non-stored one hides a later stored one.
    std::optional<QString> anchorId;
    QStringList missing;
    // For A, B, C with only A stored, B is noted as missing and A becomes the anchor; then B is
    // created under A and C under B. Names above the anchor are not looked at. A single name
    // starts at -1 and skips the loop.
    for (qsizetype i = names.size() - 2; i >= 0; --i) {
        const std::optional<Tag> found = _findByName(all, names[i]);
        if (found && found->isPersisted()) {
            anchorId = found->id();
            break;
        }
        missing.prepend(names[i]);
    }
    missing.append(names.last());

    std::optional<Tag> created;
    std::optional<QString> parentId = anchorId;
    for (const QString& name : missing) {
        created = co_await catalogue.createTag(name, parentId);
        parentId = created->id();
    }
    // Holds a value here, since the leaf is always in the missing list.
    co_return *created;
}
