#pragma once

// Short messages at the bottom of the window: success and info for 3 seconds, error for 5,
// "working" with a spinner for 300. Each new message replaces the one on screen; messages never
// queue. A message with an action stays until dismissed unless the caller says otherwise.

#include <chrono>
#include <functional>
#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

struct SnackBarAction {
    QString label;
    std::function<void()> onPressed;
};

struct SnackBarOptions {
    std::optional<SnackBarAction> action;
    std::optional<std::chrono::milliseconds> duration;
    std::optional<bool> persist;
};

class SnackBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SnackBar)

public:
    enum class Kind { Success, Error, Info, Loading };

    SnackBar(Kind kind, const QString& message, const QColor& background, const QColor& foreground,
             std::chrono::milliseconds duration, const std::optional<SnackBarAction>& action, bool persist,
             QWidget* parent);

    Kind kind() const { return _kind; }
    QString message() const;
    std::chrono::milliseconds duration() const { return _duration; }
    bool persists() const { return _persist; }
    QColor background() const { return _background; }
    QColor foreground() const { return _foreground; }
    // Runs while the message closes by itself; inactive for a persistent one.
    QTimer* closeTimer() const { return _timer; }
    QPushButton* actionButton() const { return _actionButton; }
    // Removes the message (the action button does the same after its callback).
    void dismiss();
    void startTimer();
    QSize sizeHint() const override;

signals:
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind _kind;
    QColor _background;
    QColor _foreground;
    std::chrono::milliseconds _duration;
    bool _persist;
    QLabel* _message;
    QPushButton* _actionButton = nullptr;
    QTimer* _timer;
};

// The one messenger of a window: keeps the current snack bar placed at the window's bottom,
// above the floating action button of the page on screen.
class SnackBarMessenger final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SnackBarMessenger)

public:
    // The messenger of the context's window, created on first use.
    static SnackBarMessenger* of(QWidget* context);
    // A page's floating action button: a message never covers it while it shows.
    static void markFloatingAction(QWidget* button);
    SnackBar* current() const { return _current; }
    void hideCurrent();
    void show(SnackBar* bar);
    QWidget* window() const { return _window; }
    void place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit SnackBarMessenger(QWidget* window);

    QWidget* _window;
    QPointer<SnackBar> _current;
};

class AppSnackBar final {
public:
    AppSnackBar() = delete;

    static SnackBar* success(QWidget* context, const QString& message, const SnackBarOptions& options = {});
    static SnackBar* error(QWidget* context, const QString& message, const SnackBarOptions& options = {});
    static SnackBar* info(QWidget* context, const QString& message, std::optional<SnackBarAction> action = std::nullopt);
    static SnackBar* loading(QWidget* context, const QString& message);

private:
    enum class BgColor { success, error, info };
    static SnackBar* _show(QWidget* context, BgColor bgColor, std::chrono::milliseconds duration,
                           const QString& message, SnackBar::Kind kind, const std::optional<SnackBarAction>& action,
                           std::optional<bool> persist);
};

// A small spinning arc (the loading mark and the popover's loading state).
class ProgressSpinner final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProgressSpinner)

public:
    ProgressSpinner(const QColor& color, int size, qreal strokeWidth, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor _color;
    qreal _stroke;
    int _angle = 0;
    QTimer* _tick;
};
