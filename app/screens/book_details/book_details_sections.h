#pragma once

// The sections of the book's page that are views of its state: the status chip, the wish line,
// the taxonomy row, the metadata grid, the clamped summary and the cover slot.

#include <functional>
#include <optional>

#include <QList>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "screens/book_details/book_details_rules.h"
#include "screens/book_details/star_rating_widget.h"
#include "utils/translation_lookup.h"

class Book;
class Copy;
class QVBoxLayout;

// A title that assistive technology reads as a heading.
class HeadingLabel final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HeadingLabel)

public:
    explicit HeadingLabel(const QString& text, QWidget* parent = nullptr);
};

// A pill tinted with the status colour: icon, label and a drop-down arrow; a tap opens the picker.
class StatusChip final : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusChip)

public:
    StatusChip(const QString& icon, const QString& label, const QColor& color, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _icon;
    QColor _color;
};

// The pills wrap onto further lines.
class TaxonomyRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaxonomyRow)

public:
    using OnTap = std::function<void(const book_details_rules::TaxonomyPill&)>;
    TaxonomyRow(const QList<book_details_rules::TaxonomyPill>& pills, OnTap onTap, QWidget* parent = nullptr);
    // The tappable pills; the last "+N" pill is plain text.
    QList<QPushButton*> pills() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int place(int width, bool apply) const;
    QList<QWidget*> _pills;
};

// Four lines with an ellipsis and "read_more" when the text needs more; the full text and
// "read_less" once expanded. Short texts show whole, without the button.
class ClampedSummary final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClampedSummary)

public:
    static constexpr int kMaxLines = 4;
    static constexpr qreal kLineHeight = 1.6;

    ClampedSummary(QString text, bool expanded, TranslateFn translate, QWidget* parent = nullptr);
    void setOnToggle(std::function<void(bool expanded)> onToggle) { _onToggle = std::move(onToggle); }
    bool expanded() const { return _expanded; }
    void setExpanded(bool expanded);
    // Lines the text needs at a width.
    int linesAt(int width) const;
    bool clamps() const;
    QPushButton* toggle() const { return _toggle; }
    int shownLines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int textHeight(int width, int lines) const;
    int lineStep() const;
    void refreshToggle();

    QString _text;
    bool _expanded;
    TranslateFn _translate;
    QPushButton* _toggle;
    std::function<void(bool)> _onToggle;
};

struct MetadataGridInput {
    std::optional<int> year;
    std::optional<QString> publisher, isbn;
    std::optional<int> rating, pageCount;
    std::optional<QString> price;  // nothing: no price block
    QList<book_details_rules::DateCell> dates;
};

class MetadataGrid final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MetadataGrid)

public:
    MetadataGrid(const MetadataGridInput& input, TranslateFn translate, QString localeTag, QWidget* parent = nullptr);
    BookRatingRow* ratingRow() const { return _rating; }
    // The value shown under a caption (the caption as given: a key's translation or "ISBN").
    QString valueOf(const QString& caption) const;

private:
    void addRow(QVBoxLayout* layout, const QList<std::pair<QString, QString>>& cells);
    void addDivider(QVBoxLayout* layout);

    BookRatingRow* _rating;
    QList<std::pair<QString, QLabel*>> _values;
};

// The cover at the top of the page in a simple frame; a grey box with a book icon without one.
// Kept small so a richer cover view can take its place.
class BookCoverSlot final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookCoverSlot)

public:
    using Loader = std::function<void(const QString& url, QObject* context, std::function<void(const QPixmap&)> done)>;
    BookCoverSlot(std::optional<QString> url, const QString& title, Loader loader, QWidget* parent = nullptr);
    bool hasImage() const { return !_image.isNull(); }
    QSize sizeHint() const override { return {160, 240}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap _image;
};
