#pragma once

// Turns a path of shelf names (root first, leaf last) into a stored chain of shelves, creating
// only the names that are missing. A leaf that already exists anywhere in the tree is reused as
// it is, wherever it stands.

#include <optional>

#include <QList>
#include <QStringList>
#include <qcoro/qcorotask.h>

class Tag;
class CatalogueBackend;

class GenreTagService final {
public:
    explicit GenreTagService(CatalogueBackend& catalogue) : _catalogue(catalogue) {}

    // `names` must not be empty. Gives the leaf shelf; passes on any failure of the backend
    // (shelves created before it stay created).
    QCoro::Task<Tag> resolveShelfChain(QStringList names);

    // The first shelf whose name matches `name` once both are trimmed and lower-cased.
    static std::optional<Tag> _findByName(const QList<Tag>& tags, const QString& name);

private:
    CatalogueBackend& _catalogue;
};
