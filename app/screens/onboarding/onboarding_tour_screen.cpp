/*
 * Shows a short tour as a pager of slides over a painted gradient, with navigation controls around
 * it. Moves by button, key or dot call goToPage, which only starts the pager's slide; when it
 * lands, TourPager emits pageChanged, and onPageChanged then moves _currentPage, restarts the
 * background and icon animations and refreshes the controls. A drag starts inside the pager and
 * ends on the same path. Leaving goes through finishTour, which records the tour as seen before
 * navigating.
 */
#include "screens/onboarding/onboarding_tour_screen.h"

#include <cmath>
#include <numeric>
#include <optional>

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "state/theme_provider.h"
#include "widgets/shell/page_navigation.h"
#include "services/wizard_service.h"
#include "theme/app_design.h"
#include "theme/fixed_colors.h"
#include "theme/font_scale.h"
#include "theme/style_sheets.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"

namespace {

// t = 0 gives a, t = 1 gives b; a red of 0.2 towards 0.6 at t = 0.5 gives 0.4. Alpha is not
// carried over, so the result is opaque.
QColor mix(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

QLabel* whiteText(const QString& text, qreal scale, bool bold, QWidget* parent) {
    QLabel* label = text_labels::wrapped(text, parent, {.scale = scale, .weight = bold ? QFont::Bold : QFont::Normal});
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return label;
}

}  // namespace

// The list is never empty, which the screen relies on when it reads _slides[0]. Icons, keys and
// order are the same for both colour sets, so restyle can swap the list without rebuilding the
// pages.
QList<TourSlide> tourSlidesFor(const QString& themeStyle) {
    const bool dark = themeStyle == QLatin1String("dark");
    return {
        {QStringLiteral("menu_book"), dark ? QColor(0x06B6D4) : QColor(0x6366F1), dark ? QColor(0x0891B2) : QColor(0x8B5CF6),
         QStringLiteral("onboarding_welcome_title"), QStringLiteral("onboarding_welcome_desc")},
        {QStringLiteral("library_books"), dark ? QColor(0x0891B2) : QColor(0x10B981),
         dark ? QColor(0x0E7490) : QColor(0x059669), QStringLiteral("onboarding_books_title"),
         QStringLiteral("onboarding_books_desc")},
        {QStringLiteral("cloud_done"), dark ? QColor(0x22D3EE) : QColor(0xF59E0B), dark ? QColor(0x06B6D4) : QColor(0xD97706),
         QStringLiteral("onboarding_network_title"), QStringLiteral("onboarding_network_desc")},
    };
}

// Creates the widgets and animations first and calls refreshControls only near the end, because
// that uses the counter, back button, dots and main button without null checks.
OnboardingTourScreen::OnboardingTourScreen(Dependencies deps, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("onboardingTourScreen"));
    setFocusPolicy(Qt::StrongFocus);
    _slides = tourSlidesFor(_deps.settings ? _deps.settings->themeStyle() : QString());
    _fromA = _slides[0].from;
    _fromB = _slides[0].to;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 20);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    _back = new QToolButton(this);
    _back->setObjectName(QStringLiteral("onboardingBackButton"));
    _back->setIconSize(QSize(24, 24));
    _back->setMinimumSize(44, 44);
    _back->setAutoRaise(true);
    _back->setCursor(Qt::PointingHandCursor);
    _back->setToolTip(tr(QStringLiteral("back")));
    _back->setAccessibleName(_back->toolTip());
    _back->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 22px; background: transparent; }"
                                        "QToolButton:hover { background: rgba(255,255,255,0.15); }"
                                        "QToolButton:focus { border: 2px solid white; }"));
    // The arrow fades by its colour: the button itself stays where the layout put it.
    _backFade = new QVariantAnimation(this);
    _backFade->setDuration(200);
    connect(_backFade, &QVariantAnimation::valueChanged, _back, [this](const QVariant& v) { setBackOpacity(v.toReal()); });
    connect(_back, &QToolButton::clicked, this, &OnboardingTourScreen::previousPage);
    header->addWidget(_back);
    header->addStretch();
    _counter = new QLabel(this);
    _counter->setObjectName(QStringLiteral("onboardingCounter"));
    _counter->setStyleSheet(QStringLiteral("color: white; font-weight: 600; background: rgba(255,255,255,0.2);"
                                           " border-radius: 14px; padding: 4px 12px;"));
    header->addWidget(_counter);
    header->addStretch();
    _skip = new QPushButton(tr(QStringLiteral("onboarding_skip")), this);
    _skip->setObjectName(QStringLiteral("onboardingSkipButton"));
    _skip->setCursor(Qt::PointingHandCursor);
    _skip->setStyleSheet(QStringLiteral("QPushButton { color: white; font-weight: 600; background: transparent; border: none;"
                                        " border-radius: 8px; padding: 8px 12px; }"
                                        "QPushButton:hover { background: rgba(255,255,255,0.15); }"
                                        "QPushButton:focus { border: 2px solid white; }"));
    connect(_skip, &QPushButton::clicked, this, &OnboardingTourScreen::finishTour);
    header->addWidget(_skip);
    layout->addLayout(header);

    _pager = new TourPager(this);
    _pager->setObjectName(QStringLiteral("onboardingPager"));
    for (int i = 0; i < _slides.size(); ++i) {
        const TourSlide& slide = _slides[i];
        auto* scroll = new QScrollArea(_pager);
        scroll->setObjectName(QStringLiteral("onboardingSlide%1").arg(i + 1));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // With focus, the scroll area would handle Page Up and Page Down itself, and they would
        // not reach keyPressEvent.
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setStyleSheet(style_sheets::clearScrollArea());
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(24, 8, 24, 8);
        column->setSpacing(20);
        column->addStretch();
        auto* icon = new TourSlideIcon(slide.icon, content);
        _icons.append(icon);
        column->addWidget(icon, 0, Qt::AlignHCenter);
        auto* title = whiteText(tr(slide.titleKey), 1.9, true, content);
        title->setObjectName(QStringLiteral("onboardingSlideTitle"));
        title->setMaximumWidth(640);
        auto* titleRow = new QHBoxLayout;
        titleRow->addStretch(1);
        // With stretches of 1, 100 and 1 the title takes about 98% of the row until it meets its
        // maximum of 640; both sides share the rest equally.
        titleRow->addWidget(title, 100);
        titleRow->addStretch(1);
        column->addLayout(titleRow);
        auto* description = whiteText(tr(slide.descriptionKey), 1.1, false, content);
        description->setObjectName(QStringLiteral("onboardingSlideDescription"));
        description->setMaximumWidth(560);
        // Centred, and as wide as the window allows up to a comfortable line length.
        auto* centred = new QHBoxLayout;
        centred->addStretch(1);
        centred->addWidget(description, 100);
        centred->addStretch(1);
        column->addLayout(centred);
        column->addStretch();
        scroll->setWidget(content);
        _pager->addPage(scroll);
    }
    connect(_pager, &TourPager::pageChanged, this, &OnboardingTourScreen::onPageChanged);
    layout->addWidget(_pager, 1);

    _dots = new TourDots(static_cast<int>(_slides.size()), this);
    _dots->setObjectName(QStringLiteral("onboardingDots"));
    connect(_dots, &TourDots::dotClicked, this, &OnboardingTourScreen::goToPage);
    layout->addWidget(_dots, 0, Qt::AlignHCenter);

    _next = new QPushButton(this);
    _next->setObjectName(QStringLiteral("onboardingNextButton"));
    _next->setFixedHeight(56);
    _next->setMaximumWidth(560);
    _next->setCursor(Qt::PointingHandCursor);
    // Puts the icon after the text, so the arrow stands to the right of the label.
    _next->setLayoutDirection(Qt::RightToLeft);
    connect(_next, &QPushButton::clicked, this, &OnboardingTourScreen::nextPage);
    auto* nextRow = new QHBoxLayout;
    nextRow->addStretch(1);
    nextRow->addWidget(_next, 100);
    nextRow->addStretch(1);
    layout->addLayout(nextRow);
    _hint = whiteText(tr(QStringLiteral("onboarding_swipe_hint")), 0.85, false, this);
    _hint->setObjectName(QStringLiteral("onboardingSwipeHint"));
    _hint->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.75); background: transparent;"));
    layout->addWidget(_hint);

    _iconAnimation = new QVariantAnimation(this);
    _iconAnimation->setDuration(800);
    _iconAnimation->setStartValue(0.0);
    _iconAnimation->setEndValue(1.0);
    connect(_iconAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (TourSlideIcon* icon = _icons.value(_currentPage)) icon->setProgress(v.toReal());
    });
    _backgroundAnimation = new QVariantAnimation(this);
    _backgroundAnimation->setDuration(400);
    _backgroundAnimation->setStartValue(0.0);
    _backgroundAnimation->setEndValue(1.0);
    connect(_backgroundAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _fade = v.toReal();
        update();
    });
    if (_deps.settings) {
        connect(_deps.settings, &ThemeProvider::changed, this, [this](ThemeProvider::Settings what) {
            if (what & ThemeProvider::Setting::Appearance) restyle();
        });
    }
    // Tab: the header, the dots' slide, then the main button; the arrows move between slides.
    setTabOrder(_back, _skip);
    setTabOrder(_skip, _next);
    refreshControls();
    // The first slide's icon pops in.
    _icons.value(0)->setProgress(0.0);
    _iconAnimation->start();
}

