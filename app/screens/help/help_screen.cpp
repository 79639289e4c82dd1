/*
 * Builds the scrolling help page: a welcome band, expandable topic cards, quick actions and, when
 * switched on, a developer section. The constructor sets up the frame that stays, and rebuild()
 * replaces the whole content whenever the language or appearance changes. Topics and cards are
 * matched by index, and a single optional index says which card is open. Clicks on a card come
 * back through toggle(), while its action and the quick actions end in push() or an external link.
 * A topic named by the route is opened once and scrolled to after the page is shown.
 */
#include "screens/help/help_screen.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "state/theme_provider.h"
#include "screens/help/help_links.h"
#include "screens/help/help_topic_card.h"
#include "widgets/shell/page_navigation.h"
#include "widgets/shell/shell_app_bar_slot.h"
#include "theme/app_design.h"
#include "theme/fixed_colors.h"
#include "theme/font_scale.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/open_or_copy.h"
#include "widgets/controls/text_labels.h"
#include "widgets/shell/scaffold_with_nav.h"

namespace {

constexpr int kHelpMaxWidth = 900;

// The welcome band: a help icon in a translucent circle over an indigo-to-violet gradient.
class WelcomeHeader final : public QWidget {
    Q_DISABLE_COPY_MOVE(WelcomeHeader)

public:
    WelcomeHeader(const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("helpWelcomeHeader"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(8);
        auto* icon = new QLabel(this);
        icon->setFixedSize(64, 64);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(material_icon::pixmap(QStringLiteral("help_outline"), Qt::white, 36, devicePixelRatioF()));
        // The radius is half of the fixed 64 pixel side, which makes the square label a circle;
        // change the two together.
        icon->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.2); border-radius: 32px;"));
        layout->addWidget(icon, 0, Qt::AlignHCenter);
        QLabel* heading = text_labels::wrapped(title, this, {.scale = 1.5, .weight = QFont::Bold});
        heading->setObjectName(QStringLiteral("helpWelcomeTitle"));
        heading->setAlignment(Qt::AlignCenter);
        heading->setStyleSheet(QStringLiteral("color: white;"));
        layout->addWidget(heading);
        QLabel* line = text_labels::wrapped(subtitle, this);
        line->setObjectName(QStringLiteral("helpWelcomeSubtitle"));
        line->setAlignment(Qt::AlignCenter);
        line->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.92);"));
        layout->addWidget(line);
    }

protected:
    // Paints the band by hand as a rounded shape. The child labels are drawn afterwards, so the
    // icon and texts lie on top of the gradient.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        const GradientSpec gradient{{0, 0}, {1, 1}, {QColor(0x4F46E5), QColor(0x7C3AED)}, {}};
        QPainterPath path;
        path.addRoundedRect(box, 20, 20);
        painter.fillPath(path, gradient.toGradient(box));
    }
};

