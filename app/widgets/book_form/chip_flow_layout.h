/*
 * A Qt layout whose height depends on its width: the parent asks for the height at a given width,
 * and the chips are then placed by the same calculation.
 */
#pragma once

// Lays chips out in rows that wrap at the available width.

#include <QLayout>
#include <QList>

class ChipFlowLayout final : public QLayout {
public:
    explicit ChipFlowLayout(QWidget* parent = nullptr, int spacing = 8);
    ~ChipFlowLayout() override;
    Q_DISABLE_COPY_MOVE(ChipFlowLayout)

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(_items.size()); }
    // Gives null past the end, which Qt relies on when it walks a layout.
    QLayoutItem* itemAt(int index) const override { return _items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // Measures only; no chip is moved.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect& rect) override;
    // Deletes every item and its widget.
    void clear();

private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> _items;
    int _gap;
};
