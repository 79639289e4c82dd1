#pragma once

// The QR scan screen (route "/scan-qr"): an app bar over the invitation reader, which connects
// to the library whose code it reads and then leaves the route with true.

#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "screens/invite/scan_contact_view.h"

class ScanQrScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScanQrScreen)

public:
    using Dependencies = ScanContactView::Dependencies;

    explicit ScanQrScreen(Dependencies deps, QWidget* parent = nullptr);
    ~ScanQrScreen() override;

    ScanContactView* view() const { return _view; }
    bool usesCamera() const { return _view->usesCamera(); }
    bool handleCodes(const QStringList& texts) { return _view->handleBarcodes(texts); }
    QCoro::Task<> openImageFile() { return _view->openImageFile(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void leave();

    ShellNavigator* _navigator = nullptr;
    ScanContactView* _view = nullptr;
};