// The quick-action cards two by two (the last one full width), one per row on narrow windows
// where two labels side by side would not fit.
class QuickActionGrid final : public QWidget {
    Q_DISABLE_COPY_MOVE(QuickActionGrid)

public:
    explicit QuickActionGrid(QWidget* parent) : QWidget(parent) {
        _grid = new QGridLayout(this);
        _grid->setContentsMargins(0, 0, 0, 0);
        _grid->setSpacing(12);
    }
    void setCards(QList<QPushButton*> cards) {
        _cards = std::move(cards);
        for (QPushButton* card : _cards) card->setMinimumWidth(0);
        // Forced, because the new cards must be placed even if the width still calls for the same
        // number of columns.
        arrange(true);
    }
    // Reports no minimum width, so two long labels side by side can't hold the page wider than the
    // window. The page has no horizontal scroll bar to reach what would be cut off.
    QSize minimumSizeHint() const override { return {0, QWidget::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // Unforced, so dragging the window edge rearranges the cards just when the width crosses
        // the 520 pixel limit.
        arrange(false);
    }

private:
    void arrange(bool force) {
        const int columns = width() >= 520 ? 2 : 1;
        if (!force && columns == _columns) return;
        _columns = columns;
        // A card has to leave its old cell first, or the grid would hold it twice.
        for (QPushButton* card : _cards) _grid->removeWidget(card);
        for (int i = 0; i < _cards.size(); ++i) {
            const bool last = i == _cards.size() - 1;
            if (columns == 1) {
                _grid->addWidget(_cards[i], i, 0);
            } else {
                // With five cards, indexes 0 and 1 fill row 0, 2 and 3 fill row 1, and index 4
                // starts row 2 in column 0 and spans both columns. With six, the last index 5 is
                // odd and keeps a single cell beside its neighbour.
                _grid->addWidget(_cards[i], i / 2, i % 2, 1, last && i % 2 == 0 ? 2 : 1);
            }
        }
        _grid->setColumnStretch(0, 1);
        // In one-column mode the second column must lose its stretch, or it would go on claiming
        // half the width while empty.
        _grid->setColumnStretch(1, columns == 2 ? 1 : 0);
    }

    QGridLayout* _grid;
    QList<QPushButton*> _cards;
    // Zero matches neither layout, so the first arrange() places the cards even when it isn't
    // forced.
    int _columns = 0;
};

// The ink colour is written into the label's style here and doesn't follow the theme by itself; a
// change of appearance needs new labels, which rebuild() makes.
QLabel* sectionTitle(const QString& text, const QString& name, bool dark, QWidget* parent) {
    QLabel* label = text_labels::wrapped(text, parent, {.scale = 1.2, .weight = QFont::Bold});
    label->setObjectName(name);
    label->setStyleSheet(style_sheets::ink((dark ? fixed_colors::kSlate100 : fixed_colors::kSlate800).name()));
    return label;
}

}  // namespace

HelpScreen::HelpScreen(std::optional<QString> topic, Dependencies deps, QWidget* parent)
    : QWidget(parent), _topic(std::move(topic)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("helpScreen"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("helpScroll"));
    // The cards and buttons take the keyboard; the page scrolls to them.
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _layout->addWidget(_scroll, 1);
    const ThemeProvider* settings = _deps.settings;
    TranslateFn translate = _deps.translate;
    _appBar = new ShellAppBarSlot(this, _layout, [this, settings, translate](const AppBarServices& services) {
        TomekinAppBarOptions options;
        options.title = tr(QStringLiteral("help_title"));
        // The screen's own settings win over those of the app bar's services. With neither there
        // is no drawer button, since building one needs a store.
        const ThemeProvider* store = settings ? settings : services.settings;
        options.leading = store ? buildDrawerLeading(this, *store, translate ? translate : services.translate) : nullptr;
        options.automaticallyImplyLeading = false;
        return options;
    });
    if (settings) {
        connect(settings, &ThemeProvider::changed, this, [this](ThemeProvider::Settings what) {
            using Setting = ThemeProvider::Setting;
            // Texts and colours are fixed when the widgets are made, so these two kinds of change
            // need new content. Other changes leave the page as it is, with the topics chosen at
            // the last rebuild.
            if (what & (Setting::Appearance | Setting::Language)) rebuild();
        });
    }
    // Must come last, as it uses the scroll area and the app bar slot created above. The screen
    // isn't visible yet, so a scroll to the route's topic waits for showEvent().
    rebuild();
}

// Hides QObject::tr() within this class. Without a translator the key itself becomes the text.
QString HelpScreen::tr(const QString& key) const { return _deps.translate ? _deps.translate(key) : key; }

// Loads the topics for the current settings and, until it has succeeded once, looks for the
// route's topic among them. A topic that is unknown or hidden by its gate leaves the flag unset,
// so the next rebuild tries again. After a success, later rebuilds no longer override what the
// user opens or closes.
void HelpScreen::prepareList() {
    _topics = HelpRegistry::getAllForUser(_deps.settings);
    if (_didAutoScroll || !_topic) return;
    for (int i = 0; i < _topics.size(); ++i) {
        if (_topics[i].id != *_topic) continue;
        _didAutoScroll = true;
        _expandedIndex = i;
        _pendingScroll = i;
        // The scroll is delayed by a timer, so it runs after the rebuild in progress has put the
        // new cards in place.
        if (isVisible()) scheduleScroll();
        return;
    }
}

