/*
 * Turns the counters of one running request into a line of text for the interface. follow() arms a
 * one-shot timer; once that fires, a repeating timer has sample() read the shared TrashProgress,
 * and changed() goes out only when the text or a count differs. The progress pointer doubles as
 * the request's identity: the show timer and the completion compare theirs with progress_, so a
 * replaced request can neither show itself nor end its successor.
 */
#include "Tarnwick/Models/TrashActivity.h"

#include <QLocale>
#include <QPointer>

namespace tarnwick {
namespace {

// A count as the application writes counts: "12,000".
QString count(std::int64_t value) {
    return QLocale(QLocale::English).toString(static_cast<qlonglong>(value));
}

}  // namespace

TrashActivity::TrashActivity(std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), clock_(std::move(clock)) {}

TrashCompletion TrashActivity::follow(std::function<void(TrashResult)> done) {
    auto progress = std::make_shared<TrashProgress>();
    progress_ = progress;
    sampleTimer_.reset();
    if (shown_) {
        shown_ = false;
        text_.clear();
        emit changed();
    }
    QPointer<TrashActivity> self(this);
    // A request that answers within the first second shows nothing.
    showTimer_ = clock_->singleShot(kShowAfter, [self, progress] {
        if (!self || self->progress_ != progress) return;
        self->shown_ = true;
        self->sample();
        self->sampleTimer_ = self->clock_->repeating(kSampleEvery, [self] {
            if (self) self->sample();
        });
    });
    return TrashCompletion(
        [self, progress, done = std::move(done)](TrashResult result) {
            // The display ends only if this object still exists, but `done` gets its result either
            // way.
            if (self) self->end(progress);
            if (done) done(std::move(result));
        },
        progress);
}

void TrashActivity::cancel() {
    if (!progress_ || progress_->isCancelled()) return;
    progress_->cancel();
    // Shows the cancelling text at once instead of at the next tick; does nothing while the
    // progress is still hidden.
    sample();
}

void TrashActivity::sample() {
    if (!progress_ || !shown_) return;
    QString text;
    const std::int64_t done = progress_->done();
    const std::int64_t total = progress_->total();
    if (progress_->isCancelled()) {
        text = QStringLiteral("Cancelling\u2026");
    } else {
        switch (progress_->stage()) {
            case TrashProgress::Stage::screening:
                text =
                    QStringLiteral("Checking %1 of %2 items\u2026").arg(count(done), count(total));
                break;
            case TrashProgress::Stage::moving:
                text = QStringLiteral("Moving %1 of %2 items to the Trash\u2026")
                           .arg(count(done), count(total));
                break;
            // The question is on screen, or the answer on its way.
            case TrashProgress::Stage::asking:
            case TrashProgress::Stage::finished:
                // The text stays empty, so isShown() is false although shown_ remains true; the
                // line returns by itself when the moving stage begins.
                break;
        }
    }
    if (text == text_ && done == done_ && total == total_) return;
    text_ = text;
    done_ = done;
    total_ = total;
    emit changed();
}

void TrashActivity::end(const std::shared_ptr<TrashProgress>& progress) {
    // A replaced request's late answer leaves the newer one's progress be.
    if (progress != progress_) return;
    progress_.reset();
    showTimer_.reset();
    sampleTimer_.reset();
    // Read before the reset: a request that ends before it was shown sends no signal.
    const bool wasShown = shown_;
    shown_ = false;
    text_.clear();
    done_ = total_ = 0;
    if (wasShown) emit changed();
}

}  // namespace tarnwick
