/*
 * Builds the appearance controls and keeps them in step with the theme settings. `section()` hands
 * the page a descriptor whose `build` creates the widget; the constructor builds the blocks one
 * after another and calls `refresh()` last, because that method dereferences the controls they
 * create. Data then runs in a loop: a control writes its value to `ThemeProvider`, and
 * `refresh()`, called by the provider's change notice or by a click handler, copies the stored
 * values back into the controls. The choice buttons hold no setting of their own and paint
 * themselves from the checked state that `refresh()` gives them.
 */
#include "screens/settings/appearance_section.h"

#include "screens/settings/settings_rows.h"
#include "widgets/controls/toggle_switch.h"

#include <cmath>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "state/theme_provider.h"
#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "theme/app_theme.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"

namespace {

// The slider sits on a scrolling page: a wheel turned over it while it has no focus scrolls the
// page instead of changing the text size under the pointer.
class TextScaleSlider final : public QSlider {
public:
    // StrongFocus takes focus by Tab and click but not by wheel. With WheelFocus the turn of the
    // wheel would itself focus the slider, and the check in `wheelEvent()` would then let it
    // through.
    explicit TextScaleSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void wheelEvent(QWheelEvent* event) override {
        if (!hasFocus()) {
            // An ignored wheel event travels on to the parent widget, which is how the page gets
            // to scroll.
            event->ignore();
            return;
        }
        QSlider::wheelEvent(event);
    }
};

}  // namespace

