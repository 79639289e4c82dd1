#pragma once

// The genre, shelf and collection fields as the book form's seams build them. The genre chips and
// the shelf field of one form edit the same subject list: each change one of them reports goes to
// the form and to the other field, so both always show the form's current list.

#include <functional>

#include <QList>
#include <QStringList>

#include "utils/translation_lookup.h"

class CatalogueBackend;
class Collection;
class CollectionsBackend;
class QWidget;

namespace book_selectors {

using SubjectsChanged = std::function<void(const QStringList&)>;
using SubjectsFactory = std::function<QWidget*(const QStringList&, SubjectsChanged, QWidget*)>;
using CollectionsChanged = std::function<void(const QList<Collection>&)>;
using CollectionsFactory = std::function<QWidget*(const QList<Collection>&, CollectionsChanged, QWidget*)>;

// A book form's three fields, each given the current list and a callback that receives the whole
// new list; an unset one is not offered.
struct FormSeams {
    SubjectsFactory genreSelector;
    SubjectsFactory shelfSelector;
    CollectionsFactory collectionSelector;
};

SubjectsFactory genreSelector(CatalogueBackend& catalogue, TranslateFn translate, TranslateByLocaleFn translateByLocale);
SubjectsFactory shelfSelector(CatalogueBackend& catalogue, TranslateFn translate);
CollectionsFactory collectionSelector(CollectionsBackend& collections, TranslateFn translate);
// All three, as both book forms take them.
FormSeams formSeams(CatalogueBackend& catalogue, CollectionsBackend& collections, TranslateFn translate,
                    TranslateByLocaleFn translateByLocale);

}  // namespace book_selectors
