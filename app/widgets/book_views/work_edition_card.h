#pragma once

// One work of the grouped external search: its title and author, a carousel through its
// editions in ranked order, page dots with the edition count, and one action button that hands
// the edition on screen to the screen's callback.

#include <functional>
#include <optional>

#include <QList>
#include <QWidget>

#include "models/book_metadata.h"
#include "utils/translation_lookup.h"

class EditionCarousel;
class EditionPageDots;
class QLabel;
class QPushButton;

class WorkEditionCard final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkEditionCard)

public:
    struct Options {
        std::function<void(const BookMetadata& edition)> select;
        // A translation key.
        QString actionLabelKey = QStringLiteral("add_to_library");
        QString actionIcon = QStringLiteral("add");
        TranslateFn translate;
    };

    // `editions` is not empty.
    WorkEditionCard(const QString& title, const std::optional<QString>& author, QList<BookMetadata> editions,
                    Options options, QWidget* parent = nullptr);

    int currentIndex() const { return _index; }
    void showEdition(int index);
    const QList<BookMetadata>& editions() const { return _editions; }
    EditionCarousel* carousel() const { return _carousel; }
    // Null with a single edition.
    EditionPageDots* dots() const { return _dots; }
    QLabel* countLabel() const { return _count; }
    QPushButton* actionButton() const { return _action; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<BookMetadata> _editions;
    Options _options;
    int _index = 0;
    EditionCarousel* _carousel = nullptr;
    EditionPageDots* _dots = nullptr;
    QLabel* _count = nullptr;
    QPushButton* _action = nullptr;
};