namespace appearance_rules {

// Compares the factor with each stop in turn and returns an index, not a factor. For 1.2 the
// distances are about 0.35, 0.2, 0.05, 0.1 and 0.2, so the result is 2. A factor beyond the ends
// gives the end stop: 3.0 gives 4. NaN fails each comparison and gives 0.
int nearestTextScaleLevel(double factor) {
    int best = 0;
    double bestDistance = std::abs(factor - kTextScaleLevels[0]);
    for (int i = 1; i < static_cast<int>(kTextScaleLevels.size()); ++i) {
        const double distance = std::abs(factor - kTextScaleLevels[i]);
        // The stops ascend, so the strict comparison is what lets the smaller one win a tie; `<=`
        // would pick the larger.
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// Five stops share three labels: 0 is small, 1 is default, and 2, 3 and 4 (1.15, 1.3 and 1.4) are
// all large. Levels outside the range fall into the nearest end, so no input is refused.
QString textScaleLabelKey(int level) {
    if (level <= 0) return QStringLiteral("text_size_small");
    if (level == 1) return QStringLiteral("text_size_default");
    return QStringLiteral("text_size_large");
}

}  // namespace appearance_rules

namespace {

// `primary` fills the lower half of the swatch's circle and serves as the button's accent;
// `preview` fills the upper half.
struct SwatchColours {
    QColor primary;
    QColor preview;
};

// The two colours a theme's swatch shows.
SwatchColours swatchColoursOf(const QString& id) {
    // These colours are fixed so that a swatch shows its own theme while another one is active.
    if (id == QLatin1String("default")) return {QColor::fromRgba(0xFF4CAF50), QColor::fromRgba(0xFF4CAF50)};
    if (id == QLatin1String("minimal")) return {QColor::fromRgba(0xFF2563EB), Qt::white};
    if (id == QLatin1String("dark")) return {QColor::fromRgba(0xFF06B6D4), QColor::fromRgba(0xFF0F172A)};
    // An id not named above gets the active theme's primary in both halves, as it is when the
    // swatch is built.
    const QColor primary = ThemeData::current().colors.primary;
    return {primary, primary};
}

// A choice drawn as a rounded box that is framed in the accent colour while checked; Space and
// Enter press it.
class AppearanceChoice : public QAbstractButton {
public:
    AppearanceChoice(QColor accent, QWidget* parent) : QAbstractButton(parent), _accent(std::move(accent)) {
        setCheckable(true);
        // Buttons do not uncheck their siblings; which one is checked is decided in
        // `AppearanceSection::refresh()` from the stored setting.
        setAutoExclusive(false);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // `click()` toggles the button and emits `clicked` just as the mouse does, so the
            // keyboard needs no handler of its own. Returning without ignoring the event keeps
            // Enter from reaching the parent.
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    // The box; what is inside is drawn by the subclass.
    QRectF paintBox(QPainter& painter, qreal selectedTint) {
        const ThemeData& theme = ThemeData::current();
        painter.setRenderHint(QPainter::Antialiasing);
        // The checked frame is 2 px wide and centred on the box's edge, so it reaches 1 px
        // outwards; the inset keeps that pixel inside the widget.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        const QColor grey(0x9E, 0x9E, 0x9E);
        // `selectedTint` does double duty. When checked it is the opacity of the accent fill. When
        // unchecked it separates the two subclasses: the swatch's 0.15 is above 0.13 and takes the
        // surface colour in light and dark themes alike, while the navigation option's 0.12 does
        // so only in a dark theme and is faint grey in a light one. Changing either tint across
        // 0.13 changes the unchecked look too.
        QColor fill = isChecked() ? withAlpha(_accent, selectedTint)
                                  : (theme.colors.dark || selectedTint > 0.13 ? withAlpha(theme.colors.surface, 0.8)
                                                                               : withAlpha(grey, 0.08));
        painter.setBrush(fill);
        painter.setPen(QPen(isChecked() ? _accent : withAlpha(grey, 0.3), isChecked() ? 2.0 : 1.0));
        painter.drawRoundedRect(box, 12, 12);
        if (hasFocus()) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(withAlpha(theme.colors.primary, 0.6), 2.0, Qt::DashLine));
            painter.drawRoundedRect(box.adjusted(3, 3, -3, -3), 10, 10);
        }
        return box;
    }
    // Draws the button's text centred from the top of `area`. `muted` dims only an unchecked
    // label; a checked one takes the accent colour and a bold face.
    void paintLabel(QPainter& painter, const QRectF& area, int pixelSize, bool muted) {
        const ThemeData& theme = ThemeData::current();
        QFont font = this->font();
        font.setPixelSize(pixelSize);
        font.setWeight(isChecked() ? QFont::Bold : QFont::Medium);
        painter.setFont(font);
        painter.setPen(isChecked() ? _accent : withAlpha(theme.colors.onSurface, muted ? 0.7 : 1.0));
        // The text is cut for two wrapped lines with 8 px to spare. A swatch 96 px wide has a 94
        // px box and an 86 px label area, so the text may be 86 * 2 - 8 = 164 px long before it is
        // elided.
        const QString elided = QFontMetrics(font).elidedText(text(), Qt::ElideRight, int(area.width() * 2 - 8));
        painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, elided);
    }

    // Not const, because `NavStyleOption` sets it again at each paint.
    QColor _accent;
};

// A theme choice: a two-coloured circle above the theme's name. At a height of 100 the box spans 1
// to 99, the circle 13 to 53, and the label gets 36 px from 61 on; a larger circle takes its room
// from the label.
class ThemeSwatchButton final : public AppearanceChoice {
public:
    ThemeSwatchButton(SwatchColours colours, QWidget* parent)
        : AppearanceChoice(colours.primary, parent), _preview(colours.preview) {
        setMinimumHeight(100);
    }
    QSize sizeHint() const override { return {96, 100}; }
    QSize minimumSizeHint() const override { return {64, 100}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRectF box = paintBox(painter, 0.15);
        const QRectF circle(box.center().x() - 20, box.top() + 12, 40, 40);
        QPainterPath round;
        round.addEllipse(circle);
        // The clip that rounds the two rectangles must be undone by `restore()`: the label lies
        // wholly outside the circle and would not show if the clip were still set.
        painter.save();
        painter.setClipPath(round);
        painter.fillRect(QRectF(circle.left(), circle.top(), 40, 20), _preview);
        painter.fillRect(QRectF(circle.left(), circle.top() + 20, 40, 20), _accent);
        painter.restore();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withAlpha(material_palette::kGrey, 0.5), 1));
        painter.drawEllipse(circle);
        // The 10 px inset leaves a 20 px square in the 40 px circle, matching the icon size
        // passed.
        if (isChecked()) material_icon::paint(painter, circle.adjusted(10, 10, -10, -10), QStringLiteral("check"), Qt::white, 20);
        paintLabel(painter, QRectF(box.left() + 4, circle.bottom() + 8, box.width() - 8, box.bottom() - circle.bottom() - 10),
                   13, false);
    }

