#pragma once

// A column at most `maxWidth` wide, centred in `content` between two stretches (of
// `sideStretch` each) within `margins`: the body of the pages whose text must not run the
// window's whole width.

#include <QMargins>

class QWidget;

QWidget* centredColumn(QWidget* content, const QMargins& margins, int maxWidth, int sideStretch = 0);
