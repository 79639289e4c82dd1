#pragma once

// The full list of the library's notifications ("/notifications"): category chips, one row per
// notification (a list view over a model), mark-all-read and clear-all in the app bar. Opening it marks everything read.
// Everything shown comes from the notification holder; the screen rebuilds on its changes.

#include <functional>

#include <QDateTime>
#include <QList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class PeersBackend;
class NotificationListModel;
class NotificationListView;
class NotificationProvider;
class QAbstractButton;
class QPushButton;
class QHBoxLayout;
class QStackedWidget;
class ShellAppBarSlot;
class ShellNavigator;
class ThemeProvider;
namespace corewire { struct CoreNotification; }

class NotificationsScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationsScreen)

public:
    struct Dependencies {
        NotificationProvider* notifications = nullptr;
        ThemeProvider* settings = nullptr;
        ShellNavigator* navigator = nullptr;
        TranslateFn translate;
        std::function<QDateTime()> now;
        // Where a wishlist match found in a peer's catalogue looks that peer up.
        PeersBackend* peers = nullptr;
    };

    explicit NotificationsScreen(Dependencies deps, QWidget* parent = nullptr);

    NotificationListModel* model() const { return _model; }
    NotificationListView* listView() const { return _view; }
    QList<QPushButton*> chips() const { return _chips; }
    // The app bar's actions; null while not offered.
    QAbstractButton* markAllReadAction() const;
    QAbstractButton* clearAllAction() const;
    // The confirmation of clear all; its accept starts the clearing.
    void confirmClearAll();

private:
    QString tr(const QString& key) const;
    QCoro::Task<> open();
    void rebuild();
    void rebuildChips();
    void rebuildBody();
    void onTapped(const corewire::CoreNotification& n);
    QCoro::Task<> followWishlistMatch(corewire::CoreNotification n);
    void push(const QString& location, const QVariant& extra = QVariant());

    Dependencies _deps;
    ShellAppBarSlot* _appBar = nullptr;
    QHBoxLayout* _chipRow = nullptr;
    QList<QPushButton*> _chips;
    QStackedWidget* _body = nullptr;
    NotificationListModel* _model = nullptr;
    NotificationListView* _view = nullptr;
    bool _offerMarkAll = false;
    bool _offerClearAll = false;
};
