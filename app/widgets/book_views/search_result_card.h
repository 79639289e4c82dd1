#pragma once

// One edition from one public book service, as the flat view of the external search lists
// it: the cover, the title, the author in capitals, the year and publisher, the source and
// language badges and one round action button whose meaning the screen gives. A click
// elsewhere on the card runs the tap; the card never changes the result.

#include <functional>
#include <optional>

#include <QWidget>

#include "models/book_metadata.h"
#include "utils/translation_lookup.h"

class QLabel;
class QToolButton;

class SearchResultCard final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchResultCard)

public:
    struct Options {
        std::function<void()> action;
        std::function<void()> tap;
        QString actionIcon = QStringLiteral("add");
        // Tooltip of the action; none: "add_to_library".
        std::optional<QString> actionLabel;
        TranslateFn translate;
    };

    SearchResultCard(const BookMetadata& result, Options options, QWidget* parent = nullptr);

    QToolButton* actionButton() const { return _action; }
    QString titleText() const;
    QString authorText() const;
    // The year and publisher line; empty when the result has neither.
    QString detailsText() const;
    QString sourceBadgeText() const;
    QString languageBadgeText() const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Options _options;
    QLabel* _title = nullptr;
    QLabel* _author = nullptr;
    QLabel* _details = nullptr;
    QLabel* _source = nullptr;
    QLabel* _language = nullptr;
    QToolButton* _action = nullptr;
};
