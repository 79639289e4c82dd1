#pragma once

// The chapter list of an audiobook version in a sheet from the window's bottom: the chapter's
// number in a small circle (filled for the current one), its title on at most two lines and its
// length. Enter or a click picks a chapter and closes the sheet.

#include <functional>

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>

#include "services/audiobook_records.h"

class QListView;
class QWidget;

class AudioChapterModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AudioChapterModel)

public:
    enum Role { NumberRole = Qt::UserRole + 1, DurationRole, CurrentRole };
    AudioChapterModel(QList<AudioChapter> chapters, int current, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<AudioChapter> _chapters;
    int _current;
};

class AudioChapterDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AudioChapterDelegate)

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

namespace audio_chapter_sheet {

// Opens the sheet over the window of `context`; `onPick` gets the chosen chapter's position.
// Returns the sheet's list (tests pick through it).
QListView* open(QWidget* context, const QString& heading, const QList<AudioChapter>& chapters, int current,
                std::function<void(int)> onPick);

}  // namespace audio_chapter_sheet
