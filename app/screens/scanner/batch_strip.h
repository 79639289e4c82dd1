#pragma once

// The batch along the screen's left edge: one cover tile per entry, the first at the bottom.
// A tile opens its entry; its corner button (or Delete on the tile) removes it.

#include <QList>
#include <QWidget>

#include "screens/scanner/scan_rules.h"

class QVBoxLayout;

class BatchStrip final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BatchStrip)

public:
    BatchStrip(TranslateFn translate, QWidget* parent = nullptr);
    void setEntries(const QList<scan_rules::BatchedBook>& entries);
    int tileCount() const { return _tiles; }

signals:
    void openRequested(int index);
    void removeRequested(int index);

private:
    TranslateFn _translate;
    QVBoxLayout* _list = nullptr;
    int _tiles = 0;
};
