#pragma once

// What the book's page takes from other subsystems: recommendations and discovery, wish-list
// views, audiobooks, gamification, the ownership question, series, notes and acquisition. Each
// entry is optional; an unset one has a neutral effect (no section, an empty vocabulary, no
// snapshot, no question), so the page works while those subsystems are not built.

#include <functional>
#include <optional>

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class Book;
class Collection;
class QWidget;

struct AudioSectionArgs {
    QString bookId, title, author, language;
    QStringList readerLanguages;
};

struct BookDetailsNeighbours {
    // Level of each gamification track, from the core; nothing when it cannot be read.
    using LevelSnapshot = QMap<QString, int>;

    // RecommendationProvider.authorVocabulary.
    std::function<QCoro::Task<QSet<QString>>()> authorVocabulary;
    // Section views; a null widget (or an unset entry) means no section.
    std::function<QWidget*(const Book&, QWidget* parent)> readingCompletionSuggestions;
    std::function<QWidget*(const Book&, QWidget* parent)> wishlistSeekerCard;
    std::function<QWidget*(const Collection& series, const QString& bookId, QWidget* parent)> seriesFrieze;
    std::function<QWidget*(const QStringList& seriesIds, QWidget* parent)> seriesDiscoveryCard;
    std::function<QWidget*(const AudioSectionArgs&, QWidget* parent)> audioSection;
    std::function<QWidget*(const QString& bookId, const QString& title, QWidget* parent)> notesSection;
    std::function<QWidget*(const Book&, const QString& titleKey, QWidget* parent)> bookRecommendations;
    // The author line; unset: the author text as a label.
    std::function<QWidget*(const QString& author, const QSet<QString>& vocabulary, QWidget* parent)> authorLinks;

    // MilestoneCelebration.snapshot / celebrate, PlusOneAnimation.show.
    std::function<QCoro::Task<std::optional<LevelSnapshot>>()> milestoneSnapshot;
    std::function<void(QWidget* context, const std::optional<LevelSnapshot>&)> celebrate;
    std::function<void(QWidget* context, const QString& text)> plusOne;

    // resolveOwnershipForStatusChange: true when the status change must also store owned = true.
    std::function<QCoro::Task<bool>(QWidget* context, const Book&, const QString& newStatus)> askOwnership;
    // The acquisition sheet of a wished book; completes with true when the book changed.
    std::function<QCoro::Task<bool>(QWidget* context, const Book&)> acquire;
    // The acquisition sheet's section of the network's libraries holding the book.
    std::function<QWidget*(const Book&, QWidget* parent)> acquisitionNetwork;
    // Its library-portal and bookshop sections.
    std::function<QWidget*(const Book&, QWidget* parent)> acquisitionLinks;
    // Opens the settings of the links book pages show.
    std::function<void(QWidget* context)> configureBookLinks;
    // The bookshop and library-portal chips for the book.
    std::function<QWidget*(const Book&, QWidget* parent)> bookLinks;
};
