#pragma once

// What the book's page and the author page take from recommendations: the library's author
// vocabulary, the discovery of an author's other works, and the external suggestions the user
// dismissed. The neutral provider stands in until recommendations are built: no vocabulary, no
// discovery, and dismissals kept for the run.

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "models/recommendation.h"

class RecommendationProvider : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecommendationProvider)

public:
    explicit RecommendationProvider(QObject* parent = nullptr) : QObject(parent) {}

    // Match keys of the library's authors (AuthorIdentity::vocabularyOf).
    virtual QCoro::Task<QSet<QString>> authorVocabulary() = 0;
    // Other works of `authorName` from up to 3 anchor ISBN-13.
    virtual QCoro::Task<QList<Recommendation>> authorPageDiscovery(QStringList anchorIsbns, QStringList readerLanguages,
                                                                   QString authorName) = 0;
    virtual QSet<QString> dismissedExternalKeys() const = 0;
    virtual void dismissExternalSuggestion(const QString& key) = 0;
    virtual void restoreExternalSuggestion(const QString& key) = 0;

signals:
    void dismissedChanged();
};

class NeutralRecommendationProvider final : public RecommendationProvider {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NeutralRecommendationProvider)

public:
    explicit NeutralRecommendationProvider(QObject* parent = nullptr) : RecommendationProvider(parent) {}

    QCoro::Task<QSet<QString>> authorVocabulary() override;
    QCoro::Task<QList<Recommendation>> authorPageDiscovery(QStringList anchorIsbns, QStringList readerLanguages,
                                                           QString authorName) override;
    QSet<QString> dismissedExternalKeys() const override { return _dismissed; }
    void dismissExternalSuggestion(const QString& key) override;
    void restoreExternalSuggestion(const QString& key) override;

private:
    QSet<QString> _dismissed;
};
