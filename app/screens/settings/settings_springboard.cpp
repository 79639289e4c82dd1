/*
 * Builds the block of goal tiles and presets for the settings page, and the bottom sheets those
 * tiles open. rebuildTiles gathers the facts from the settings and the directory, tiles() turns
 * them into specs, and a click hands its spec to openGoal. openGoal and openFocusSheet share the
 * small sheet helpers, which put a control into showCapabilitySheet. Presets take another path:
 * applyPreset awaits the settings and reports the outcome in a snack bar. The tiles are made anew
 * whenever a watched setting, the directory or the page width changes, while the preset buttons
 * are created once.
 */
#include "screens/settings/settings_springboard.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include "state/theme_provider.h"
#include "screens/settings/languages_section.h"
#include "screens/settings/network_section.h"
#include "screens/settings/settings_network_services.h"
#include "screens/settings/settings_rows.h"
#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/messages/app_snack_bar.h"

namespace settings_springboard {

namespace {

// The sheet's scroller: as tall as its content, up to 85 % of the window.
class CapabilitySheetScroll final : public QScrollArea {
public:
    CapabilitySheetScroll(QWidget* window, QWidget* parent) : QScrollArea(parent), _window(window) {
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setStyleSheet(style_sheets::clearScrollArea());
    }
    // For a window 800 high the limit is 680: content of 500 asks for 502, while content of 900
    // gets 680 and scrolls. Without a window the limit is 600.
    QSize sizeHint() const override {
        const int limit = _window ? _window->height() * 85 / 100 : 600;
        const int wanted = widget() ? widget()->sizeHint().height() : 0;
        return {QScrollArea::sizeHint().width(), std::min(wanted + 2, limit)};
    }

private:
    // The window belongs to others and may be gone by the time a size is asked for; the pointer
    // then reads null and the fixed limit applies.
    QPointer<QWidget> _window;
};

}  // namespace

// Decides from the facts alone, without touching a widget or a service. The first four goals are
// always offered and the rest only while something is left to set: with no registration, no
// languages and no country the result is those four plus Language, five tiles in all.
QList<GoalTileSpec> tiles(const SpringboardFacts& f) {
    QList<GoalTileSpec> out;
    out.append({Goal::Backup, QStringLiteral("backup"), QStringLiteral("settings_goal_backup"), false});
    // The label follows the listing alone, while the active mark also asks for a registration.
    out.append({Goal::Public, QStringLiteral("public"), f.listed ? QStringLiteral("settings_goal_manage_public") : QStringLiteral("settings_goal_public"),
                f.hasRegistration && f.listed});
    out.append({Goal::Wifi, QStringLiteral("wifi_tethering"),
                f.discoveryOn ? QStringLiteral("settings_goal_manage_wifi") : QStringLiteral("settings_goal_local_wifi"), f.discoveryOn});
    out.append({Goal::SyncDevices, QStringLiteral("devices"), QStringLiteral("settings_goal_sync_devices"), false});
    if (f.readingLanguages < 2) out.append({Goal::Language, QStringLiteral("translate"), QStringLiteral("settings_goal_language"), false});
    // This tile needs an empty country and the next one a country that is set, so the two never
    // appear together and the list ends at six tiles at most.
    if (f.listed && f.country.isEmpty()) out.append({Goal::SetCountry, QStringLiteral("flag"), QStringLiteral("settings_goal_set_country"), false});
    if (!f.country.isEmpty() && !f.hasCityId) out.append({Goal::SetCity, QStringLiteral("location_city"), QStringLiteral("settings_goal_set_city"), false});
    return out;
}

// 600 still gives one column and 601 gives two, the same border as the page's narrow flag.
int tilesPerRow(int windowWidth) { return windowWidth > 600 ? 2 : 1; }

const QList<PresetSpec>& presets() {
    static const QList<PresetSpec> list{
        {QStringLiteral("reader"), QStringLiteral("preset_reader"), QStringLiteral("menu_book"), material_palette::kTeal},
        {QStringLiteral("librarian"), QStringLiteral("preset_librarian"), QStringLiteral("local_library"), material_palette::kIndigo},
        {QStringLiteral("bookseller"), QStringLiteral("preset_bookseller"), QStringLiteral("storefront"), material_palette::kOrange},
    };
    return list;
}

// The pill is worked out against what lies behind it: the card colour laid over the page
// background, with the surface colour standing in when the theme sets no card colour.
status_colors::Pill presetColors(const ThemeData& theme, const QColor& tint) {
    const QColor card = theme.card.color.isValid() ? theme.card.color : theme.colors.surface;
    return status_colors::pill(tint, accessible_colors::composite(card, theme.scaffoldBackground));
}

// The content widgets are handed over and end up as children of the sheet's body. The coroutine
// never suspends, so it runs to its end inside the call and the references to context and
// translate stay valid; a co_await added here would need translate copied first. An icon is shown
// only together with a title.
QCoro::Task<> showCapabilitySheet(QWidget* context, const TranslateFn& translate, QList<QWidget*> content, QString icon,
                                  QString titleKey) {
    const ThemeData& theme = ThemeData::current();
    QWidget* window = context ? context->window() : nullptr;
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("capabilitySheet"));
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(0, 8, 0, 0);
    auto* handle = new QFrame(holder);
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(style_sheets::roundedFill(withAlpha(theme.colors.onSurface, 0.25), 2));
    outer->addWidget(handle, 0, Qt::AlignHCenter);
    auto* scroll = new CapabilitySheetScroll(window, holder);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 24);
    column->setSpacing(12);
    if (!titleKey.isEmpty()) {
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(10);
        if (!icon.isEmpty()) {
            auto* glyph = new QLabel(body);
            glyph->setPixmap(material_icon::pixmap(icon, theme.colors.primary, 24, body->devicePixelRatioF()));
            titleRow->addWidget(glyph);
        }
        QLabel* title = settings_rows::heading(translate(titleKey), body, 18);
        title->setObjectName(QStringLiteral("capabilitySheetTitle"));
        titleRow->addWidget(title, 1);
        column->addLayout(titleRow);
    }
    for (QWidget* element : content) {
        // Parenting to the body ties each control's lifetime to the sheet.
        element->setParent(body);
        column->addWidget(element, 0, Qt::AlignTop);
    }
    // Takes up spare height below the controls, so a short sheet keeps them together at the top.
    column->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll);
    // Nothing waits for the sheet's end: its controls act on their own while it is open.
    ModalBottomSheet::open(context, holder, theme.colors.surface, 16);
    co_return;
}

