/*
 * Shows a scrolling page with two tappable cards, one starting the CSV import through a callback
 * and one opening the shelves page through the navigator. The constructor builds the app bar and
 * the scroll area once, while buildBody() makes the scrolled content and can run again. That
 * happens when the theme style changes, because colours are fixed into the style sheets and
 * pixmaps as the cards are built. The background gradient is instead read from the theme at each
 * paint, so a repaint is enough for it.
 */
#include "screens/settings/migration_wizard_screen.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "state/theme_provider.h"
#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"
#include "widgets/shell/shell_navigator.h"
#include "widgets/shell/tomekin_app_bar.h"
#include "utils/guarded_zone.h"

namespace {

// A card tapped over its whole area, or with Enter or Space once it has the focus.
class MigrationCard final : public QFrame {
public:
    MigrationCard(std::function<void()> onTap, QWidget* parent) : QFrame(parent), _onTap(std::move(onTap)) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Qt sends the release to the widget that took the press, even when the pointer has left
        // it, so dragging off the card before letting go cancels the tap.
        if (rect().contains(event->position().toPoint())) tap();
        QFrame::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
            tap();
            // Returns without the base handler, so the key stays accepted and does not go on to
            // the parent.
            return;
        }
        QFrame::keyPressEvent(event);
    }

private:
    void tap() {
        if (_onTap) _onTap();
    }
    std::function<void()> _onTap;
};

}  // namespace

MigrationWizardScreen::MigrationWizardScreen(MigrationWizardDeps deps, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("migrationWizardScreen"));
    // Must come before buildBody(), since sectionHeader() and card() call the translator without
    // checking it.
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
    const TranslateFn tr = _deps.translate;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    AppBarServices services;
    services.settings = _deps.theme;
    services.navigator = _deps.navigator;
    services.translate = tr;
    TomekinAppBarOptions options;
    options.title = tr(QStringLiteral("migration_wizard_screen_title"));
    auto* appBar = new TomekinAppBar(std::move(services), std::move(options), this);
    layout->addWidget(appBar);

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("migrationWizardScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setStyleSheet(style_sheets::clearScrollArea());
    layout->addWidget(_scroll, 1);
    buildBody();
    // The cards take the theme's colours when built: a new theme builds them again.
    if (_deps.theme) {
        // Remembers the style the cards were built for, so that the handler below can tell a real
        // change of style from other appearance changes.
        _builtForTheme = _deps.theme->themeStyle();
        _deps.theme->onChange({ThemeProvider::Setting::Appearance}, this, [this] {
            // The page is repainted on each appearance change, but the cards are built again only
            // when the style differs.
            update();
            if (_deps.theme->themeStyle() == _builtForTheme) return;
            _builtForTheme = _deps.theme->themeStyle();
            // The rebuild waits for the event loop, so it runs after this notification has
            // returned. With `this` as context it is dropped if the screen is destroyed first.
            QTimer::singleShot(0, this, &MigrationWizardScreen::buildBody);
        });
    }
}