private:
    QColor _preview;
};

// A navigation choice: an icon above its name. At a height of 88 the icon spans 13 to 41 and the
// label gets 38 px from 47 on.
class NavStyleOption final : public AppearanceChoice {
public:
    NavStyleOption(QString icon, QWidget* parent)
        : AppearanceChoice(ThemeData::current().colors.primary, parent), _icon(std::move(icon)) {
        setMinimumHeight(88);
    }
    QSize sizeHint() const override { return {140, 88}; }
    QSize minimumSizeHint() const override { return {90, 88}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeData& theme = ThemeData::current();
        // Read anew at each paint so that the option follows a change of theme. It has to come
        // before `paintBox()` and `paintLabel()`, which both draw with `_accent`.
        _accent = theme.colors.primary;
        QPainter painter(this);
        const QRectF box = paintBox(painter, 0.12);
        const QRectF icon(box.center().x() - 14, box.top() + 12, 28, 28);
        material_icon::paint(painter, icon, _icon, isChecked() ? _accent : withAlpha(theme.colors.onSurface, 0.5), 28);
        paintLabel(painter, QRectF(box.left() + 4, icon.bottom() + 6, box.width() - 8, box.bottom() - icon.bottom() - 8),
                   13, true);
    }

private:
    QString _icon;
};

}  // namespace

namespace appearance_section {

SettingsSection section() {
    SettingsSection s;
    s.order = 4;
    s.idPrefix = QStringLiteral("theme_");
    s.icon = QStringLiteral("palette");
    s.titleKey = QStringLiteral("theme_title");
    s.searchKeys = [](bool narrow) {
        QStringList keys{QStringLiteral("theme_title"), QStringLiteral("reduce_motion")};
        // The navigation block is visible only on a narrow window, so its words are searchable
        // only there.
        if (narrow) keys << QStringLiteral("nav_style_label") << QStringLiteral("nav_style_side_menu")
                         << QStringLiteral("nav_style_bottom_bar");
        return keys;
    };
    s.focusNames = {QStringLiteral("theme"), QStringLiteral("appearance")};
    s.build = [](SettingsSectionContext& context) -> QWidget* {
        return new AppearanceSection(context.services, context.state, context.parent);
    };
    return s;
}

}  // namespace appearance_section

// `services.settings` is dereferenced here and must not be null. The provider is kept by reference
// and has to outlive this widget.
AppearanceSection::AppearanceSection(const SettingsSectionServices& services, SettingsPageState& state, QWidget* parent)
    : QWidget(parent), _settings(*services.settings), _translate(services.translate) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 16);
    layout->setSpacing(16);
    layout->addWidget(buildThemeRow());
    layout->addWidget(buildTextScale());
    _reducedMotion = new SettingsSwitchRow(QStringLiteral("motion_photos_off"), _translate(QStringLiteral("reduce_motion")),
                                           _translate(QStringLiteral("reduce_motion_subtitle")), _settings.reducedMotion(), this);
    _reducedMotion->setObjectName(QStringLiteral("reducedMotionRow"));
    connect(_reducedMotion, &SettingsSwitchRow::toggled, this, [this](bool on) { _settings.setReducedMotion(on); });
    layout->addWidget(_reducedMotion);
    _navBlock = buildNavStyle();
    layout->addWidget(_navBlock);
    // The block is built on wide windows too and merely hidden, so `refresh()` can set its options
    // without a null check and a resize only has to toggle visibility.
    _navBlock->setVisible(state.narrow);
    connect(&state, &SettingsPageState::narrowChanged, this, [this](bool narrow) { _navBlock->setVisible(narrow); });
    _settings.onChange({ThemeProvider::Setting::Appearance, ThemeProvider::Setting::Display}, this,
                       &AppearanceSection::refresh);
    refresh();
}

// Finds the swatch by the `themeId` property set in `buildThemeRow()`; null when the registry
// listed no such theme.
QAbstractButton* AppearanceSection::themeSwatch(const QString& themeId) const {
    for (QAbstractButton* swatch : _swatches) {
        if (swatch->property("themeId").toString() == themeId) return swatch;
    }
    return nullptr;
}

