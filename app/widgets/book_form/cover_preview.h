#pragma once

// The cover panel of a stored book's form: a 72 by 108 preview (the cover, or a faint book icon
// when there is none or it cannot be decoded) beside a caption and the camera and file actions.
// Each new (cover, version) pair builds a new image view, so a file written again under the same
// name is decoded anew.

#include <QString>
#include <QWidget>

class CachedBookCover;
class QFrame;
class QPushButton;

class CoverPreview final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CoverPreview)

public:
    struct Texts {
        QString caption, takePhoto, chooseFile;
    };
    CoverPreview(Texts texts, bool cameraAvailable, QWidget* parent = nullptr);

    // `displayCover`: a file path ("/…") or a network value; "" for none.
    void setCover(const QString& displayCover, const QString& title, int version);
    // The display cover, "_" and the version; "" without a cover.
    QString viewKey() const { return _viewKey; }
    CachedBookCover* image() const { return _image; }
    QPushButton* cameraButton() const { return _camera; }
    QPushButton* fileButton() const { return _file; }

signals:
    void takePhotoRequested();
    void chooseFileRequested();

private:
    QWidget* placeholder(QWidget* parent) const;

    QFrame* _frame = nullptr;
    CachedBookCover* _image = nullptr;
    QWidget* _empty = nullptr;
    QPushButton* _camera = nullptr;
    QPushButton* _file = nullptr;
    QString _viewKey;
    QString _title;
};
