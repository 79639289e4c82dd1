#pragma once

// The dashboard's completeness card: how complete the owned books' catalogue data is, and the
// way to the library completeness page, where the gaps are filled. Hidden while there are no
// statistics or nothing is left to complete; follows the fill holder.

#include <QFrame>

#include "utils/translation_lookup.h"

class MetadataFillProvider;
class QLabel;
class QProgressBar;
class ShellNavigator;

class DashboardCompletenessCard final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DashboardCompletenessCard)

public:
    DashboardCompletenessCard(MetadataFillProvider& fill, ShellNavigator* navigator, TranslateFn translate,
                              QWidget* parent = nullptr);

    // Pushes the completeness page.
    void open();
    void refresh();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString tr_(const QString& key) const;

    MetadataFillProvider& _fill;
    ShellNavigator* _navigator = nullptr;
    TranslateFn _translate;
    QLabel* _subtitle = nullptr;
    QLabel* _percent = nullptr;
    QProgressBar* _bar = nullptr;
};