void HelpScreen::rebuild() {
    // The open topic is remembered by id before prepareList() replaces the list, because its index
    // may shift. With all modules on, "audio" has index 17; with collections off it has index 15.
    const std::optional<QString> expandedId =
        _expandedIndex && *_expandedIndex < _topics.size() ? std::optional(_topics[*_expandedIndex].id) : std::nullopt;
    const bool autoExpandedBefore = _didAutoScroll;
    prepareList();
    // The route's topic was just expanded; otherwise the user's choice follows its topic.
    if (autoExpandedBefore == _didAutoScroll) {
        // Cleared before the search, so that a topic no longer in the list leaves every card
        // closed and not a stranger open in its place.
        _expandedIndex.reset();
        for (int i = 0; expandedId && i < _topics.size(); ++i) {
            if (_topics[i].id == *expandedId) _expandedIndex = i;
        }
    }
    const bool dark = ThemeData::current().colors.dark;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("helpContent"));
    content->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(16, 16, 16, 24);
    // Set before the build methods run, since they use it as the parent of what they create. The
    // same holds for the cards layout and buildCards().
    _column = new QWidget(content);
    _column->setMaximumWidth(kHelpMaxWidth);
    row->addStretch();
    // The column takes the width up to its maximum, and the rest goes to the stretches on both
    // sides, which centre it. Content 1232 pixels wide leaves 1200 inside the margins: 900 for the
    // column and 150 on either side.
    row->addWidget(_column, 100);
    row->addStretch();
    auto* column = new QVBoxLayout(_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(buildHeader());
    column->addWidget(sectionTitle(tr(QStringLiteral("help_faq_title")), QStringLiteral("helpFaqTitle"), dark, _column));
    auto* cards = new QWidget(_column);
    _cardsLayout = new QVBoxLayout(cards);
    _cardsLayout->setContentsMargins(0, 0, 0, 0);
    _cardsLayout->setSpacing(12 - 8);  // the cards keep 4 pixels each for their shadow
    column->addWidget(cards);
    buildCards();
    column->addWidget(
        sectionTitle(tr(QStringLiteral("help_quick_actions")), QStringLiteral("helpQuickActionsTitle"), dark, _column));
    column->addWidget(buildQuickActions());
    if (help_links::devToolsShown()) {
        column->addWidget(
            sectionTitle(tr(QStringLiteral("help_tests_title")), QStringLiteral("helpTestsTitle"), dark, _column));
        // Has to follow buildQuickActions(), which empties the list of buttons; created earlier,
        // this one would be missing from quickAction().
        QPushButton* tests = quickActionCard(QStringLiteral("animations"), QStringLiteral("animation"),
                                             QStringLiteral("help_animation_tests"), QColor(0xDB2777), QColor(0x9D174D));
        column->addWidget(tests);
    }
    column->addStretch();
    // Taken out first because setWidget() deletes the widget it replaces at once. A rebuild can
    // start from a signal or event while old widgets are still in use further up the call stack,
    // so deleteLater() leaves them alive until control is back in the event loop.
    QWidget* old = _scroll->takeWidget();
    _scroll->setWidget(content);
    if (old) old->deleteLater();
    // The new cards don't know which of them was open. No animation here, since for the user
    // nothing has been toggled.
    applyExpansion(false);
    // Tab follows the page from top to bottom, after the app bar.
    if (_appBar->bar()) _appBar->bar()->placeFocusFirstIn(this);
}

QWidget* HelpScreen::buildHeader() {
    return new WelcomeHeader(tr(QStringLiteral("help_welcome_title")), tr(QStringLiteral("help_welcome_subtitle")),
                             _column);
}

