#pragma once

// Modal layers drawn inside the window: a scrim over everything and one panel. A tap on the
// scrim closes the layer. ModalBottomSheet places its panel at the bottom edge.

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

private:
    QWidget* _panel;
    QVBoxLayout* _panelLayout;
    QColor _scrim;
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
