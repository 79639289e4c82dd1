#pragma once

// Modal layers drawn inside the window: a scrim over everything and one panel. A tap on the
// scrim or Escape closes the layer. While open the layer holds the keyboard focus (Tab cycles
// inside it); closing gives the focus back to the widget that had it. ModalBottomSheet places its
// panel at the bottom edge.
//
// WindowSheet is the same idea for a sheet that must be a window of its own (a dialog callers
// can find and close): a frameless popup kept inside the window it opens over.

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

class ModalOverlay : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModalOverlay)

public:
    // The panel that holds the content; children go into panelLayout().
    QWidget* panel() const { return _panel; }
    QVBoxLayout* panelLayout() const { return _panelLayout; }
    void setScrimColor(const QColor& color);
    // Closes and deletes the layer (later, so a tap handler inside it may finish).
    void close();

signals:
    void closed();

protected:
    explicit ModalOverlay(QWidget* host);
    // Places the panel inside the host's rectangle.
    virtual void placePanel() = 0;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Moves the focus to the layer's next (or previous) control; false when it has none.
    bool focusStep(bool next);

    QWidget* _panel;
    QVBoxLayout* _panelLayout;
    QColor _scrim;
    QPointer<QWidget> _returnFocus;
    bool _closing = false;
};

class ModalBottomSheet final : public ModalOverlay {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModalBottomSheet)

public:
    // A sheet over the context's window with the given background and top corner radius,
    // holding `content` (the sheet takes it over).
    static ModalBottomSheet* open(QWidget* context, QWidget* content, const QColor& background,
                                  int topRadius = 20);

    // The sheet open over the window of `context`, if any.
    static ModalBottomSheet* openOn(QWidget* context);

protected:
    void placePanel() override;

private:
    explicit ModalBottomSheet(QWidget* host);
};

// The panel background painter used by the layers: a filled shape with chosen corner radii.
class RoundedPanel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RoundedPanel)

public:
    explicit RoundedPanel(QWidget* parent = nullptr);
    void setBackground(const QColor& color);
    // Radii of the top and bottom corners.
    void setRadii(qreal top, qreal bottom);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _background = Qt::white;
    qreal _top = 0;
    qreal _bottom = 0;
};

// Dims a window while a sheet of it is open; input never reaches it (the sheet holds it).
class WindowScrim final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowScrim)

public:
    WindowScrim(QWidget* window, const QColor& color);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _color;
};

// A sheet as a frameless popup window over its parent's window, so that no window manager
// decorates or places it: it lies inside that window (bottom edge, centred, at most
// maxSheetWidth wide and 90 % of the window's height), dims the window while open, takes the
// keyboard focus (initialFocus(), else itself), and closes on Escape or a click outside, which
// the window beneath never receives. The focus then goes back to the widget that had it.
class QBoxLayout;

class WindowSheet : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowSheet)

public:
    // The rectangle of `window` on the screen (global coordinates).
    static QRect windowArea(const QWidget* window);
    // Where a bottom sheet of the wanted size lies in `area`: clamped to it on every side.
    static QRect bottomSheetRect(const QRect& area, const QSize& wanted, int maxWidth);
    // `rect` moved (not resized) as little as needed to lie inside `area`, on each axis where it fits.
    static QRect keptInside(const QRect& rect, const QRect& area);

protected:
    explicit WindowSheet(QWidget* parent, int maxSheetWidth = 560);
    // The widget that takes the focus when the sheet opens.
    virtual QWidget* initialFocus() const { return nullptr; }
    // Moves and sizes the sheet inside its window.
    void place();
    // The grey handle at the top of a sheet, centred in `layout`.
    void addDragHandle(QBoxLayout* layout);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int _maxWidth;
    QPointer<QWidget> _window;
    QPointer<QWidget> _returnFocus;
    QPointer<WindowScrim> _scrim;
};