QString OnboardingTourScreen::tr(const QString& key) const { return _deps.translate ? _deps.translate(key) : key; }

// Both start colours become the current slide's new ones, so a background fade still running mixes
// equal colours and shows the new gradient at once. The main button's ink also derives from the
// slide, hence refreshControls.
void OnboardingTourScreen::restyle() {
    const QList<TourSlide> slides = tourSlidesFor(_deps.settings ? _deps.settings->themeStyle() : QString());
    _slides = slides;
    _fromA = _slides[_currentPage].from;
    _fromB = _slides[_currentPage].to;
    refreshControls();
    update();
}

// _currentPage stays as it is until the pager lands, so a second Next during the slide asks for
// the same page again, not the one after it.
void OnboardingTourScreen::goToPage(int page) {
    if (page < 0 || page >= totalPages()) return;
    _pager->animateTo(page);
}

void OnboardingTourScreen::nextPage() {
    if (_currentPage < totalPages() - 1) {
        goToPage(_currentPage + 1);
    } else {
        finishTour();
    }
}

void OnboardingTourScreen::previousPage() {
    if (_currentPage > 0) goToPage(_currentPage - 1);
}

// Skip, Escape and the last slide's main button end here; _finished lets only the first call
// navigate.
void OnboardingTourScreen::finishTour() {
    if (_finished) return;
    _finished = true;
    // Set before the move: the redirect of /books reads it and would otherwise bring the tour back.
    WizardService::markOnboardingTourSeen();
    page_nav::go(this, _deps.navigator, QStringLiteral("/books"));
}

