#pragma once

// The button of the QR scanners that opens a picture of a code (a screenshot, a photo): filled
// and the default without a camera, when it is the way in; outlined beside the camera picture.

class QPushButton;
class QString;
class QWidget;

QPushButton* makeQrImageButton(bool cameraShown, const QString& text, const QString& objectName, QWidget* parent);
