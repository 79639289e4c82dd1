#pragma once

// Leafing through the cover images that the online cover search found for a book, one page per
// candidate, and choosing one.

#include <optional>

#include <QColor>
#include <QDialog>
#include <QList>
#include <qcoro/qcorotask.h>

#include "models/cover_search_result.h"
#include "utils/translation_lookup.h"

class QLabel;
class QStackedWidget;

namespace cover_picker {
struct SourceBadge {
    QString text;
    QColor color;
};
// Tested on the source name in order, case-sensitive: Inventaire, BNF, Google, else Open Library.
SourceBadge sourceBadge(const QString& source);
// The language chip's accessible name: the language's own name, or the code itself.
QString languageLabel(const QString& code);
constexpr int kMaxDots = 10;
}  // namespace cover_picker

// The row of page dots: one per candidate, at most ten; none highlighted from page ten on.
class PageDots final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageDots)

public:
    PageDots(int count, QWidget* parent = nullptr);
    void setCurrent(int index);
    int dotCount() const;
    // The highlighted dot, or -1.
    int highlighted() const { return _current < cover_picker::kMaxDots ? _current : -1; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _count;
    int _current = 0;
    int _previous = 0;
    qreal _progress = 1.0;
    class QVariantAnimation* _animation;
};

class CoverPickerDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CoverPickerDialog)

public:
    // `candidates` holds at least one.
    CoverPickerDialog(QList<CoverCandidate> candidates, const TranslateFn& translate, QWidget* parent = nullptr);

    using QDialog::show;
    // Opens the dialog modally; completes with the chosen cover URL, or nothing when cancelled or
    // dismissed.
    static QCoro::Task<std::optional<QString>> show(QList<CoverCandidate> candidates, QWidget* context,
                                                    TranslateFn translate);

    int currentIndex() const { return _index; }
    void setCurrentIndex(int index);
    // The chosen URL once the use button was pressed.
    const std::optional<QString>& chosen() const { return _chosen; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QWidget* page(const CoverCandidate& candidate, const TranslateFn& translate);

    QList<CoverCandidate> _candidates;
    int _index = 0;
    std::optional<QString> _chosen;
    QStackedWidget* _pager = nullptr;
    PageDots* _dots = nullptr;
    QLabel* _counter = nullptr;
};
