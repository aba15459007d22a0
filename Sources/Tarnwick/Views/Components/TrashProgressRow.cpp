#include "Tarnwick/Views/Components/TrashProgressRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

#include "Tarnwick/Models/TrashActivity.h"

namespace tarnwick {

TrashProgressRow::TrashProgressRow(TrashActivity& activity, QWidget* parent)
    : QWidget(parent), activity_(activity) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setMaximumWidth(160);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setAutoDefault(false);
    layout->addWidget(label_, 1);
    layout->addWidget(bar_);
    layout->addWidget(cancel_);
    connect(cancel_, &QPushButton::clicked, this, [this] { activity_.cancel(); });
    connect(&activity_, &TrashActivity::changed, this, [this] { refresh(); });
    refresh();
}

void TrashProgressRow::refresh() {
    setVisible(activity_.isShown());
    if (!activity_.isShown()) return;
    label_->setText(activity_.text());
    // Counts beyond an int are scaled to a per-mille bar.
    const std::int64_t total = activity_.total();
    if (total <= 0) {
        bar_->setRange(0, 0);
    } else {
        bar_->setRange(0, 1000);
        // A progress bar paints a new value at once (`repaint`), and with it
        // everything else waiting to be painted in the window: the whole
        // window when the row has just been shown. With its updates off the
        // value is only set; turning them on again asks for a paint with the
        // window's next one.
        bar_->setUpdatesEnabled(false);
        bar_->setValue(
            static_cast<int>(std::clamp<std::int64_t>(activity_.done() * 1000 / total, 0, 1000)));
        bar_->setUpdatesEnabled(true);
    }
    cancel_->setEnabled(activity_.canCancel());
}

}  // namespace tarnwick