namespace {

// The title key is a parameter because a tile passes its own label, which differs once discovery
// is on, while a focus name has one fixed title. The service check comes before the card is
// created, so nothing is left without an owner on the early return.
void openWifiSheet(QWidget* context, const SettingsSectionServices& services, const QString& titleKey) {
    if (!services.network) return;
    QList<QWidget*> content{new LocalNetworkCard(services)};
    zone::spawn(showCapabilitySheet(context, services.translate, content, QStringLiteral("wifi_tethering"), titleKey));
}

void openPublicSheet(QWidget* context, const SettingsSectionServices& services) {
    if (!services.network) return;
    QList<QWidget*> content{new DirectoryCard(services, true)};
    // No icon and title are passed, so this sheet relies on the defaults of showCapabilitySheet.
    zone::spawn(showCapabilitySheet(context, services.translate, content));
}

void openLanguageSheet(QWidget* context, const SettingsSectionServices& services) {
    QList<QWidget*> content{new ReadingLanguagesField(services)};
    zone::spawn(showCapabilitySheet(context, services.translate, content, QStringLiteral("translate"), QStringLiteral("settings_goal_language")));
}

}  // namespace

// The result says whether the name is one of the four known here, not whether a sheet appeared: a
// known name whose service is missing still gives true. Names are compared exactly, case included.
bool openFocusSheet(QWidget* context, const SettingsSectionServices& services, const QString& focus) {
    if (focus == QLatin1String("wifi")) {
        openWifiSheet(context, services, QStringLiteral("settings_goal_local_wifi"));
    } else if (focus == QLatin1String("public")) {
        openPublicSheet(context, services);
    } else if (focus == QLatin1String("backup")) {
        if (services.network && services.network->openBackupSheet) services.network->openBackupSheet(context);
    } else if (focus == QLatin1String("language")) {
        openLanguageSheet(context, services);
    } else {
        return false;
    }
    return true;
}

