#pragma once

// One library of the directory on the Discover tab: who it is, its place and the follow control.
// Keeps no state of its own: every change of the directory holder redraws it.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/hub_profile.h"
#include "screens/directory/directory_catalogue_rules.h"
#include "utils/translation_lookup.h"

class AppContext;
class HubDirectoryProvider;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class ShellNavigator;

// The follow control: a rounded chip, emphasised (tinted) unless it shows a pending follow;
// inert without an action.
class FollowChip final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FollowChip)

public:
    FollowChip(const QString& label, bool filled, const QColor& color, bool isDark, bool active, QWidget* parent = nullptr);
    bool filled() const { return _filled; }
    bool active() const { return _active; }
    QColor color() const { return _color; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _filled;
    QColor _color;
    bool _isDark;
    bool _active;
};

class DiscoverCard final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiscoverCard)

public:
    struct Dependencies {
        HubDirectoryProvider* hub = nullptr;
        ShellNavigator* navigator = nullptr;
        TranslateFn translate;
    };

    DiscoverCard(HubProfile profile, AppContext& context, QWidget* parent = nullptr);
    DiscoverCard(HubProfile profile, Dependencies deps, QWidget* parent = nullptr);
    ~DiscoverCard() override;

    const HubProfile& profile() const { return _profile; }

    bool isOwnLibrary() const;
    bool wantsToFollow() const;
    directory_rules::FollowControl followControl() const;
    // The parts drawn now (null when not shown).
    FollowChip* followChip() const { return _chip; }
    QWidget* busyIndicator() const { return _busy; }
    QAbstractButton* placeChip() const { return _place; }
    QWidget* wantsBadge() const { return _wants; }
    QLabel* badge() const { return _badge; }
    QLabel* ownTag() const { return _ownTag; }
    // Tasks the card started and that did not end (tests wait for 0).
    int runningTasks() const { return *_running; }

    // What a tap on the card, the place chip and the follow chip do.
    void openCatalogue();
    void filterByPlace();
    QCoro::Task<> onFollowTapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();
    void spawn(QCoro::Task<> task);
    QCoro::Task<> confirmUnfollow();

    HubProfile _profile;
    Dependencies _deps;
    std::shared_ptr<int> _running = std::make_shared<int>(0);
    QString _drawnKey;
    QVBoxLayout* _layout = nullptr;
    QWidget* _content = nullptr;
    QLabel* _badge = nullptr;
    QLabel* _ownTag = nullptr;
    QAbstractButton* _place = nullptr;
    FollowChip* _chip = nullptr;
    QWidget* _busy = nullptr;
    QWidget* _wants = nullptr;
};
