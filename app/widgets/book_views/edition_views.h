#pragma once

// What the work card and the edition picker share to show one edition of a search result: the
// cover box (a gradient with the work's initial, the cover image over it once loaded, the
// source badge in its corner), the slide beside it (publisher, chips, summary or ISBN), the page
// dots and the carousel that pages through the editions with its arrow buttons, the Left and
// Right keys and the mouse wheel.

#include <functional>
#include <optional>

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include "utils/edition_labels.h"

class QStackedWidget;
class QToolButton;
class QVariantAnimation;

namespace edition_views {

QColor sourceColor(edition_labels::SourceBadge badge);
// Grey for an empty title; else three values from 0 to 199 drawn from a generator seeded with
// the title's hash, so every edition of a work shares the colour across runs.
QColor coverColor(const QString& title);
// A small rounded label with an icon.
QWidget* chip(const QString& icon, const QString& text, QWidget* parent);

}  // namespace edition_views

class EditionCoverBox final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditionCoverBox)

public:
    // `coverUrl` empty: the gradient alone. `source` empty: no badge.
    EditionCoverBox(const QString& workTitle, const QString& coverUrl, const QString& source, QWidget* parent = nullptr);
    QString coverUrl() const { return _coverUrl; }
    QSize sizeHint() const override { return {100, 150}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _title;
    QString _coverUrl;
    QString _source;
};

class EditionSlide final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditionSlide)

public:
    struct Look {
        // "Ed. " before the publisher on the work card, nothing in the picker.
        QString publisherPrefix;
        std::function<QString(const QString&)> languageLabel;
        bool showSummary = false;
        bool showIsbn = false;
        // The cover shown when the edition has none (the work card's borrowed cover).
        std::optional<QString> fallbackCover;
    };
    EditionSlide(const QString& workTitle, const BookMetadata& edition, const Look& look, QWidget* parent = nullptr);
    EditionCoverBox* coverBox() const { return _cover; }

private:
    EditionCoverBox* _cover = nullptr;
};

// One dot per page up to `maxDots`; the current page's dot is wider, the change animated.
class EditionPageDots final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditionPageDots)

public:
    EditionPageDots(int count, int maxDots, int selectedWidth, QWidget* parent = nullptr);
    int dotCount() const { return _dots; }
    // -1 when no dot is highlighted.
    int highlighted() const { return _current < _dots ? _current : -1; }
    void setCurrent(int page);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _dots;
    int _selectedWidth;
    int _current = 0;
    int _previous = 0;
    qreal _progress = 1;
    QVariantAnimation* _animation;
};

class EditionCarousel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditionCarousel)

public:
    EditionCarousel(const QList<QWidget*>& pages, int height, QWidget* parent = nullptr);
    int currentPage() const;
    int pageCount() const;
    void setCurrentPage(int page);
    QWidget* page(int index) const;
    QToolButton* previousButton() const { return _previous; }
    QToolButton* nextButton() const { return _next; }

signals:
    void pageChanged(int page);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void refreshArrows();

    QStackedWidget* _stack;
    QToolButton* _previous;
    QToolButton* _next;
};