void openGoal(QWidget* context, const SettingsSectionServices& services, const GoalTileSpec& tile) {
    const SettingsNetworkServices* net = services.network;
    // There is no default case, so a compiler that checks switches over enums can point out a goal
    // added without an action.
    switch (tile.goal) {
        case Goal::Backup:
            if (net && net->openBackupSheet) net->openBackupSheet(context);
            break;
        case Goal::Public:
            openPublicSheet(context, services);
            break;
        case Goal::Wifi:
            // The sheet repeats the tile's wording: "settings_goal_manage_wifi" while discovery is
            // on, otherwise "settings_goal_local_wifi".
            openWifiSheet(context, services, tile.labelKey);
            break;
        case Goal::SyncDevices:
            if (net && net->openAccountSyncSummary) net->openAccountSyncSummary(context);
            break;
        case Goal::Language:
            openLanguageSheet(context, services);
            break;
        case Goal::SetCountry:
            zone::spawn(showCapabilitySheet(context, services.translate, {new CountryPickerBox(services)}, QStringLiteral("flag"),
                                            QStringLiteral("settings_goal_set_country")));
            break;
        case Goal::SetCity:
            zone::spawn(showCapabilitySheet(context, services.translate, {new CitySection(services)}, QStringLiteral("location_city"),
                                            QStringLiteral("settings_goal_set_city")));
            break;
    }
}

// The parent in the context owns the new block.
QWidget* build(SettingsSectionContext& context) { return new SettingsSpringboard(context.services, context.state, context.parent); }

}  // namespace settings_springboard

// ---- Goal tile -----------------------------------------------------------------------------

SpringboardGoalTile::SpringboardGoalTile(const QString& icon, const QString& label, bool active, QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _active(active) {
    // paintEvent draws this text itself; the base class only stores it.
    setText(label);
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(64);
}

void SpringboardGoalTile::keyPressEvent(QKeyEvent* event) {
    // Enter goes through click(), so it raises the same clicked signal as the mouse, and the
    // return keeps the base class from handling the key again.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// Paints in layers, from the card and its focus ring to the icon circle, the active badge and the
// label. Each layer sets the pen and brush it needs, because the painter keeps those of the layer
// before. The theme is read at every paint, so a repaint is enough to pick up new colours.
void SpringboardGoalTile::paintEvent(QPaintEvent*) {
    const ThemeData& theme = ThemeData::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inward, so a one-pixel outline falls on whole pixels and is not cut off at the
    // widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor fill = theme.card.color.isValid() ? theme.card.color : theme.colors.surface;
    painter.setBrush(isDown() ? fill.darker(105) : fill);
    painter.setPen(QPen(_active ? withAlpha(theme.colors.primary, 0.6) : withAlpha(theme.colors.onSurface, 0.12), _active ? 1.5 : 1));
    painter.drawRoundedRect(box, 14, 14);
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withAlpha(theme.colors.primary, 0.7), 2, Qt::DashLine));
        painter.drawRoundedRect(box.adjusted(3, 3, -3, -3), 11, 11);
    }
    // At the minimum height of 64 the circle spans 14 to 54 across and 12 to 52 down; the inset of
    // 8 below leaves the icon its 24 pixels.
    const QRectF iconCircle(14, (height() - 40) / 2.0, 40, 40);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(theme.colors.primary, 0.12));
    painter.drawEllipse(iconCircle);
    material_icon::paint(painter, iconCircle.adjusted(8, 8, -8, -8), _icon, theme.colors.primary, 24);
    if (_active) {
        // Overlaps the circle's upper right: with the circle ending at 54 and starting at 12 down,
        // the badge begins at 40 across and 10 down.
        const QRectF badge(iconCircle.right() - 14, iconCircle.top() - 2, 18, 18);
        painter.setBrush(material_palette::kGreen);
        painter.drawEllipse(badge);
        material_icon::paint(painter, badge.adjusted(2, 2, -2, -2), QStringLiteral("check"), Qt::white, 14);
    }
    QFont label = font();
    label.setPixelSize(14);
    label.setWeight(QFont::DemiBold);
    painter.setFont(label);
    painter.setPen(theme.colors.onSurface);
    // The label starts 12 past the circle and stops 12 before the right edge: in a tile 300 wide
    // it runs from 66 to 288.
    const QRectF textArea(iconCircle.right() + 12, 4, width() - iconCircle.right() - 24, height() - 8);
    painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text());
}

