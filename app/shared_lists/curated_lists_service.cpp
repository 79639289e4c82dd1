/*
 * Reads the bundled list files on demand and keeps what it has parsed. The index gives the
 * categories with their list ids; each id is then sought as a file in the category's folder and,
 * failing that, in the fallback folders. Files pass through a size-capped read and then the
 * converters of curated_yaml. A bad index throws, whereas a bad or absent list file is just left
 * out. The two caches are filled without locking, so calls must stay on one thread.
 */
#include "shared_lists/curated_lists_service.h"

#include <stdexcept>

#include <QFile>

#include "shared_lists/curated_yaml.h"

// Stands outside any namespace because Q_INIT_RESOURCE declares a function that must be found in
// the global one.
static void initCuratedListResources() { Q_INIT_RESOURCE(curated_lists); }

namespace curated_lists_service {

// The text of a file within the size cap; throws when it cannot be read.
QString readCapped(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(("cannot read " + path + ": " + file.errorString()).toStdString());
    // Asking for one byte beyond the cap shows that a file is too large without reading the rest
    // of it. A file of exactly the cap still passes.
    const QByteArray bytes = file.read(curated_yaml::kMaxFileBytes + 1);
    if (bytes.size() > curated_yaml::kMaxFileBytes) {
        throw SharedListError(SharedListError::Kind::Format, QStringLiteral("List file too large (more than 1 MiB)"));
    }
    return QString::fromUtf8(bytes);
}

}  // namespace curated_lists_service

CuratedListsService& CuratedListsService::instance() {
    // The initialiser runs once, and registers the resources before the service can read any. The
    // object is never deleted, so references to it stay valid even while other statics are
    // destroyed at exit.
    static CuratedListsService* service = [] {
        initCuratedListResources();
        return new CuratedListsService();
    }();
    return *service;
}

CuratedListsService::CuratedListsService(QString root) : _root(std::move(root)) {}

// The order matters: when a list file of the same name lies in several of these folders, loadList
// takes the one from the earliest.
const QStringList& CuratedListsService::fallbackFolders() {
    static const QStringList folders{QStringLiteral("awards"),       QStringLiteral("genres"), QStringLiteral("classics"),
                                     QStringLiteral("themes"),       QStringLiteral("institutions"), QStringLiteral("manga"),
                                     QStringLiteral("tech"),         QStringLiteral("jeunesse"), QStringLiteral("rentree")};
    return folders;
}

QList<CuratedCategory> CuratedListsService::loadCategories() {
    if (_categories) return *_categories;
    const strict_yaml::Value doc =
        curated_yaml::parseDocument(curated_lists_service::readCapped(_root + QStringLiteral("/index.yml")));
    if (!doc.isMap()) throw SharedListError(SharedListError::Kind::Format, QStringLiteral("The index is not a map"));
    const strict_yaml::Value* categories = doc.find(QStringLiteral("categories"));
    if (!categories || !categories->isList()) {
        throw SharedListError(SharedListError::Kind::Format, QStringLiteral("The index has no \"categories\" list"));
    }
    // Collected in a local list and stored only after the last item has converted, so an exception
    // halfway leaves no partial index behind.
    QList<CuratedCategory> out;
    for (const strict_yaml::Value& item : categories->items()) out.append(curated_yaml::categoryFromYaml(item));
    _categories = out;
    return out;
}

// Folder "awards" and id "x" read "<root>/awards/x.yml". A missing file and a malformed one look
// the same to the caller, so loadList goes on to the next folder in both cases.
std::optional<CuratedList> CuratedListsService::tryLoad(const QString& folder, const QString& listId) {
    try {
        CuratedList list = readListFile(_root + QLatin1Char('/') + folder + QLatin1Char('/') + listId + QStringLiteral(".yml"));
        _cache.insert(listId, list);
        return list;
    } catch (...) {
        return std::nullopt;
    }
}

CuratedList CuratedListsService::readListFile(const QString& path) {
    return curated_yaml::listFromYaml(curated_yaml::parseDocument(curated_lists_service::readCapped(path)));
}

std::optional<CuratedList> CuratedListsService::loadList(const QString& listId, const QString& categoryId) {
    // The key is the list id alone, so once a list is cached it is returned for any category,
    // whichever folder it came from. Ids therefore need to be unique across folders.
    if (const auto it = _cache.constFind(listId); it != _cache.constEnd()) return *it;
    if (std::optional<CuratedList> own = tryLoad(categoryId, listId)) return own;
    for (const QString& folder : fallbackFolders()) {
        // The category's own folder was tried just above. A list found nowhere is searched for
        // again on the next call, since misses are not remembered.
        if (folder == categoryId) continue;
        if (std::optional<CuratedList> found = tryLoad(folder, listId)) return found;
    }
    return std::nullopt;
}

QList<CuratedList> CuratedListsService::loadListsForCategory(const CuratedCategory& category) {
    QList<CuratedList> out;
    for (const QString& id : category.lists()) {
        if (std::optional<CuratedList> list = loadList(id, category.id())) out.append(std::move(*list));
    }
    return out;
}

QList<CuratedList> CuratedListsService::loadAllLists() {
    QList<CuratedList> out;
    QSet<QString> seen;
    const QList<CuratedCategory> categories = loadCategories();
    for (const CuratedCategory& category : categories) {
        const QList<CuratedList> lists = loadListsForCategory(category);
        for (const CuratedList& list : lists) {
            // Compares the id written inside the file, not the name it was requested by, so two
            // files that state the same id count as one list.
            if (seen.contains(list.id())) continue;
            seen.insert(list.id());
            out.append(list);
        }
    }
    return out;
}