// The order matters: the old slide's colours are read through _currentPage before it changes, and
// the new index must be set before the animations restart, because the icon handler and paintEvent
// use it.
void OnboardingTourScreen::onPageChanged(int page) {
    if (page == _currentPage) return;
    const TourSlide& shown = _slides[_currentPage];
    // The background fades from where it stands now.
    _fromA = mix(_fromA, shown.from, _fade);
    // With _fade at 0.25 the new start lies a quarter of the way from the old start to the shown
    // colour, as on screen. _fade may be reset only after both mixes.
    _fromB = mix(_fromB, shown.to, _fade);
    _fade = 0.0;
    _currentPage = page;
    _backgroundAnimation->stop();
    _backgroundAnimation->start();
    _iconAnimation->stop();
    if (TourSlideIcon* icon = _icons.value(page)) icon->setProgress(0.0);
    _iconAnimation->start();
    refreshControls();
}

// Can be called repeatedly: a restyle on an unchanged page starts no new arrow or dot animation.
void OnboardingTourScreen::refreshControls() {
    const bool first = _currentPage == 0;
    const bool last = _currentPage == totalPages() - 1;
    _counter->setText(QStringLiteral("%1 / %2").arg(_currentPage + 1).arg(totalPages()));
    _counter->setAccessibleName(_counter->text());
    const bool wasEnabled = _back->isEnabled();
    _back->setEnabled(!first);
    // The arrow fades in only when leaving the first slide; from the second to the third the
    // button was already enabled, so nothing restarts. Back on the first slide it vanishes at
    // once, and stopping the fade keeps later values from showing it again.
    if (wasEnabled != !first || first) {
        _backFade->stop();
        if (first) {
            setBackOpacity(0.0);
        } else {
            _backFade->setStartValue(_backOpacity);
            _backFade->setEndValue(1.0);
            _backFade->start();
        }
    }
    _dots->setCurrent(_currentPage);
    // darker(125) divides the colour's brightness by 1.25, so 241 becomes about 193, for contrast
    // on the white button.
    const QColor ink = _slides[_currentPage].from.darker(125);
    _next->setText(last ? tr(QStringLiteral("onboarding_finish")) : tr(QStringLiteral("onboarding_next")));
    _next->setIcon(last ? QIcon() : material_icon::icon(QStringLiteral("arrow_forward"), ink, 22));
    _next->setIconSize(QSize(22, 22));
    _next->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; font-size: 17px; font-weight: 700;"
                                        " border: none; border-radius: 16px; padding: 0 24px; }"
                                        "QPushButton:hover { background: %2; }"
                                        "QPushButton:focus { border: 3px solid %1; }")
                             .arg(ink.name(), fixed_colors::kSlate50.name()));
}