void HelpScreen::buildCards() {
    // Only the pointers are dropped; the old cards belong to the old content and go with it in
    // rebuild().
    _cards.clear();
    const bool dark = ThemeData::current().colors.dark;
    for (int i = 0; i < _topics.size(); ++i) {
        auto* card = new HelpTopicCard(_topics[i], _deps.translate ? _deps.translate : TranslateFn([](const QString& k) { return k; }),
                                       dark, _cardsLayout->parentWidget());
        _cardsLayout->addWidget(card);
        _cards.append(card);
        // The captured index stays right because topics and cards are replaced together, in the
        // same order.
        connect(card, &HelpTopicCard::toggled, this, [this, i] { toggle(i); });
        connect(card, &HelpTopicCard::ctaActivated, this, &HelpScreen::push);
    }
}

// The name has two roles: it is the suffix of the object name that quickAction() searches for, and
// the key that runQuickAction() acts on. A new card therefore needs a branch there under the same
// name, or its click does nothing.
QPushButton* HelpScreen::quickActionCard(const QString& name, const QString& icon, const QString& labelKey,
                                         const QColor& from, const QColor& to) {
    auto* button = new QPushButton(tr(labelKey), _column);
    button->setObjectName(QStringLiteral("helpQuickAction_") + name);
    button->setIcon(material_icon::icon(icon, Qt::white, 22));
    button->setIconSize(QSize(22, 22));
    button->setMinimumHeight(64);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; font-weight: 600; border: none; border-radius: 16px;"
                                         " padding: 12px 16px; text-align: left;"
                                         " background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); }"
                                         "QPushButton:hover { border: 2px solid rgba(255,255,255,0.5); }"
                                         "QPushButton:focus { border: 3px solid %3; }")
                              .arg(from.name(), to.name(), ThemeData::current().colors.dark ? QStringLiteral("white")
                                                                                             : fixed_colors::kSlate800.name()));
    connect(button, &QPushButton::clicked, this, [this, name] { runQuickAction(name); });
    _quickActions.append(button);
    return button;
}

QWidget* HelpScreen::buildQuickActions() {
    // Emptied before the new buttons add themselves, so that no pointer to a button of the old
    // content remains.
    _quickActions.clear();
    auto* host = new QuickActionGrid(_column);
    host->setObjectName(QStringLiteral("helpQuickActions"));
    // The order here is the order on the page. The buttons start as children of the column, and
    // the grid layout takes them over as its host's children when it places them.
    host->setCards({quickActionCard(QStringLiteral("tour"), QStringLiteral("explore"), QStringLiteral("help_quick_tour"),
                                    QColor(0x6366F1), QColor(0x7C3AED)),
                    quickActionCard(QStringLiteral("contact"), QStringLiteral("mail"), QStringLiteral("help_contact_us"),
                                    QColor(0x0284C7), QColor(0x0369A1)),
                    quickActionCard(QStringLiteral("report"), QStringLiteral("bug_report"),
                                    QStringLiteral("help_report_problem"), QColor(0xE11D48), QColor(0xBE123C)),
                    quickActionCard(QStringLiteral("import"), QStringLiteral("upload_file"),
                                    QStringLiteral("help_import_app"), QColor(0x059669), QColor(0x047857)),
                    quickActionCard(QStringLiteral("docs"), QStringLiteral("menu_book"),
                                    QStringLiteral("help_online_docs"), QColor(0xD97706), QColor(0xB45309))});
    return host;
}

void HelpScreen::runQuickAction(const QString& name) {
    if (name == QLatin1String("tour")) return push(QStringLiteral("/onboarding"));
    if (name == QLatin1String("report")) return push(QStringLiteral("/feedback"));
    if (name == QLatin1String("import")) return push(QStringLiteral("/settings/migration-wizard"));
    if (name == QLatin1String("animations")) return push(QStringLiteral("/animations-test"));
    // A machine with no program for the link says so and offers the address to copy.
    if (name == QLatin1String("contact")) {
        // Passes no body, so the link ends after the subject.
        open_or_copy::open(this, help_links::supportMailto(tr(QStringLiteral("help_contact_subject"))), _deps.translate);
    } else if (name == QLatin1String("docs")) {
        // Without settings the English documentation is opened.
        const QString language = _deps.settings ? _deps.settings->locale().languageCode() : QStringLiteral("en");
        open_or_copy::open(this, help_links::docsUrlForLanguage(language), _deps.translate);
    }
}

