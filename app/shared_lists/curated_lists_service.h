#pragma once

// The curated reading lists that ship with the application: the index of categories
// ("assets/curated_lists/index.yml") and one file per list in its category's folder
// ("assets/curated_lists/<folder>/<list id>.yml"), read with the same caps and strict reading as
// the shared lists (curated_yaml.h). What has been read stays for the life of the process;
// model values are never changed afterwards.
//
// Reads are synchronous: the files are compiled-in resources. Everything runs on the UI thread.
//
//   CuratedListsService& lists = CuratedListsService::instance();
//   for (const CuratedCategory& c : lists.loadCategories())    // throws when the index is bad
//       for (const CuratedList& l : lists.loadListsForCategory(c)) ...
//   const QList<CuratedList> all = lists.loadAllLists();       // for the affinity ranking

#include <optional>

#include <QHash>
#include <QList>
#include <QString>

#include "models/curated_list.h"

class CuratedListsService final {
public:
    // The compiled-in assets.
    static constexpr const char* kDefaultRoot = ":/assets/curated_lists";

    // The process-wide service, created at first use over the compiled-in assets.
    static CuratedListsService& instance();

    // A service over another folder (tests hand in one of fixtures).
    explicit CuratedListsService(QString root = QString::fromLatin1(kDefaultRoot));

    // The index's categories, in file order. Throws (SharedListError or std::runtime_error) when
    // the index is missing or malformed; nothing is kept then, so the next call reads again.
    QList<CuratedCategory> loadCategories();
    // The category's lists found, in the index's order; missing ones left out.
    QList<CuratedList> loadListsForCategory(const CuratedCategory& category);
    // The list from the category's folder, else the first of the fallback folders that has it;
    // none when no folder has it (nothing cached then).
    std::optional<CuratedList> loadList(const QString& listId, const QString& categoryId);
    // Every category's lists, in index order, each list id once (the first wins). Throws as
    // loadCategories.
    QList<CuratedList> loadAllLists();

    // The folders searched after the category's own, in order.
    static const QStringList& fallbackFolders();

    // One file, cached under `listId` (the requested name); none on any failure, silently.
    std::optional<CuratedList> tryLoad(const QString& folder, const QString& listId);
    // The same read, but the failure's text instead of none (for checks of the assets).
    static CuratedList readListFile(const QString& path);

private:
    QString _root;
    std::optional<QList<CuratedCategory>> _categories;
    QHash<QString, CuratedList> _cache;
};