void MigrationWizardScreen::buildBody() {
    const QWidget* focused = QApplication::focusWidget();
    // The focused card is about to be replaced, so its object name is noted while it is still in
    // the scroll area. Focus outside the scrolled content gives an empty name and is left alone.
    const QString focusName = focused && _scroll->isAncestorOf(focused) ? focused->objectName() : QString();
    // takeWidget() hands ownership back to the caller, so the old body must be deleted here.
    // deleteLater() lets events still in progress for its cards finish first. On the first call
    // there is no body to take.
    if (QWidget* old = _scroll->takeWidget()) old->deleteLater();
    auto* body = new QWidget(_scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    column->addWidget(sectionHeader(QStringLiteral("migration_section_import_title"),
                                    QStringLiteral("migration_section_import_subtitle"), body));
    column->addSpacing(12);
    QPointer<MigrationWizardScreen> self(this);
    column->addWidget(card("migrationCardCsv", QStringLiteral("upload_file"), material_palette::kOrange400,
                           QStringLiteral("migration_card_csv_title"), QStringLiteral("migration_card_csv_subtitle"),
                           [self] {
                               // Without an import callback the card is still shown, but a tap
                               // does nothing.
                               if (self && self->_deps.importCsv) self->_deps.importCsv(self);
                           },
                           body));
    column->addSpacing(32);
    column->addWidget(sectionHeader(QStringLiteral("migration_section_organisation_title"),
                                    QStringLiteral("migration_section_organisation_subtitle"), body));
    column->addSpacing(12);
    // The card keeps a plain pointer to the navigator, not the screen, so the navigator must
    // outlive the card; null is checked at the tap.
    ShellNavigator* navigator = _deps.navigator;
    column->addWidget(card("migrationCardShelves", QStringLiteral("folder_special"), material_palette::kBlue400,
                           QStringLiteral("migration_card_shelves_title"), QStringLiteral("migration_card_shelves_subtitle"),
                           [navigator] {
                               if (!navigator) return;
                               // The navigator is passed as an argument and not captured: a
                               // coroutine's frame keeps its parameters, while captures live in
                               // the lambda object, a temporary that is gone once this statement
                               // ends and before push() need have finished.
                               zone::spawn([](ShellNavigator* nav) -> QCoro::Task<> {
                                   const QString shelves = QStringLiteral("/shelves-management");
                                   co_await nav->push(shelves);
                               }(navigator));
                           },
                           body));
    column->addSpacing(40);
    column->addStretch(1);
    _scroll->setWidget(body);
    if (focusName.isEmpty()) return;
    // Works because the cards get the same object names in each build: focus on
    // "migrationCardShelves" goes to the new card of that name. It has to follow setWidget(), when
    // the new body is part of the window.
    if (auto* again = body->findChild<QWidget*>(focusName)) again->setFocus(Qt::OtherFocusReason);
}

QWidget* MigrationWizardScreen::sectionHeader(const QString& titleKey, const QString& subtitleKey, QWidget* parent) const {
    // The colours are read once per build, so a header keeps them until buildBody() replaces it.
    const bool dark = ThemeData::current().colors.dark;
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QLabel* title = text_labels::wrapped(_deps.translate(titleKey), box, {.pixelSize = 22, .weight = QFont::Bold});
    title->setStyleSheet(style_sheets::ink((dark ? QColor(Qt::white) : material_palette::kBlueGrey900).name()));
    QLabel* subtitle = text_labels::wrapped(_deps.translate(subtitleKey), box, {.pixelSize = 14});
    subtitle->setStyleSheet(style_sheets::ink(dark ? QStringLiteral("rgba(255, 255, 255, 0.7)") : material_palette::kBlueGrey600.name()));
    layout->addWidget(title);
    layout->addWidget(subtitle);
    return box;
}

QWidget* MigrationWizardScreen::card(const char* name, const QString& icon, const QColor& accent, const QString& titleKey,
                                     const QString& subtitleKey, std::function<void()> onTap, QWidget* parent) const {
    const ThemeData& theme = ThemeData::current();
    auto* frame = new MigrationCard(std::move(onTap), parent);
    // The name does three jobs: it is the style sheet selector below, the key by which buildBody()
    // restores the focus, and a handle for lookups. It must be unique in the page and usable as a
    // selector.
    frame->setObjectName(QLatin1String(name));
    const QString title = _deps.translate(titleKey);
    // The card is a plain frame with separate labels inside, so it gets the title and subtitle as
    // its own accessible texts.
    frame->setAccessibleName(title);
    frame->setAccessibleDescription(_deps.translate(subtitleKey));
    // Selecting by name keeps the background and the focus border off the labels inside, which are
    // QFrames as well. The border in the accent colour marks the card that Enter or Space would
    // activate.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 16px; }"
                                        " QFrame#%1:focus { border: 2px solid %3; }")
                             .arg(QLatin1String(name), cssColor(theme.colors.surface), cssColor(accent)));
    // Elevation 4.
    auto* shadow = new QGraphicsDropShadowEffect(frame);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, theme.colors.dark ? 110 : 60));
    // The frame takes ownership of the effect.
    frame->setGraphicsEffect(shadow);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    auto* circle = new QLabel(frame);
    circle->setFixedSize(52, 52);
    circle->setAlignment(Qt::AlignCenter);
    circle->setPixmap(material_icon::pixmap(icon, accent, 28, devicePixelRatioF()));
    // A radius of 26 is half of the 52 pixel side, which turns the square label into a circle,
    // tinted with the accent at 0.2 opacity behind the icon in full accent.
    circle->setStyleSheet(QStringLiteral("background: %1; border-radius: 26px; border: none;").arg(cssColor(withAlpha(accent, 0.2))));
    row->addWidget(circle);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel* heading = text_labels::wrapped(title, frame, {.pixelSize = 16, .weight = QFont::Bold});
    heading->setStyleSheet(style_sheets::inkBorderless(theme.colors.onSurface));
    QLabel* subtitle = text_labels::wrapped(_deps.translate(subtitleKey), frame, {.pixelSize = 13});
    subtitle->setStyleSheet(style_sheets::inkBorderless(theme.colors.dark ? cssColor(theme.colors.onSurfaceVariant) : material_palette::kGrey600.name()));
    texts->addWidget(heading);
    texts->addWidget(subtitle);
    // The stretch gives the texts all spare width, which keeps the chevron at the far edge.
    row->addLayout(texts, 1);
    auto* chevron = new QLabel(frame);
    chevron->setPixmap(material_icon::pixmap(QStringLiteral("chevron_right"), material_palette::kGrey, 24, devicePixelRatioF()));
    chevron->setStyleSheet(QStringLiteral("border: none;"));
    row->addWidget(chevron);
    return frame;
}

void MigrationWizardScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The style is read anew at each paint, so the update() in the theme handler is all the
    // background needs. Without a theme provider an empty style name is passed on.
    const QString style = _deps.theme ? _deps.theme->themeStyle() : QString();
    painter.fillRect(rect(), AppDesign::pageGradientForTheme(style).toGradient(rect()));
}