QWidget* AppearanceSection::buildThemeRow() {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("themeSelector"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    ThemeRegistry::initialize();
    for (const std::shared_ptr<AppTheme>& theme : ThemeRegistry::all()) {
        const QString id = theme->id();
        auto* swatch = new ThemeSwatchButton(swatchColoursOf(id), row);
        swatch->setObjectName(QStringLiteral("themeSwatch_") + id);
        // `refresh()` and `themeSwatch()` recognise a swatch by this property, so it must hold the
        // same id that `setThemeStyle()` stores.
        swatch->setProperty("themeId", id);
        swatch->setText(_translate(QStringLiteral("theme_") + id));
        swatch->setAccessibleName(swatch->text());
        ThemeProvider* settings = &_settings;
        connect(swatch, &QAbstractButton::clicked, this, [settings, id, this] {
            settings->setThemeStyle(id);
            // A click has already toggled the button: pressing the current theme's swatch unchecks
            // it. Reading the stored style back checks it again and clears the others.
            refresh();
        });
        layout->addWidget(swatch, 1);
        _swatches.append(swatch);
    }
    return row;
}

QWidget* AppearanceSection::buildTextScale() {
    const ThemeData& theme = ThemeData::current();
    auto* block = new QWidget(this);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(text_labels::wrapped(_translate(QStringLiteral("text_size")), block, {.pixelSize = 14, .weight = QFont::DemiBold}));
    auto* box = new QFrame(block);
    box->setObjectName(QStringLiteral("textScaleBox"));
    // The selector names the box because QLabel derives from QFrame: a bare `QFrame` rule would
    // draw the border round the labels inside as well.
    box->setStyleSheet(QStringLiteral("QFrame#textScaleBox { border: 1px solid %1; border-radius: 12px; }")
                           .arg(cssColor(withAlpha(theme.colors.outline, 0.3))));
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(16, 12, 16, 12);
    inner->setSpacing(4);
    _preview = text_labels::wrapped(QStringLiteral("Aa"), box, {.pixelSize = 24, .weight = QFont::DemiBold});
    _preview->setObjectName(QStringLiteral("textScalePreview"));
    _preview->setAlignment(Qt::AlignCenter);
    inner->addWidget(_preview);
    _levelLabel = text_labels::wrapped(QString(), box, {.pixelSize = 13, .weight = QFont::Normal});
    _levelLabel->setObjectName(QStringLiteral("textScaleLabel"));
    _levelLabel->setAlignment(Qt::AlignCenter);
    inner->addWidget(_levelLabel);
    _slider = new TextScaleSlider(box);
    _slider->setObjectName(QStringLiteral("textScaleSlider"));
    // Slider positions are indices into `kTextScaleLevels`, here 0 to 4. This range is also what
    // keeps the unchecked array access in the `valueChanged` handler within bounds.
    _slider->setRange(0, static_cast<int>(appearance_rules::kTextScaleLevels.size()) - 1);
    // Qt's default page step is 10, which would jump from one end of the five stops to the other.
    _slider->setPageStep(1);
    _slider->setTickPosition(QSlider::TicksBelow);
    _slider->setTickInterval(1);
    _slider->setAccessibleName(_translate(QStringLiteral("text_size")));
    // The handle is 16 px high on a 4 px groove, so a margin of -(16 - 4) / 2 = -6 px centres it;
    // change the three together.
    _slider->setStyleSheet(QStringLiteral("QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }"
                                          " QSlider::sub-page:horizontal { background: %2; border-radius: 2px; }"
                                          " QSlider::handle:horizontal { background: %2; width: 16px; height: 16px;"
                                          " margin: -6px 0; border-radius: 8px; }")
                               .arg(cssColor(withAlpha(theme.colors.primary, 0.25)), cssColor(theme.colors.primary)));
    ThemeProvider* settings = &_settings;
    connect(_slider, &QSlider::valueChanged, this, [settings](int index) {
        settings->setTextScaleFactor(appearance_rules::kTextScaleLevels[static_cast<size_t>(index)]);
    });
    inner->addWidget(_slider);
    auto* ends = new QHBoxLayout;
    ends->addWidget(text_labels::wrapped(QStringLiteral("A"), box, {.pixelSize = 12, .weight = QFont::Normal}));
    ends->addStretch(1);
    ends->addWidget(text_labels::wrapped(QStringLiteral("A"), box, {.pixelSize = 20, .weight = QFont::DemiBold}));
    inner->addLayout(ends);
    layout->addWidget(box);
    return block;
}

QWidget* AppearanceSection::buildNavStyle() {
    const ThemeData& theme = ThemeData::current();
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("navStyleSelector"));
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QColor muted = withAlpha(theme.colors.onSurface, theme.colors.dark ? 0.8 : 0.65);
    QLabel* label = text_labels::wrapped(_translate(QStringLiteral("nav_style_label")), block, {.pixelSize = 14, .weight = QFont::DemiBold});
    label->setStyleSheet(style_sheets::ink(cssColor(muted)));
    layout->addWidget(label);
    QLabel* desc = text_labels::wrapped(_translate(QStringLiteral("nav_style_desc")), block, {.pixelSize = 12, .weight = QFont::Normal});
    desc->setStyleSheet(style_sheets::ink(cssColor(muted)));
    layout->addWidget(desc);
    auto* options = new QHBoxLayout;
    options->setSpacing(12);
    ThemeProvider* settings = &_settings;
    // The helper captures by reference, which is fine as it runs only within this function. The
    // click handler inside outlives the call and therefore copies `settings` and `bottom`.
    const auto option = [&](const char* name, const QString& icon, const QString& key, bool bottom) {
        auto* button = new NavStyleOption(icon, block);
        button->setObjectName(QLatin1String(name));
        button->setText(_translate(key));
        button->setAccessibleName(button->text());
        connect(button, &QAbstractButton::clicked, this, [this, settings, bottom] {
            settings->setBottomNavEnabled(bottom);
            refresh();
        });
        options->addWidget(button, 1);
        return button;
    };
    _sideMenu = option("navStyleSideMenu", QStringLiteral("menu"), QStringLiteral("nav_style_side_menu"), false);
    _bottomBar = option("navStyleBottomBar", QStringLiteral("dock"), QStringLiteral("nav_style_bottom_bar"), true);
    layout->addLayout(options);
    return block;
}

