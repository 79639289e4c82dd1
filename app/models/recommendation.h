#pragma once

// A recommended book and why it is recommended.

#include <optional>

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "models/book.h"

struct RecommendationReason {
    QString kind;
    QString detail;
    // Values for the label's placeholders; none for the core's own recommendations.
    std::optional<QMap<QString, QString>> params;
};

class Recommendation final {
public:
    struct Fields {
        Book book;
        QList<RecommendationReason> reasons;
        QString source = QStringLiteral("library");
        std::optional<QString> key;
        std::optional<QString> seriesKey;
    };

    explicit Recommendation(Fields fields) : _f(std::move(fields)) {}

    const Book& book() const { return _f.book; }
    const QList<RecommendationReason>& reasons() const { return _f.reasons; }
    const QString& source() const { return _f.source; }
    const std::optional<QString>& key() const { return _f.key; }
    const std::optional<QString>& seriesKey() const { return _f.seriesKey; }

private:
    Fields _f;
};

// The personal suggestions with what they are based on.
struct PersonalRecommendations {
    QList<Recommendation> recommendations;
    QStringList basisSubjects;
    QStringList basisAuthors;
    int basisBookCount = 0;
};
