/*
 * Supplies the display half of the level and badge celebrations, plus the pair of hooks wrapped
 * around a change. The hooks take the levels beforehand and later hand them, with a display bound
 * to the caller's window, to the celebration code. That display holds translated strings and a
 * guarded window pointer, so it needs neither the translator nor the calling widget afterwards.
 */
#include "widgets/messages/milestone_display.h"

#include <algorithm>
#include <array>

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "widgets/messages/celebration_overlays.h"

namespace milestone_display {
namespace {

QString translated(const TranslateFn& translate, const QString& key) { return translate ? translate(key) : key; }

class WindowDisplay final : public CelebrationDisplay {
public:
    WindowDisplay(QWidget* window, const TranslateFn& translate)
        : _window(window), _tierNames(celebrations::trackTierNames(translate)),
          _title(translated(translate, QStringLiteral("new_badge_unlocked"))),
          _caption(translated(translate, QStringLiteral("level_up"))) {
        // The enum value is the array index, so each track must be numbered 0 to 3 to fit the four
        // slots.
        for (GamificationTrack track : kGamificationTracks) {
            _trackNames[static_cast<size_t>(track)] = translated(translate, QLatin1String(trackMeta(track).labelKey));
        }
        for (int i = 0; i < 4; ++i) _badgeNames[i] = translated(translate, celebrations::getBadgeInfo(i).nameKey);
    }

    // The guarded pointer turns null once the window is destroyed; a hidden window counts as not
    // shown too.
    bool isShown() const override { return _window && _window->isVisible(); }

    void showLevelUp(const TrackLevelUp& up) override {
        celebrations::showLevelUp(_window, celebrations::trackLevelLabel(up.newLevel, _tierNames), up.newLevel,
                                  QColor::fromRgba(gamification_levels::levelColor(up.newLevel)),
                                  QLatin1String(trackMeta(up.track).icon), _trackNames[static_cast<size_t>(up.track)],
                                  [caption = _caption](const QString&) { return caption; });
    }

    void showBadgeUnlock(int badgeIndex) override {
        const celebrations::BadgeInfo badge = celebrations::getBadgeInfo(badgeIndex);
        // The clamp keeps the name lookup inside its four slots: 7 reads slot 3 and -1 reads slot
        // 0.
        celebrations::showBadgeUnlock(_window, badge.assetPath, badge.color, _badgeNames[std::clamp(badgeIndex, 0, 3)],
                                      _title);
    }

private:
    QPointer<QWidget> _window;
    QStringList _tierNames;
    QString _title;
    QString _caption;
    std::array<QString, 4> _trackNames;
    std::array<QString, 4> _badgeNames;
};

}  // namespace

std::shared_ptr<CelebrationDisplay> onWindowOf(QWidget* context, const TranslateFn& translate) {
    QWidget* window = context ? context->window() : nullptr;
    if (!window) return nullptr;
    return std::make_shared<WindowDisplay>(window, translate);
}

}  // namespace milestone_display

// The hooks keep a plain pointer to `games`, which must therefore outlive every copy of them.
MilestoneHooks MilestoneHooks::over(GamesBackend& games, TranslateFn translate) {
    GamesBackend* backend = &games;
    MilestoneHooks hooks;
    hooks.snapshot = [backend] { return MilestoneCelebration::snapshot(*backend); };
    hooks.celebrate = [backend, translate = std::move(translate)](QWidget* context, std::optional<TrackLevels> before) {
        // Without earlier levels there is nothing to compare with, so no display is built.
        if (!before) return;
        MilestoneCelebration::celebrate(*backend, std::move(before), milestone_display::onWindowOf(context, translate));
    };
    return hooks;
}
