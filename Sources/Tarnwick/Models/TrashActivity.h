// TrashActivity: what one place of the application (the cleanup bar, Space
// Savers, the inspector, the Applications uninstall) shows of its running
// Trash request: nothing for the first second, then the items screened, then
// the items moved, of all, with a Cancel. The request counts into its
// `TrashProgress` on a worker; this samples the counts on a timer, so no
// item reaches the GUI thread on its own. GUI thread only.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "Tarnwick/Services/Clock.h"
#include "Tarnwick/Support/TrashProgress.h"
#include "Tarnwick/Support/TrashResult.h"

namespace tarnwick {

class TrashActivity : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isShown READ isShown NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
  public:
    // How long a request runs before its progress shows.
    static constexpr Clock::Duration kShowAfter{1000};
    // How often the counts are sampled while it shows.
    static constexpr Clock::Duration kSampleEvery{100};

    explicit TrashActivity(std::shared_ptr<Clock> clock, QObject* parent = nullptr);

    // Follows a new request (a newer one replaces the one followed): `done`
    // with the progress the request counts into. When the request answers,
    // the activity ends before `done` runs.
    TrashCompletion follow(std::function<void(TrashResult)> done);

    // Whether a request's progress shows now.
    bool isShown() const { return shown_ && !text_.isEmpty(); }
    // "Checking 12,000 of 100,000 items…", "Moving 3,000 of 100,000 items to
    // the Trash…", or "Cancelling…"; empty while nothing shows.
    QString text() const { return text_; }
    // Items handled and all items of the stage shown (0 of 0: no measure).
    std::int64_t done() const { return done_; }
    std::int64_t total() const { return total_; }
    // Whether Cancel still does something (not once asked).
    bool canCancel() const { return isShown() && progress_ && !progress_->isCancelled(); }

    // Stops the request followed: before the move nothing moves; during it
    // the request stops after the chunk under way.
    void cancel();
    // Reads the counts now (the timer does this while the request runs).
    void sample();

  signals:
    void changed();

  private:
    void end(const std::shared_ptr<TrashProgress>& progress);

    std::shared_ptr<Clock> clock_;
    std::shared_ptr<TrashProgress> progress_;
    std::unique_ptr<ClockTimer> showTimer_;
    std::unique_ptr<ClockTimer> sampleTimer_;
    bool shown_ = false;
    QString text_;
    std::int64_t done_ = 0;
    std::int64_t total_ = 0;
};

}  // namespace tarnwick
