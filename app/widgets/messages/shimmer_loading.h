#pragma once

// Loading placeholders: a pulse that fades its child between 0.3 and 0.8 opacity (1.5 s each
// way), grey bones, and the skeletons of search results, network cards and a bookshelf.

#include <QSize>
#include <QString>
#include <QWidget>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace shimmer {

// The opacity at a curved animation value between 0 and 1.
qreal opacityAt(qreal curvedValue);
// The ease-in-out curve of the pulse, at a linear progress between 0 and 1.
qreal easeInOut(qreal t);
// The size of bookshelf spine i (counted from 0).
QSize spineSize(int index);

}  // namespace shimmer

class ShimmerLoading final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShimmerLoading)

public:
    // Takes over `child`.
    explicit ShimmerLoading(QWidget* child, QWidget* parent = nullptr);
    ~ShimmerLoading() override;
    QWidget* child() const { return _child; }
    qreal currentOpacity() const;
    QVariantAnimation* animation() const { return _controller; }

private:
    QWidget* _child;
    QGraphicsOpacityEffect* _effect;
    QVariantAnimation* _controller;
};

class ShimmerBone final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShimmerBone)

public:
    ShimmerBone(qreal width, qreal height, qreal radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal _radius;
};

class SearchResultSkeleton final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchResultSkeleton)

public:
    explicit SearchResultSkeleton(QWidget* parent = nullptr);
};

class SearchLoadingSkeleton final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchLoadingSkeleton)

public:
    explicit SearchLoadingSkeleton(int itemCount, QWidget* parent = nullptr);
};

class NetworkCardSkeleton final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkCardSkeleton)

public:
    explicit NetworkCardSkeleton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class NetworkLoadingSkeleton final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkLoadingSkeleton)

public:
    explicit NetworkLoadingSkeleton(int itemCount, QWidget* parent = nullptr);
};

class BookshelfSkeleton final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookshelfSkeleton)

public:
    BookshelfSkeleton(int itemCount, const QString& message, QWidget* parent = nullptr);
};
