#pragma once

// The tour of the first start (/onboarding): three slides on coloured gradients, a pager that
// moves by swipe, dots, arrow keys or the buttons, and skip or finish, which mark the tour seen
// and lead to the library.

#include <optional>

#include <QColor>
#include <QList>
#include <QWidget>

#include "utils/translation_lookup.h"

class QLabel;
class QPushButton;
class QToolButton;
class QVariantAnimation;
class ShellNavigator;
class ThemeProvider;
class TourPager;
class TourDots;
class TourSlideIcon;

struct TourSlide {
    QString icon;
    QColor from;
    QColor to;
    QString titleKey;
    QString descriptionKey;
};

// The slides for a theme style: cyan gradients for "dark", others for every other style.
QList<TourSlide> tourSlidesFor(const QString& themeStyle);

class OnboardingTourScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingTourScreen)

public:
    struct Dependencies {
        const ThemeProvider* settings = nullptr;
        TranslateFn translate;
        // None: the application's router.
        ShellNavigator* navigator = nullptr;
    };

    explicit OnboardingTourScreen(Dependencies deps, QWidget* parent = nullptr);

    int currentPage() const { return _currentPage; }
    int totalPages() const { return static_cast<int>(_slides.size()); }
    QList<TourSlide> slides() const { return _slides; }

    void goToPage(int page);
    void nextPage();
    void previousPage();
    void finishTour();

    QToolButton* backButton() const { return _back; }
    QPushButton* skipButton() const { return _skip; }
    QPushButton* nextButton() const { return _next; }
    QLabel* counter() const { return _counter; }
    TourDots* dots() const { return _dots; }
    TourPager* pager() const { return _pager; }
    QVariantAnimation* iconAnimation() const { return _iconAnimation; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void onPageChanged(int page);
    void refreshControls();
    void restyle();
    void setBackOpacity(qreal opacity);
    QString tr(const QString& key) const;

    Dependencies _deps;
    QList<TourSlide> _slides;
    int _currentPage = 0;
    // The background fades from the previous slide's gradient.
    QColor _fromA, _fromB;
    qreal _fade = 1.0;
    QToolButton* _back = nullptr;
    QLabel* _counter = nullptr;
    QPushButton* _skip = nullptr;
    TourPager* _pager = nullptr;
    TourDots* _dots = nullptr;
    QPushButton* _next = nullptr;
    QLabel* _hint = nullptr;
    QList<TourSlideIcon*> _icons;
    QVariantAnimation* _iconAnimation = nullptr;
    QVariantAnimation* _backgroundAnimation = nullptr;
    QVariantAnimation* _backFade = nullptr;
    bool _finished = false;
    bool _focused = false;
    qreal _backOpacity = 0.0;
};

// Pages side by side, one full width at a time; a drag moves between them.
class TourPager final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TourPager)

public:
    explicit TourPager(QWidget* parent = nullptr);
    void addPage(QWidget* page);
    int count() const { return static_cast<int>(_pages.size()); }
    int currentIndex() const { return _current; }
    // Slides over 400 ms (ease in and out); pageChanged once it lands.
    void animateTo(int index);
    QWidget* page(int index) const { return _pages.value(index); }

signals:
    void pageChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void place();

    QList<QWidget*> _pages;
    int _current = 0;
    qreal _offset = 0;  // in pages
    QVariantAnimation* _slide = nullptr;
    std::optional<int> _pressX;
    qreal _pressOffset = 0;
};

// One dot per slide; the current one wide. A click on a dot asks for its slide.
class TourDots final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TourDots)

public:
    TourDots(int count, QWidget* parent = nullptr);
    void setCurrent(int index);
    int current() const { return _current; }
    QRect dotRect(int index) const;
    QSize sizeHint() const override;

signals:
    void dotClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int _count;
    int _current = 0;
    QList<qreal> _widths;
    QVariantAnimation* _animation = nullptr;
    QList<qreal> _fromWidths;
};

// The slide's icon in a translucent circle, popped in by the tour's icon animation.
class TourSlideIcon final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TourSlideIcon)

public:
    TourSlideIcon(const QString& icon, QWidget* parent = nullptr);
    void setIcon(const QString& icon);
    // The animation's progress, 0 to 1: scale on an elastic curve, rotation from -0.1 radians.
    void setProgress(qreal t);
    qreal scale() const { return _scale; }
    qreal rotation() const { return _rotation; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _icon;
    qreal _scale = 1;
    qreal _rotation = 0;
};
