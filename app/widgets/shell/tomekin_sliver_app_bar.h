#pragma once

// The app bar for screens with nested scrolling: it floats above the content, slides away while
// the user scrolls down and snaps back as soon as they scroll up.

#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;
class TomekinAppBar;

class TomekinSliverAppBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TomekinSliverAppBar)

public:
    // Takes over the bar and the scrolling content.
    TomekinSliverAppBar(TomekinAppBar* bar, QAbstractScrollArea* content, bool forceElevated = false,
                        QWidget* parent = nullptr);

    TomekinAppBar* bar() const { return _bar; }
    bool barShown() const;
    // The enclosing scroll view's flag that its inner content is scrolled.
    void setForceElevated(bool value) { _forceElevated = value; }
    bool forceElevated() const { return _forceElevated; }

private:
    void onScrolled(int value);

    TomekinAppBar* _bar;
    QPointer<QAbstractScrollArea> _content;
    bool _forceElevated;
    int _lastValue = 0;
};
