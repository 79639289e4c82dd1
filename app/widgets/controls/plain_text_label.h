#pragma once

// A wrapping label that shows its text as typed (never as markup), named for tests and the
// accessibility tree, optionally at a pixel size and bold.

#include <QString>

class QLabel;
class QWidget;

QLabel* plainTextLabel(const QString& text, const char* objectName, QWidget* parent, int pixelSize = 0, bool bold = false);