// _fade runs from 0, the saved start colours, to 1, the current slide's pair, and stays at 1
// between moves, so one expression serves both states.
void OnboardingTourScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const TourSlide& slide = _slides[_currentPage];
    const GradientSpec gradient{{0, 0}, {1, 1}, {mix(_fromA, slide.from, _fade), mix(_fromB, slide.to, _fade)}, {}};
    painter.fillRect(rect(), gradient.toGradient(QRectF(rect())));
}

void OnboardingTourScreen::setBackOpacity(qreal opacity) {
    _backOpacity = opacity;
    _back->setIcon(material_icon::icon(QStringLiteral("arrow_back"), withAlpha(Qt::white, opacity), 24));
}

void OnboardingTourScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The keyboard starts on the main button: Enter walks through the tour.
    if (!_focused) {
        _focused = true;
        _next->setFocus();
    }
}

// Right and Page Down stop at the last slide, whereas Enter goes through nextPage and so finishes
// the tour there.
void OnboardingTourScreen::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_PageDown:
            if (_currentPage < totalPages() - 1) goToPage(_currentPage + 1);
            return;
        case Qt::Key_Left:
        case Qt::Key_PageUp:
            previousPage();
            return;
        case Qt::Key_Escape:
            finishTour();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            nextPage();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

// _offset is the position in pages: 1.5 is halfway between the second and third. The finished
// signal comes from a slide that runs to its end, not from one stopped midway, so an interrupted
// slide changes no page.
TourPager::TourPager(QWidget* parent) : QWidget(parent) {
    _slide = new QVariantAnimation(this);
    _slide->setDuration(400);
    _slide->setEasingCurve(QEasingCurve::InOutCubic);
    connect(_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _offset = v.toReal();
        place();
    });
    connect(_slide, &QVariantAnimation::finished, this, [this] {
        const int landed = static_cast<int>(std::lround(_offset));
        if (landed != _current) {
            _current = landed;
            emit pageChanged(landed);
        }
    });
}

void TourPager::addPage(QWidget* page) {
    page->setParent(this);
    _pages.append(page);
    place();
}

// Starts from _offset rather than _current, so a move begun in mid-slide or after a drag continues
// without a jump.
void TourPager::animateTo(int index) {
    if (index < 0 || index >= count()) return;
    _slide->stop();
    _slide->setStartValue(_offset);
    _slide->setEndValue(static_cast<qreal>(index));
    _slide->start();
}

// Page i stands (i - _offset) widths from the left. At width 800 and offset 1.25, three pages lie
// at -1000, -200 and 600, and the last two are visible; at offset 1 only the middle one is.
void TourPager::place() {
    const int w = width();
    for (int i = 0; i < _pages.size(); ++i) {
        const int x = static_cast<int>(std::lround((i - _offset) * w));
        _pages[i]->setGeometry(x, 0, w, height());
        // Only what is on screen takes part (the focus and the accessibility tree skip the rest).
        _pages[i]->setVisible(x > -w && x < w);
    }
}

void TourPager::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// Stopping the slide lets the drag take over where the pages stand. _pressOffset is its base, and
// a set _pressX marks a drag under way.
void TourPager::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    _slide->stop();
    _pressX = static_cast<int>(event->position().x());
    _pressOffset = _offset;
}

void TourPager::mouseMoveEvent(QMouseEvent* event) {
    if (!_pressX || width() <= 0) return QWidget::mouseMoveEvent(event);
    const qreal moved = (event->position().x() - *_pressX) / width();
    // Dragging left raises the offset: 200 of 800 pixels from offset 0 gives 0.25. The clamp keeps
    // the first and last page from being pulled past the edge.
    _offset = std::clamp(_pressOffset - moved, 0.0, static_cast<qreal>(count() - 1));
    place();
}

// Even a short drag ends in animateTo, so the pages settle on a whole position. The target counts
// from the page last landed on and is at most one away: at width 800, 200 pixels turn the page and
// 120 slide it back.
void TourPager::mouseReleaseEvent(QMouseEvent* event) {
    if (!_pressX) return QWidget::mouseReleaseEvent(event);
    const qreal moved = width() > 0 ? (event->position().x() - *_pressX) / width() : 0;
    _pressX.reset();
    int target = _current;
    // A fifth of the width is enough to turn the page.
    if (moved < -0.2) target = std::min(_current + 1, count() - 1);
    if (moved > 0.2) target = std::max(_current - 1, 0);
    animateTo(target);
}

