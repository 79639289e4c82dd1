#include <QApplication>
#include <QLabel>
#include <QPointer>

#include "config/platform_init.h"
#include "utils/guarded_zone.h"

namespace {

QCoro::Task<> start(QPointer<QLabel> status) {
    const bool native = co_await platform_init::initCore(platform_init::defaultDatabasePath());
    if (status) {
        status->setText(native ? QStringLiteral("Shelvio — library database ready")
                               : QStringLiteral("Shelvio — running without the core library"));
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("shelvio"));
    QApplication::setOrganizationName(QStringLiteral("shelvio"));

    QLabel window(QStringLiteral("Shelvio — starting…"));
    window.setObjectName(QStringLiteral("startupStatus"));
    window.setAlignment(Qt::AlignCenter);
    window.resize(960, 640);
    window.show();

    zone::spawn(start(&window));
    return app.exec();
}
