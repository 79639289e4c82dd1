/*
 * Builds factories for a form's genre, shelf and collection fields. Genre and shelf fields created
 * under the same parent find one shared link object, which passes each reported subject list to
 * the form and to the other fields. Collection fields stand alone and report straight to their
 * callback. The factories keep pointers to the backends, which must therefore outlive them and the
 * fields they make.
 */
#include "widgets/book_form/book_selectors.h"

#include <QPointer>
#include <QWidget>

#include "widgets/book_form/collection_selector.h"
#include "widgets/book_form/genre_chips_selector.h"
#include "widgets/book_form/hierarchical_tag_selector.h"

namespace book_selectors {

namespace {

// The one subject list of a form's genre and shelf fields, kept beside them under their parent.
class SubjectsLink final : public QObject {
public:
    // The link under `parent`, made on first use; it takes over the form's latest callback.
    static SubjectsLink* of(QWidget* parent, SubjectsChanged onChanged) {
        SubjectsLink* link = nullptr;
        if (parent) {
            // A dynamic_cast is used because the class has no Q_OBJECT macro, so Qt's own child
            // search and cast cannot tell it apart.
            for (QObject* child : parent->children()) {
                if ((link = dynamic_cast<SubjectsLink*>(child))) break;
            }
        }
        if (!link) link = new SubjectsLink(parent);
        link->_onChanged = std::move(onChanged);
        // A field built again drops the fields of the earlier build.
        link->_genres.removeIf([](const QPointer<GenreChipsSelector>& p) { return p.isNull(); });
        // The pointers become null by themselves when a field is destroyed; this only removes the
        // empty entries.
        link->_shelves.removeIf([](const QPointer<HierarchicalTagSelector>& p) { return p.isNull(); });
        return link;
    }

    void add(GenreChipsSelector* field) { _genres.append(field); }
    void add(HierarchicalTagSelector* field) { _shelves.append(field); }

    // The form hears first, then the fields other than the sender. When a genre field reports "a,
    // b", the form and the shelf field receive "a, b", and the genre field is left alone because
    // it already shows it.
    void report(QObject* from, const QStringList& subjects) {
        if (_onChanged) _onChanged(subjects);
        for (const QPointer<GenreChipsSelector>& field : std::as_const(_genres)) {
            // Checked for each field, as one may have been destroyed since it was added, even by
            // the form's callback just above.
            if (field && field != from) field->setSelectedTags(subjects);
        }
        for (const QPointer<HierarchicalTagSelector>& field : std::as_const(_shelves)) {
            if (field && field != from) field->setSelectedTags(subjects);
        }
    }

private:
    // The parent widget owns the link, so it lives as long as the fields' common parent.
    explicit SubjectsLink(QObject* parent) : QObject(parent) {}

    SubjectsChanged _onChanged;
    QList<QPointer<GenreChipsSelector>> _genres;
    QList<QPointer<HierarchicalTagSelector>> _shelves;
};

}  // namespace

SubjectsFactory genreSelector(CatalogueBackend& catalogue, TranslateFn translate, TranslateByLocaleFn translateByLocale) {
    // A pointer is captured because the returned factory runs after this function has returned.
    CatalogueBackend* shelves = &catalogue;
    return [shelves, translate, translateByLocale](const QStringList& subjects, SubjectsChanged onChanged,
                                                      QWidget* parent) -> QWidget* {
        // The parent decides which fields belong together: passing the same one to both factories
        // joins them, different ones keep them apart.
        SubjectsLink* link = SubjectsLink::of(parent, std::move(onChanged));
        // Created with an empty callback, because the real one needs the pointer to this field and
        // is set below.
        auto* field = new GenreChipsSelector(*shelves, translate, translateByLocale, subjects, {}, parent);
        // The link and the field are siblings, and either may be destroyed first when their parent
        // goes. The guard makes a late report do nothing.
        QPointer<SubjectsLink> guard(link);
        QPointer<GenreChipsSelector> self(field);
        link->add(field);
        field->setOnTagsChanged([guard, self](const QStringList& list) {
            if (guard) guard->report(self, list);
        });
        return field;
    };
}

// Works like genreSelector() and uses the same link, so the order in which the two fields are
// built does not matter.
SubjectsFactory shelfSelector(CatalogueBackend& catalogue, TranslateFn translate) {
    CatalogueBackend* shelves = &catalogue;
    return [shelves, translate](const QStringList& subjects, SubjectsChanged onChanged, QWidget* parent) -> QWidget* {
        SubjectsLink* link = SubjectsLink::of(parent, std::move(onChanged));
        auto* field = new HierarchicalTagSelector(*shelves, translate, subjects, {}, parent);
        QPointer<SubjectsLink> guard(link);
        QPointer<HierarchicalTagSelector> self(field);
        link->add(field);
        field->setOnTagsChanged([guard, self](const QStringList& list) {
            if (guard) guard->report(self, list);
        });
        return field;
    };
}

CollectionsFactory collectionSelector(CollectionsBackend& collections, TranslateFn translate) {
    CollectionsBackend* backend = &collections;
    return [backend, translate](const QList<Collection>& selected, CollectionsChanged onChanged,
                                   QWidget* parent) -> QWidget* {
        // No link is needed, since this selection is not shared with another field.
        return new CollectionSelector(*backend, translate, selected, std::move(onChanged), parent);
    };
}

FormSeams formSeams(CatalogueBackend& catalogue, CollectionsBackend& collections, TranslateFn translate,
                    TranslateByLocaleFn translateByLocale) {
    FormSeams seams;
    // The translate function is copied for the first two factories and moved only into the last;
    // moving it earlier would leave the later ones with an emptied function.
    seams.genreSelector = genreSelector(catalogue, translate, std::move(translateByLocale));
    seams.shelfSelector = shelfSelector(catalogue, translate);
    seams.collectionSelector = collectionSelector(collections, std::move(translate));
    return seams;
}

}  // namespace book_selectors
