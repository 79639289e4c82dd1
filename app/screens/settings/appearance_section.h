#pragma once

// The appearance section of the settings page: the colour theme, the text size, reduced motion
// and, on narrow windows, the navigation style. Each control writes its setting at once; the section shows
// what the settings store holds.

#include <array>

#include <QWidget>

#include "screens/settings/settings_sections.h"

class QAbstractButton;
class QLabel;
class QSlider;
class SettingsSwitchRow;

namespace appearance_rules {

// The text size stops, smallest first.
constexpr std::array<double, 5> kTextScaleLevels{0.85, 1.0, 1.15, 1.3, 1.4};
// The stop nearest to `factor`; on a tie the smaller stop.
int nearestTextScaleLevel(double factor);
// "text_size_small", "text_size_default" or "text_size_large".
QString textScaleLabelKey(int level);

}  // namespace appearance_rules

namespace appearance_section {

SettingsSection section();

}  // namespace appearance_section

class AppearanceSection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppearanceSection)

public:
    AppearanceSection(const SettingsSectionServices& services, SettingsPageState& state, QWidget* parent = nullptr);

    QAbstractButton* themeSwatch(const QString& themeId) const;
    QSlider* textScaleSlider() const { return _slider; }
    QWidget* navStyleBlock() const { return _navBlock; }
    QAbstractButton* sideMenuOption() const { return _sideMenu; }
    QAbstractButton* bottomBarOption() const { return _bottomBar; }
    SettingsSwitchRow* reducedMotionRow() const { return _reducedMotion; }

private:
    QWidget* buildThemeRow();
    QWidget* buildTextScale();
    QWidget* buildNavStyle();
    void refresh();

    ThemeProvider& _settings;
    TranslateFn _translate;
    QList<QAbstractButton*> _swatches;
    QLabel* _preview = nullptr;
    QLabel* _levelLabel = nullptr;
    QSlider* _slider = nullptr;
    QWidget* _navBlock = nullptr;
    QAbstractButton* _sideMenu = nullptr;
    QAbstractButton* _bottomBar = nullptr;
    SettingsSwitchRow* _reducedMotion = nullptr;
};
