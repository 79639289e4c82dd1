#pragma once

// The profile page ("/profile"): who this library is and how it is doing. The avatar with its
// editor, the name with its rename, the invitation link, the view and follower counts, then the user's
// reorderable sections: the statistics cards, the favourites, the gamification part, the yearly
// reading goal. The gamification status is kept for a minute across the page's instances
// (ProfileCache), so that coming back shows it at once and refreshes it behind.

#include <optional>

#include <QList>
#include <QStringList>

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_gamification.h"
#include "models/library_statistics.h"
#include "utils/translation_lookup.h"

class AppContext;
class AvatarImageView;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ReorderableSections;
struct SectionConfig;

// The network leaderboard section's body: it reads the leaderboard and refreshes it itself.
QWidget* buildNetworkLeaderboardSection(AppContext& context, QWidget* parent);

class ProfileScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProfileScreen)

public:
    explicit ProfileScreen(AppContext& context, QWidget* parent = nullptr);

    bool isLoading() const { return _isLoading; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<corewire::CoreGamificationStatus>& status() const { return _userStatus; }
    int followerCount() const { return _followerCount; }
    // The catalogue's views by connected libraries and by directory followers.
    qint64 peerViews() const { return _peerViews; }
    qint64 followerViews() const { return _followerViews; }
    // Fresh fetches finished (for the tests).
    int freshFetches() const { return _freshFetches; }
    ReorderableSections* sections() const { return _sections; }
    AvatarImageView* avatar() const { return _avatar; }

    // The statistics cards.
    const QStringList& statCardOrder() const { return _statCardOrder; }
    const QStringList& hiddenStatCards() const { return _hiddenStatCards; }
    bool isEditingStatCards() const { return _isEditingStatCards; }
    QStringList visibleStatCards() const;
    void setEditingStatCards(bool editing);
    void toggleStatCard(const QString& id);
    void moveStatCard(int from, int slot);
    void resetStatCards();

    // Forgets the cached status and fetches everything again (pull to refresh, the leaderboard).
    QCoro::Task<> refreshStatus();
    // Sends the goal, then fetches the status anew.
    QCoro::Task<> updateReadingGoal(int goal);
    // The rename after its dialog: nothing when `text` is blank or the name as shown.
    QCoro::Task<> renameLibrary(QString text, QString shownName);
    void openRenameDialog();
    void openAvatarSheet();
    void openGoalDialog();

signals:
    // A rename finished (changed or not), for the tests.
    void renameSettled();

private:
    QCoro::Task<> fetchStatus();
    QCoro::Task<> fetchFresh();
    QCoro::Task<> fetchSales();
    QCoro::Task<> fetchFollowerCount();
    QCoro::Task<> fetchViewStats();
    void loadStatCardPrefs();
    void saveStatCardOrder();
    void saveStatCardHidden();
    QString shownName() const;

    void showBody();
    QWidget* buildColumn();
    void refreshSections();
    QList<SectionConfig> sectionConfigs(const QStringList& ids);
    void rebuildStats();
    void rebuildGoal();
    void rebuildFollowers();
    void rebuildViews();
    QWidget* counterChip(const QString& icon, const QString& label, QWidget* parent);
    QWidget* buildStatsView(QWidget* parent);
    QWidget* buildStatsEdit(QWidget* parent);
    // The width the sections get: the page less its side padding, at most 900.
    int sectionWidth() const;
    void orderTabStops();
    void scheduleTabOrder();
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    static const QStringList kSectionIds;
    AppContext& _context;
    TranslateFn _translate;
    bool _isLoading = true;
    std::optional<corewire::CoreGamificationStatus> _userStatus;
    std::optional<QString> _error;
    int _followerCount = 0;
    qint64 _peerViews = 0;
    qint64 _followerViews = 0;
    std::optional<SalesFigures> _salesStats;
    QStringList _statCardOrder;
    QStringList _hiddenStatCards;
    bool _isEditingStatCards = false;
    int _freshFetches = 0;
    int _statsColumns = 0;
    bool _tabOrderQueued = false;

    QVBoxLayout* _layout;
    QWidget* _message = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _column = nullptr;
    AvatarImageView* _avatar = nullptr;
    QLabel* _name = nullptr;
    QWidget* _views = nullptr;
    QWidget* _followers = nullptr;
    ReorderableSections* _sections = nullptr;
    QPointer<QWidget> _statsHost;
    QPointer<QWidget> _goalHost;
    QPointer<QWidget> _favoritesHost;
    QPointer<QWidget> _gamificationHost;
    QPointer<QWidget> _leaderboardHost;
    QStringList _presentSections;
};
