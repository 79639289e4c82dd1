#pragma once

// The top of the settings page while nothing is searched: the springboard (goal tiles that
// each open one capability in a sheet) and the quick presets (three buttons that switch whole
// sets of modules). The same sheets open for "/settings?focus=wifi|public|backup|language".

#include <optional>

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "screens/settings/settings_sections.h"
#include "theme/status_colors.h"

class QGridLayout;
class QLabel;
class QVBoxLayout;
struct ThemeData;

namespace settings_springboard {

enum class Goal { Backup, Public, Wifi, SyncDevices, Language, SetCountry, SetCity };

struct GoalTileSpec {
    Goal goal;
    QString icon;
    QString labelKey;
    bool active = false;

    bool operator==(const GoalTileSpec&) const = default;
};

struct SpringboardFacts {
    bool hasRegistration = false;
    bool listed = false;
    bool discoveryOn = false;
    int readingLanguages = 0;
    QString country;
    bool hasCityId = false;
};

// The tiles present for these facts, in order.
QList<GoalTileSpec> tiles(const SpringboardFacts& facts);
// One tile per row up to 600 wide, two beyond.
int tilesPerRow(int windowWidth);

struct PresetSpec {
    QString id;
    QString labelKey;
    QString icon;
    QColor tint;
};
const QList<PresetSpec>& presets();
// A preset's tile: a tint of its colour over the card surface, its label and icon readable on it.
status_colors::Pill presetColors(const ThemeData& theme, const QColor& tint);

// A sheet over `context`'s window holding `content` (taken over), with a drag handle and, when
// a title key is given, a title row; at most 85 % of the window high, scrolling inside.
// Completes once it is open.
QCoro::Task<> showCapabilitySheet(QWidget* context, const TranslateFn& translate, QList<QWidget*> content,
                                  QString icon = QString(), QString titleKey = QString());
// Opens the sheet of a focus name; false for a name that has none.
bool openFocusSheet(QWidget* context, const SettingsSectionServices& services, const QString& focus);
// Opens what a tile's tap opens.
void openGoal(QWidget* context, const SettingsSectionServices& services, const GoalTileSpec& tile);

// The block above the sections; null without the services it needs.
QWidget* build(SettingsSectionContext& context);

}  // namespace settings_springboard

// A goal tile: icon and label, with a check badge while the goal is reached.
class SpringboardGoalTile final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SpringboardGoalTile)

public:
    SpringboardGoalTile(const QString& icon, const QString& label, bool active, QWidget* parent);
    bool active() const { return _active; }
    QSize sizeHint() const override { return {220, 64}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString _icon;
    bool _active;
};

class SettingsSpringboard final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsSpringboard)

public:
    SettingsSpringboard(const SettingsSectionServices& services, SettingsPageState& state, QWidget* parent = nullptr);
    QList<SpringboardGoalTile*> goalTiles() const { return _tiles; }
    QGridLayout* grid() const { return _grid; }
    QAbstractButton* presetButton(const QString& id) const;

signals:
    // A preset was applied and its message shown.
    void presetApplied(const QString& id);

private:
    void rebuildTiles();
    QCoro::Task<> applyPreset(QString id, QString label);

    const SettingsSectionServices& _services;
    SettingsPageState& _state;
    QWidget* _tileHost = nullptr;
    QGridLayout* _grid = nullptr;
    QList<SpringboardGoalTile*> _tiles;
    QList<QAbstractButton*> _presets;
};
