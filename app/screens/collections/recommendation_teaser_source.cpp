/*
 * Answers the collections tab by passing each read on to the recommendation provider, keeping no
 * lists of its own. The constructor starts one load and every book change starts another; the
 * provider announces the result, and its notice goes out again as this object's own changed
 * signal. The provider is held through a QPointer, so once it is gone reads give empty lists and a
 * dismissal does nothing.
 */
#include "screens/collections/recommendation_teaser_source.h"

#include "state/book_refresh_notifier.h"
#include "state/recommendation_provider.h"
#include "state/theme_provider.h"
#include "utils/guarded_zone.h"
#include "utils/language_constants.h"
#include "widgets/recommendations/recommendation_display.h"

RecommendationTeaserSource::RecommendationTeaserSource(Dependencies deps, QObject* parent)
    : RecommendationSource(parent), _deps(std::move(deps)), _provider(_deps.provider) {
    if (_provider) connect(_provider, &LibraryRecommendationProvider::changed, this, &RecommendationSource::changed);
    // Queued, so that the provider has marked the lists stale before they are asked for again.
    if (_deps.bookRefresh) {
        connect(_deps.bookRefresh, &BookRefreshNotifier::changed, this, [this] { zone::spawn(reload()); }, Qt::QueuedConnection);
    }
    zone::spawn(reload());
}

QList<Recommendation> RecommendationTeaserSource::visiblePersonal() const {
    return _provider ? _provider->visiblePersonal() : QList<Recommendation>();
}

QList<Recommendation> RecommendationTeaserSource::blendedDigest() const {
    return _provider ? _provider->blendedDigest() : QList<Recommendation>();
}

QList<CuratedAffinity> RecommendationTeaserSource::curatedAffinitiesFor(int n) const {
    return _provider ? _provider->curatedAffinitiesFor(n) : QList<CuratedAffinity>();
}

void RecommendationTeaserSource::dismissCuratedList(QWidget* context, const QString& key) {
    if (!_provider) return;
    // Without a translator the key itself serves as the text, so the helper is handed a callable
    // function in either case.
    const TranslateFn translate = _deps.translate ? _deps.translate : TranslateFn([](const QString& k) { return k; });
    recommendation_display::dismissCuratedListWithUndo(context, *_provider, translate, key);
}

QStringList RecommendationTeaserSource::readerLanguages() const {
    if (!_deps.settings) return {QStringLiteral("en")};
    return language_constants::resolveReaderLanguages(_deps.settings->locale().languageCode(), _deps.settings->userLanguages());
}

QCoro::Task<> RecommendationTeaserSource::reload() {
    // After the wait no member is touched, so this source may be destroyed while the provider is
    // still ranking.
    QPointer<LibraryRecommendationProvider> provider = _provider;
    if (!provider) co_return;
    const QStringList languages = readerLanguages();
    co_await provider->loadCuratedAffinity(languages);
}

void RecommendationTeaserSource::importCuratedList(QWidget* context, const CuratedAffinity& list) {
    if (_importList) _importList(context, list.list);
}