// ---- The block -----------------------------------------------------------------------------

namespace {

// A preset: a tinted rounded surface with the icon over the label.
class SpringboardPresetButton final : public QAbstractButton {
public:
    SpringboardPresetButton(const QString& icon, const QString& label, QColor tint, QWidget* parent)
        : QAbstractButton(parent), _icon(icon), _tint(std::move(tint)) {
        setText(label);
        setAccessibleName(label);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumHeight(84);
    }
    QSize sizeHint() const override { return {100, 84}; }
    // Lower than the preferred width, so the row of presets can shrink on a narrow page.
    QSize minimumSizeHint() const override { return {60, 84}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const status_colors::Pill colors = settings_springboard::presetColors(ThemeData::current(), _tint);
        // Focus shows as an outline in the icon's colour; without focus there is no outline at
        // all.
        painter.setPen(hasFocus() ? QPen(colors.icon, 2) : Qt::NoPen);
        painter.setBrush(isDown() ? colors.fill.darker(105) : colors.fill);
        painter.drawRoundedRect(box, 14, 14);
        // The icon takes 12 to 44 down and the label starts at 48, which leaves it 32 pixels at
        // the minimum height of 84, with 4 free below.
        material_icon::paint(painter, QRectF((width() - 32) / 2.0, 12, 32, 32), _icon, colors.icon, 32);
        QFont label = font();
        label.setPixelSize(12);
        label.setWeight(QFont::DemiBold);
        painter.setFont(label);
        painter.setPen(colors.ink);
        painter.drawText(QRectF(4, 48, width() - 8, height() - 52), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

private:
    QString _icon;
    QColor _tint;
};

}  // namespace

// Lays out the heading, an empty grid for the tiles and the preset row, then subscribes to what
// the tiles depend on. Missing settings or a missing directory just means one subscription fewer.
// The first rebuildTiles comes last because it needs the grid and its host.
SettingsSpringboard::SettingsSpringboard(const SettingsSectionServices& services, SettingsPageState& state, QWidget* parent)
    : QWidget(parent), _services(services), _state(state) {
    setObjectName(QStringLiteral("settingsSpringboard"));
    const TranslateFn& tr = _services.translate;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel* title = settings_rows::heading(tr(QStringLiteral("settings_springboard_title")), this);
    title->setObjectName(QStringLiteral("settingsSpringboardTitle"));
    layout->addWidget(title);
    _tileHost = new QWidget(this);
    _grid = new QGridLayout(_tileHost);
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setHorizontalSpacing(8);
    _grid->setVerticalSpacing(8);
    layout->addWidget(_tileHost);
    layout->addSpacing(12);
    layout->addWidget(settings_rows::heading(tr(QStringLiteral("quick_presets")), this));
    layout->addWidget(settings_rows::note(tr(QStringLiteral("quick_presets_desc")), this));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    for (const settings_springboard::PresetSpec& preset : settings_springboard::presets()) {
        const QString label = tr(preset.labelKey);
        auto* button = new SpringboardPresetButton(preset.icon, label, preset.tint, this);
        button->setObjectName(QStringLiteral("preset_") + preset.id);
        const QString id = preset.id;
        // The id and label are captured by value, since the click comes long after this loop.
        // zone::spawn starts the task, as a click handler cannot await it.
        connect(button, &QAbstractButton::clicked, this, [this, id, label] { zone::spawn(applyPreset(id, label)); });
        row->addWidget(button, 1);
        _presets.append(button);
    }
    layout->addLayout(row);
    if (_services.settings) {
        _services.settings->onChange({ThemeProvider::Setting::Network, ThemeProvider::Setting::Modules, ThemeProvider::Setting::Language}, this,
                                     &SettingsSpringboard::rebuildTiles);
    }
    if (_services.network && _services.network->directory) {
        connect(_services.network->directory, &DirectorySettings::changed, this, &SettingsSpringboard::rebuildTiles);
    }
    connect(&_state, &SettingsPageState::narrowChanged, this, &SettingsSpringboard::rebuildTiles);
    rebuildTiles();
}

QAbstractButton* SettingsSpringboard::presetButton(const QString& id) const {
    for (QAbstractButton* b : _presets) {
        // Relies on the object name the constructor gave the button; an unknown id gives null.
        if (b->objectName() == QStringLiteral("preset_") + id) return b;
    }
    return nullptr;
}

// Throws away every tile and builds the row again from fresh facts, so no tile has to be updated
// in place. Safe to repeat: it leaves no old entry in _tiles or in the grid.
void SettingsSpringboard::rebuildTiles() {
    using namespace settings_springboard;
    DirectorySettings* dir = _services.network ? _services.network->directory : nullptr;
    ThemeProvider* settings = _services.settings;
    SpringboardFacts facts;
    const std::optional<DirectoryConfig> reg = dir ? dir->registration() : std::nullopt;
    facts.hasRegistration = reg.has_value();
    // Without a registration this is false, so the label and the active mark of the public tile
    // agree here.
    facts.listed = reg && reg->isListed;
    facts.discoveryOn = settings && settings->networkDiscoveryEnabled();
    // Missing settings count as no languages, which is below two and so offers the language tile.
    facts.readingLanguages = settings ? int(settings->userLanguages().size()) : 0;
    facts.country = settings ? settings->country() : QString();
    facts.hasCityId = dir && dir->localCityId().has_value();
    // Deletion is deferred because a rebuild may be set off while a tile is still handling its own
    // click. Deleting the layout items afterwards frees only the grid's bookkeeping, not the
    // widgets.
    for (SpringboardGoalTile* tile : _tiles) tile->deleteLater();
    _tiles.clear();
    while (QLayoutItem* item = _grid->takeAt(0)) delete item;
    // The page measures the window: narrow is 600 wide or less.
    const int perRow = tilesPerRow(_state.narrow ? 600 : 601);
    const QList<GoalTileSpec> specs = tiles(facts);
    for (int i = 0; i < specs.size(); ++i) {
        // Copied because the click handler keeps it after specs has gone out of scope.
        const GoalTileSpec spec = specs[i];
        auto* tile = new SpringboardGoalTile(spec.icon, _services.translate(spec.labelKey), spec.active, _tileHost);
        tile->setObjectName(QStringLiteral("goal_") + spec.labelKey);
        connect(tile, &QAbstractButton::clicked, this, [this, spec] { openGoal(this, _services, spec); });
        // Fills row by row: with two columns the tile at index 3 lands in row 1, column 1; with
        // one column it lands in row 3, column 0.
        _grid->addWidget(tile, i / perRow, i % perRow);
        _tiles.append(tile);
    }
    // The grid remembers stretches between rebuilds. Without the reset to 0, the second column
    // would still claim half the width after a change to one column.
    for (int c = 0; c < 2; ++c) _grid->setColumnStretch(c, c < perRow ? 1 : 0);
}

// The parameters are taken by value so that they live in the coroutine across the await.
QCoro::Task<> SettingsSpringboard::applyPreset(QString id, QString label) {
    QPointer<SettingsSpringboard> self(this);
    if (!_services.settings) co_return;
    const PresetOutcome outcome = co_await _services.settings->applyPreset(id);
    // The block can be destroyed while the preset is being applied; past that point no member may
    // be touched, so the check stands directly after the await.
    if (!self) co_return;
    SnackBarOptions options;
    options.duration = std::chrono::milliseconds(2000);
    // The label is the translated one from the button, giving a text of the form "preset_applied:
    // label", with what was kept added after a full stop.
    QString message = _services.translate(QStringLiteral("preset_applied")) + QStringLiteral(": ") + label;
    const QString kept = outcome.describe(_services.translate);
    if (!kept.isEmpty()) {
        // Long enough to be read: the preset did not do all it says.
        message += QStringLiteral(". ") + kept;
        options.duration = std::chrono::milliseconds(6000);
    }
    AppSnackBar::success(this, message, options);
    // Emitted only after the settings have answered; without settings, or once the block is gone,
    // it does not fire.
    emit presetApplied(id);
}
