#include "state/recommendation_provider.h"

QCoro::Task<QSet<QString>> NeutralRecommendationProvider::authorVocabulary() { co_return QSet<QString>(); }

QCoro::Task<QList<Recommendation>> NeutralRecommendationProvider::authorPageDiscovery(QStringList, QStringList, QString) {
    co_return QList<Recommendation>();
}

void NeutralRecommendationProvider::dismissExternalSuggestion(const QString& key) {
    if (key.isEmpty() || _dismissed.contains(key)) return;
    _dismissed.insert(key);
    emit dismissedChanged();
}

void NeutralRecommendationProvider::restoreExternalSuggestion(const QString& key) {
    if (_dismissed.remove(key)) emit dismissedChanged();
}