// The one way from this page to another, used by the topic cards and the quick actions. The
// location may carry a query, as in "/settings?focus=backup".
void HelpScreen::push(const QString& location) { page_nav::push(this, _deps.navigator, location); }

HelpTopicCard* HelpScreen::card(int index) const {
    if (index < 0 || index >= _cards.size()) return nullptr;
    return _cards[index];
}

// Returns null for a name without a button, such as "animations" while the developer tools are
// hidden.
QPushButton* HelpScreen::quickAction(const QString& name) const {
    for (QPushButton* button : _quickActions) {
        if (button->objectName() == QStringLiteral("helpQuickAction_") + name) return button;
    }
    return nullptr;
}

void HelpScreen::toggle(int index) {
    if (index < 0 || index >= _topics.size()) return;
    // An empty optional equals no index, so card 0 isn't mistaken for "none open". With card 3
    // open, toggling 3 closes it, while toggling 5 closes 3 and opens 5.
    if (_expandedIndex == index) {
        _expandedIndex.reset();
    } else {
        _expandedIndex = index;
    }
    applyExpansion(true);
}

// Tells each card its state from the single index, so at most one is open and the previously open
// card closes in the same pass.
void HelpScreen::applyExpansion(bool animate) {
    for (int i = 0; i < _cards.size(); ++i) {
        if (_cards[i]) _cards[i]->setExpanded(_expandedIndex == i, animate);
    }
}

void HelpScreen::scrollToCard(int index) {
    HelpTopicCard* target = card(index);
    if (!target || !_scroll->widget() || !target->isVisible()) return;
    // Brings pending layout work up to date, since the position read below would otherwise be that
    // of an earlier arrangement.
    _scroll->widget()->layout()->activate();
    QScrollBar* bar = _scroll->verticalScrollBar();
    const int top = target->mapTo(_scroll->widget(), QPoint(0, 0)).y();
    // Leaves a tenth of the visible height above the card: at 900 in a 600 pixel viewport the
    // target is 840. A card at 30 would give -30 and is held at the top; near the end the bar's
    // maximum limits it.
    const int wanted = std::clamp(top - _scroll->viewport()->height() / 10, bar->minimum(), bar->maximum());
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(300);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    animation->setStartValue(bar->value());
    animation->setEndValue(wanted);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void HelpScreen::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Without settings the "default" style is used. The gradient spans the whole screen and not
    // the scrolled content, so scrolling doesn't move it.
    const QString style = _deps.settings ? _deps.settings->themeStyle() : QStringLiteral("default");
    painter.fillRect(rect(), AppDesign::pageGradientForTheme(style).toGradient(QRectF(rect())));
    QWidget::paintEvent(event);
}

void HelpScreen::scheduleScroll() {
    if (!_pendingScroll) return;
    const int index = *_pendingScroll;
    // Cleared before the timer starts, so the request is used up once and showing the page again
    // doesn't pull the user back to that card.
    _pendingScroll.reset();
    QPointer<HelpScreen> self(this);
    // After the first frame, when the cards have their places.
    QTimer::singleShot(0, this, [self, index] {
        if (self) self->scrollToCard(index);
    });
}

void HelpScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Picks up the request left by the constructor's rebuild; on later shows there is normally
    // none, and the call returns at once.
    scheduleScroll();
}

void HelpScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Qt sends this event when the installed translators change. It covers a language change that
    // doesn't come through the settings' own signal.
    if (event->type() == QEvent::LanguageChange) rebuild();
}
