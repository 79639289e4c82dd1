/*
 * Installs a row layout on the given widget, which must not have one yet, and returns an empty
 * column to fill.
 */
#include "widgets/controls/centred_column.h"

#include <QHBoxLayout>
#include <QWidget>

QWidget* centredColumn(QWidget* content, const QMargins& margins, int maxWidth, int sideStretch) {
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(margins);
    auto* column = new QWidget(content);
    column->setMaximumWidth(maxWidth);
    row->addStretch(sideStretch);
    // With a sideStretch of 10 the width is shared 10:100:10 until the column reaches its maximum.
    row->addWidget(column, 100);
    row->addStretch(sideStretch);
    return column;
}