// Each animation value moves all widths from their copy in _fromWidths towards their targets. At t
// = 0.5 a dot growing from 10 and one shrinking from 32 both stand at 21, so the row's total width
// stays the same.
TourDots::TourDots(int count, QWidget* parent) : QWidget(parent), _count(count) {
    for (int i = 0; i < count; ++i) _widths.append(i == 0 ? 32 : 10);
    _animation = new QVariantAnimation(this);
    _animation->setDuration(300);
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const qreal t = v.toReal();
        for (int i = 0; i < _count; ++i) {
            const qreal target = i == _current ? 32 : 10;
            _widths[i] = _fromWidths.value(i, target) + (target - _fromWidths.value(i, target)) * t;
        }
        update();
    });
    setCursor(Qt::PointingHandCursor);
}

void TourDots::setCurrent(int index) {
    if (index == _current) return;
    _current = index;
    // Copied before the restart, so a change in mid-animation continues from the widths on screen.
    _fromWidths = _widths;
    _animation->stop();
    _animation->start();
}

// One wide dot, the narrow ones and gaps of 8: three dots need 32 + 20 + 16 = 68.
QSize TourDots::sizeHint() const { return {32 + (_count - 1) * 10 + (_count - 1) * 8, 20}; }

// Uses the animated widths, so painting and clicks follow what is on screen. In a widget of 68 by
// 20 with the first of three dots wide, the row starts at x = 0 and the second dot at x = 40, y =
// 5. toAlignedRect rounds outwards to whole pixels.
QRect TourDots::dotRect(int index) const {
    qreal x = (width() - (std::accumulate(_widths.begin(), _widths.end(), 0.0) + (_count - 1) * 8)) / 2;
    for (int i = 0; i < index; ++i) x += _widths[i] + 8;
    return QRectF(x, (height() - 10) / 2.0, _widths.value(index), 10).toAlignedRect();
}

void TourDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < _count; ++i) {
        painter.setBrush(i == _current ? QColor(255, 255, 255) : QColor(255, 255, 255, 110));
        const QRectF dot = dotRect(i);
        painter.drawRoundedRect(dot, 5, 5);
    }
}

// The side margin of 4 is half the gap, so the areas of neighbouring dots meet. A hit only emits
// the signal; the dots change when the screen calls setCurrent after the pager lands.
void TourDots::mouseReleaseEvent(QMouseEvent* event) {
    for (int i = 0; i < _count; ++i) {
        // A little room around each dot, so it is easy to hit.
        if (dotRect(i).adjusted(-4, -6, 4, 6).contains(event->position().toPoint())) {
            emit dotClicked(i);
            return;
        }
    }
}

TourSlideIcon::TourSlideIcon(const QString& icon, QWidget* parent) : QWidget(parent), _icon(icon) {
    setFixedSize(160, 160);
}

void TourSlideIcon::setIcon(const QString& icon) {
    _icon = icon;
    update();
}

// At 0 the scale is 0 and the rotation -0.1; at 1 they are 1 and 0. The elastic curve overshoots 1
// on the way, which gives the pop, while at 0.5 the rotation is already down to -0.0125.
void TourSlideIcon::setProgress(qreal t) {
    _scale = QEasingCurve(QEasingCurve::OutElastic).valueForProgress(t);
    _rotation = -0.1 + 0.1 * QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
    update();
}

void TourSlideIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // A radius of 70 in a widget of 160 leaves 10 pixels on each side, where the shadow can show.
    const QRectF circle(centre.x() - 70, centre.y() - 70, 140, 140);
    AppDesign::paintShadows(painter, circle, 70, {ShadowSpec{QColor(0, 0, 0, 40), {0, 6}, 18, 0}});
    painter.setPen(QPen(QColor(255, 255, 255, 90), 1.5));
    painter.setBrush(QColor(255, 255, 255, 56));
    painter.drawEllipse(circle);
    // Transformed only after the circle is drawn, so the circle stays still. With the origin at
    // the centre the glyph turns and grows about its middle; rotate takes degrees, so -0.1 radians
    // becomes about -5.7.
    painter.translate(centre);
    painter.rotate(_rotation * 180.0 / M_PI);
    painter.scale(_scale, _scale);
    material_icon::paint(painter, QRectF(-35, -35, 70, 70), _icon, Qt::white, 70);
}
