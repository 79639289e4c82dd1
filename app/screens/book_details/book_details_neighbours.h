#pragma once

// What the book's page takes from other subsystems: the author vocabulary, wish-list views, the
// ownership question, series, notes, links and acquisition. Each entry is optional; an unset one
// has a neutral effect (no section, an empty vocabulary, no question), so the page works without
// them.

#include <functional>
#include <optional>

#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "widgets/messages/milestone_display.h"

class Book;
class Collection;
class QWidget;

struct BookDetailsNeighbours {
    // RecommendationProvider.authorVocabulary.
    std::function<QCoro::Task<QSet<QString>>()> authorVocabulary;
    // Section views; a null widget (or an unset entry) means no section.
    std::function<QWidget*(const Book&, QWidget* parent)> wishlistSeekerCard;
    std::function<QWidget*(const Collection& series, const QString& bookId, QWidget* parent)> seriesFrieze;
    std::function<QWidget*(const QString& bookId, const QString& title, QWidget* parent)> notesSection;
    // The audiobook versions of a book that has an id, after the series and before the summary.
    std::function<QWidget*(const Book&, QWidget* parent)> audioSection;
    // The page starts refreshing the book's metadata (the audiobook results are searched again).
    std::function<void(const QString& bookId)> metadataRefreshStarted;
    // The author line; unset: the author text as a label.
    std::function<QWidget*(const QString& author, const QSet<QString>& vocabulary, QWidget* parent)> authorLinks;

    // PlusOneAnimation.show.
    std::function<void(QWidget* context, const QString& text)> plusOne;
    // The levels before a status change or a loan, and the celebration of what it raised.
    MilestoneHooks milestones;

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
