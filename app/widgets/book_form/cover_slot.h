#pragma once

// The cover panel of the book forms: the thumbnail (a placeholder during a lookup, the cover,
// or an empty box), a line of text, and the camera and file buttons. Blue while a lookup runs,
// green with a cover, grey without.

#include <QString>
#include <QWidget>

class CachedBookCover;
class QLabel;
class QStackedWidget;
class QToolButton;

class CoverSlot final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CoverSlot)

public:
    struct Texts {
        QString lookingUp, noCover, takePhoto, chooseFile;
    };
    enum class Tone { Fetching, Cover, Empty };

    CoverSlot(Texts texts, bool cameraAvailable, QWidget* parent = nullptr);

    void setState(const QString& coverUrl, const QString& title, bool fetching);
    Tone tone() const { return _tone; }
    QString coverUrl() const { return _coverUrl; }

signals:
    void takePhotoRequested();
    void chooseFileRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Texts _texts;
    Tone _tone = Tone::Empty;
    QString _coverUrl;
    QStackedWidget* _thumb = nullptr;
    QLabel* _fetching = nullptr;
    CachedBookCover* _cover = nullptr;
    QLabel* _empty = nullptr;
    QLabel* _text = nullptr;
    QToolButton* _camera = nullptr;
    QToolButton* _file = nullptr;
};
