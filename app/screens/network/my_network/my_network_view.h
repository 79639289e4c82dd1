#pragma once

#include <QWidget>

class AppContext;

// The first tab of the network screen: this library's relations, local peers and borrowers.
class MyNetworkView : public QWidget {
    Q_OBJECT
public:
    explicit MyNetworkView(AppContext& context, QWidget* parent = nullptr);
    ~MyNetworkView() override;

    // Reloads every relation; without the indicator unless asked.
    void loadAll(bool showLoading = false);

signals:
    // The empty state's buttons: the screen opens its add-connection sheet or moves to Discover.
    void addConnectionRequested();
    void discoverRequested();

private:
    AppContext& _context;
};
