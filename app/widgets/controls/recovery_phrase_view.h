#pragma once

// A recovery phrase as numbered words in a flowing grid, with a button that copies the phrase
// exactly as it was received. Assistive technology reads one label instead of the cells.

#include <QWidget>

#include "utils/translation_lookup.h"

class QGridLayout;
class QPushButton;

class RecoveryPhraseView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecoveryPhraseView)

public:
    static constexpr int kCellWidth = 140;

    RecoveryPhraseView(QString phrase, TranslateFn translate, QWidget* parent = nullptr);
    ~RecoveryPhraseView() override;

    // The phrase split at runs of white space.
    static QStringList wordsOf(const QString& phrase);
    // "1. word, 2. word, …".
    static QString accessibleLabelOf(const QStringList& words);

    const QString& phrase() const { return _phrase; }
    QStringList words() const { return _words; }
    int columns() const { return _columns; }
    QPushButton* copyButton() const { return _copy; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCells(int columns);
    void copyPhrase();

    QString _phrase;
    QStringList _words;
    TranslateFn _translate;
    QWidget* _box;
    QGridLayout* _grid;
    QList<QWidget*> _cells;
    QPushButton* _copy;
    int _columns = 0;
};