// Copies the stored settings into the controls without writing anything back. The slider and the
// switch need their signals blocked for that; the choice buttons do not, as they are connected
// through `clicked`, which `setChecked()` does not emit.
void AppearanceSection::refresh() {
    const ThemeData& theme = ThemeData::current();
    for (QAbstractButton* swatch : _swatches) {
        swatch->setChecked(swatch->property("themeId").toString() == _settings.themeStyle());
        // `setChecked()` does nothing when the state stays the same, so the repaint is requested
        // explicitly to pick up changed theme colours.
        swatch->update();
    }
    const int level = appearance_rules::nearestTextScaleLevel(_settings.textScaleFactor());
    {
        // A stored factor may lie between stops. With 1.2 the slider goes to level 2, and an
        // unblocked `valueChanged` would then overwrite the stored 1.2 with 1.15.
        const QSignalBlocker quiet(_slider);
        _slider->setValue(level);
    }
    QFont font = _preview->font();
    // Scales the preview's base size of 24 px by the shown stop: 0.85 gives 20.4, rounded to 20,
    // and 1.4 gives 33.6, rounded to 34.
    font.setPixelSize(qRound(24 * appearance_rules::kTextScaleLevels[static_cast<size_t>(level)]));
    _preview->setFont(font);
    _preview->setStyleSheet(style_sheets::ink(theme.colors.primary));
    _levelLabel->setText(_translate(appearance_rules::textScaleLabelKey(level)));
    {
        // The inner toggle is blocked, not the row, since the change starts there; otherwise
        // showing the setting could store it again.
        const QSignalBlocker quiet(_reducedMotion->toggle());
        _reducedMotion->toggle()->setChecked(_settings.reducedMotion());
    }
    _sideMenu->setChecked(!_settings.bottomNavEnabled());
    _bottomBar->setChecked(_settings.bottomNavEnabled());
    _sideMenu->update();
    _bottomBar->update();
}
