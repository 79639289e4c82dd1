/*
 * Keeps the open spinner dialog in a static guarded pointer that show() sets and hide() clears.
 * The dialog ignores the user's attempts to close it, so finish(), called by hide(), is its way
 * out.
 */
#include "widgets/controls/busy_overlay.h"

#include <QCloseEvent>
#include <QDialog>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

class BusyOverlayDialog final : public QDialog {
public:
    explicit BusyOverlayDialog(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog) {
        setModal(true);
        setAttribute(Qt::WA_TranslucentBackground);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* spinner = new QProgressBar(this);
        // An empty range makes the bar indeterminate.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(64, 8);
        layout->addWidget(spinner, 0, Qt::AlignCenter);
        setFixedSize(64, 64);
    }
    void finish() {
        // The flag must be up before accept(), so that a close event arising from it is not
        // ignored.
        _finishing = true;
        accept();
    }

protected:
    // QDialog turns Escape into reject(), so an empty body keeps the spinner up.
    void reject() override {}
    void closeEvent(QCloseEvent* event) override {
        if (!_finishing) event->ignore();
    }

private:
    bool _finishing = false;
};

QPointer<BusyOverlayDialog>& currentBusyOverlay() {
    static QPointer<BusyOverlayDialog> overlay;
    return overlay;
}

}  // namespace

namespace busy_overlay {

void show(QWidget* context, const QString& objectName) {
    if (currentBusyOverlay() || !context) return;
    auto* overlay = new BusyOverlayDialog(context->window());
    overlay->setObjectName(objectName);
    overlay->setAttribute(Qt::WA_DeleteOnClose);
    overlay->open();
    currentBusyOverlay() = overlay;
}

void hide() {
    QPointer<BusyOverlayDialog> overlay = currentBusyOverlay();
    // The shared pointer is cleared first, so a show() triggered while the dialog finishes is not
    // turned away.
    currentBusyOverlay() = nullptr;
    if (overlay) overlay->finish();
}

}  // namespace busy_overlay
