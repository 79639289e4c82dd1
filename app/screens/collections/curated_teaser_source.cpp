/*
 * Ranks the curated lists against the catalogue's lookup inputs and offers the best ones that are
 * not dismissed. A reload fills the ranking and the dismissed set, once from the constructor and
 * again on each book refresh, then emits changed(). Queries only filter that state, so they give
 * nothing until the first reload has ended.
 */
#include "screens/collections/curated_teaser_source.h"

#include <QDebug>
#include <QPointer>

#include "backends/catalogue_backend.h"
#include "models/discovery_lookup_inputs.h"
#include "services/curated_affinity_service.h"
#include "services/suggestion_dismissal_stores.h"
#include "shared_lists/curated_lists_service.h"
#include "state/book_refresh_notifier.h"
#include "state/theme_provider.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"

CuratedTeaserSource::CuratedTeaserSource(Dependencies deps, QObject* parent) : RecommendationSource(parent), _deps(std::move(deps)) {
    if (_deps.bookRefresh) {
        connect(_deps.bookRefresh, &BookRefreshNotifier::changed, this, [this] { zone::spawn(reload()); });
    }
    zone::spawn(reload());
}

// Dismissed lists are skipped while counting, so the next in rank moves up: with A, B, C ranked, B
// dismissed and n = 2, the result is A and C.
QList<CuratedAffinity> CuratedTeaserSource::curatedAffinitiesFor(int n) const {
    QList<CuratedAffinity> out;
    for (const CuratedAffinity& a : _ranked) {
        if (out.size() >= n) break;
        if (!_dismissed.contains(a.dismissalKey())) out.append(a);
    }
    return out;
}

void CuratedTeaserSource::dismissCuratedList(QWidget*, const QString& key) {
    QSet<QString> dismissed = _dismissed;
    dismissed.insert(key);
    _dismissed = dismissed;
    emit changed();
    // Storing comes after the signal, so a store that throws does not keep the list on show.
    try {
        ExternalSuggestionDismissalService::dismiss(key);
    } catch (...) {
        // Hidden for this run only.
        qWarning().noquote() << QStringLiteral("Curated list dismissal could not be stored: ") + errorText(std::current_exception());
    }
}

void CuratedTeaserSource::importCuratedList(QWidget* context, const CuratedAffinity& list) {
    if (_importList) _importList(context, list.list);
}

QStringList CuratedTeaserSource::readerLanguages() const {
    QStringList out;
    const QStringList tags = _deps.settings ? _deps.settings->userLanguages() : QStringList();
    for (const QString& tag : tags) {
        // Cuts region and script off either tag style: "pt-BR" and "pt_PT" both give "pt", which
        // is kept once, in the reader's order.
        const QString primary = tag.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
        if (!primary.isEmpty() && !out.contains(primary)) out << primary;
    }
    if (out.isEmpty()) out << QStringLiteral("en");
    return out;
}

QCoro::Task<> CuratedTeaserSource::reload() {
    // The source may be destroyed during the wait, so no member is touched afterwards before this
    // pointer is checked.
    QPointer<CuratedTeaserSource> self(this);
    const quint64 generation = ++_generation;
    QList<CuratedAffinity> ranked;
    QSet<QString> dismissed;
    try {
        std::optional<DiscoveryLookupInputs> inputs;
        if (_deps.catalogue) inputs = co_await _deps.catalogue->getDiscoveryLookupInputs();
        if (!self) co_return;
        if (inputs && !inputs->hasNoIdentity()) {
            const QList<CuratedList> lists = _deps.lists ? _deps.lists() : CuratedListsService::instance().loadAllLists();
            ranked = CuratedAffinityService::rank(*inputs, lists, {}, {}, readerLanguages());
        }
        // Read after the wait, so a dismissal stored in the meantime is included.
        const QStringList stored = ExternalSuggestionDismissalService::loadDismissed();
        dismissed = QSet<QString>(stored.begin(), stored.end());
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Curated list suggestions could not be ranked: ") + errorText(std::current_exception());
    }
    // Also reached after a failure, which skips the check above. Only the newest reload publishes:
    // if a second starts while the first waits, the first holds 1 against 2 and drops its result,
    // whichever ends first.
    if (!self || generation != _generation) co_return;
    _ranked = ranked;
    _dismissed = dismissed;
    ++_reloads;
    emit changed();
}
