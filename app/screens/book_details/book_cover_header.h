#pragma once

// The top of a book's page: the cover large in a frame over a blurred copy of itself, a
// generated cover when the book has none, and a pinned toolbar whose title fades in once the
// header has scrolled away.

#include <functional>
#include <optional>

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "utils/translation_lookup.h"

class CachedBookCover;
class QHBoxLayout;
class QScrollArea;
class QToolButton;
class QVariantAnimation;

namespace cover_header {

constexpr int kExpandedHeight = 400;
constexpr int kToolbarHeight = 56;
constexpr int kFrameWidth = 200;
constexpr int kFrameHeight = 300;

// A close approximation of a Gaussian blur (three box passes per axis); edges are clamped.
QImage blurred(const QImage& image, qreal sigma);
// True once the visible part of the header is no taller than the toolbar plus 8 pixels.
bool isCollapsed(int scrolledBy);
// Paints the generated cover of a book into `box`.
void paintGeneratedCover(QPainter& painter, const QRectF& box, const QString& title,
                         const std::optional<QString>& author, const QColor& color);

}  // namespace cover_header

// The generated cover as a widget: it fills its box.
class GeneratedCover final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GeneratedCover)

public:
    GeneratedCover(QString title, std::optional<QString> author, QColor color, QWidget* parent = nullptr);
    QColor color() const { return _color; }
    // Rounded corners of the box it fills.
    void setRadius(qreal radius) { _radius = radius; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _title;
    std::optional<QString> _author;
    QColor _color;
    qreal _radius = 0;
};

// The framed cover: 200 x 300 with rounded corners, the generated cover under the real one, and
// the warning badge while the directory hub lacks the cover. Activated by a click, Enter or Space.
class BookCoverFrame final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookCoverFrame)

public:
    struct Spec {
        QString title;
        std::optional<QString> author;
        QColor color;       // the generated cover's colour (generatedCoverArgb)
        QString coverUrl;   // empty: the generated cover only
        int coverVersion = 0;
        bool uploadWarning = false;
        QString accessibleName;
    };
    BookCoverFrame(const Spec& spec, const TranslateFn& translate, QWidget* parent = nullptr);

    CachedBookCover* cover() const { return _cover; }
    GeneratedCover* generated() const { return _generated; }
    QWidget* uploadBadge() const { return _badge; }

signals:
    void activated();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    GeneratedCover* _generated;
    CachedBookCover* _cover = nullptr;
    QWidget* _badge = nullptr;
};

class BookCoverHeader final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookCoverHeader)

public:
    // `scroll` scrolls the page that the header heads; the toolbar stays pinned over it.
    BookCoverHeader(const BookCoverFrame::Spec& spec, QScrollArea* scroll, const TranslateFn& translate,
                    QWidget* parent = nullptr);
    ~BookCoverHeader() override;

    BookCoverFrame* frame() const { return _frame; }
    // The pinned bar: its layout holds the back button and the actions; the title is placed on it.
    QWidget* toolbar() const { return _toolbar; }
    QHBoxLayout* toolbarLayout() const;
    QWidget* collapsedTitle() const { return _title; }
    bool collapsed() const { return _collapsed; }
    // The title's opacity (it fades in over 150 ms once collapsed).
    qreal titleOpacity() const;
    // True once the blurred backdrop of the current cover was computed.
    bool hasBackdrop() const { return !_backdrop.isNull(); }
    // A white icon on a round translucent black disc, readable over any cover.
    static void styleOverlayButton(QToolButton* button, const QString& iconName);

    QSize sizeHint() const override;

signals:
    void collapsedChanged(bool collapsed);
    void backdropReady();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onScrolled(int value);
    void placeToolbar();
    void requestBackdrop();
    void startBlur(const QImage& source, const QString& key);

    BookCoverFrame::Spec _spec;
    QColor _color;
    BookCoverFrame* _frame;
    QPointer<QScrollArea> _scroll;
    QPointer<QWidget> _toolbar;
    QPointer<QWidget> _title;
    QVariantAnimation* _fade;
    bool _collapsed = false;
    QImage _backdrop;
    QString _backdropKey;
    QString _pendingKey;
};
