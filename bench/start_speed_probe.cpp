// Loaded into the real executable by start_speed_bench (LD_PRELOAD), so that the application
// runs unchanged: once the library's book list has painted a frame with its books, it writes the
// milliseconds since the application object was made to the descriptor named by
// SHELVIO_START_PROBE_FD, then closes the main window, which quits through the normal path.
// Without that variable it does nothing.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace start_speed_probe {

using Clock = std::chrono::steady_clock;

// True when `watched` is the viewport of an item view in the book list that shows books.
bool isFilledBookList(QObject* watched) {
    auto* viewport = qobject_cast<QWidget*>(watched);
    if (!viewport) return false;
    auto* view = qobject_cast<QAbstractItemView*>(viewport->parentWidget());
    if (!view || view->viewport() != viewport || !view->model() || view->model()->rowCount() == 0) return false;
    for (QObject* up = view->parent(); up; up = up->parent()) {
        if (up->inherits("BookListScreen")) return true;
    }
    return false;
}

class Probe final : public QObject {
public:
    Probe(int fd, QObject* parent) : QObject(parent), _fd(fd), _created(Clock::now()) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (_seen || event->type() != QEvent::Paint || !isFilledBookList(watched)) return false;
        _seen = true;
        // Reported once this paint has been handled.
        QTimer::singleShot(0, this, [this] { report(); });
        return false;
    }

private:
    void report() {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - _created).count();
        char line[64];
        const int n = std::snprintf(line, sizeof line, "%.1f\n", ms);
        if (n > 0 && ::write(_fd, line, size_t(n)) < 0) std::perror("start probe");
        ::close(_fd);
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window->inherits("MainWindow")) window->close();
        }
    }

    int _fd;
    Clock::time_point _created;
    bool _seen = false;
};

void install() {
    const char* fd = std::getenv("SHELVIO_START_PROBE_FD");
    if (!fd || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // Processes the application starts run without the probe.
    unsetenv("LD_PRELOAD");
    auto* probe = new Probe(std::atoi(fd), QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(probe);
}

Q_COREAPP_STARTUP_FUNCTION(install)

}  // namespace start_speed_probe
