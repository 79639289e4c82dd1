#pragma once

// The follow requests waiting for this library's answer at the directory hub: a section at the
// top of the My network tab (collapsible, the first two requests, a button to see them all) and
// the sheet that lists every waiting request, following the directory as it changes.

#include <QFrame>
#include <QList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/hub_follow.h"
#include "utils/translation_lookup.h"

class HubDirectoryProvider;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// One request: the follower, and approve, reject and (in its menu) block.
class HubFollowRequestTile final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubFollowRequestTile)

public:
    HubFollowRequestTile(HubFollow request, HubDirectoryProvider& hub, TranslateFn translate, QWidget* parent = nullptr);

    // The follower's name, else its node id.
    static QString shownName(const HubFollow& request, const HubDirectoryProvider& hub);
    QPushButton* approveButton() const { return _approve; }
    QPushButton* rejectButton() const { return _reject; }
    QToolButton* menuButton() const { return _menu; }
    // The menu's single entry.
    void block();

private:
    QCoro::Task<> approve();

    HubFollow _request;
    HubDirectoryProvider& _hub;
    QPushButton* _approve = nullptr;
    QPushButton* _reject = nullptr;
    QToolButton* _menu = nullptr;
};

class HubRequestsSection final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubRequestsSection)

public:
    // `legacyNote`: the directory is switched off, so the requests come from an earlier time.
    HubRequestsSection(QList<HubFollow> requests, HubDirectoryProvider& hub, bool legacyNote, TranslateFn translate,
                       QWidget* parent = nullptr);

    bool expanded() const { return _expanded; }
    void setExpanded(bool expanded);
    static constexpr int kShownInSection = 2;

private:
    void rebuild();

    QList<HubFollow> _requests;
    HubDirectoryProvider& _hub;
    bool _legacyNote;
    TranslateFn _translate;
    bool _expanded = true;
    QVBoxLayout* _body = nullptr;
    QWidget* _content = nullptr;
    QToolButton* _arrow = nullptr;
};

namespace hub_follow_requests {

// The sheet of every waiting request over `context`'s window ("hubRequestsSheet"); completes
// when it closed.
QCoro::Task<> showHubFollowRequestsSheet(QWidget* context, HubDirectoryProvider& hub, TranslateFn translate);

}  // namespace hub_follow_requests
