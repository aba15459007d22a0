// DuplicatesView: the Duplicates tab. Without a complete scan it is one empty
// state ("Run a scan first"). With one: the controls (title, Find Duplicates
// or Cancel, the minimum-size chips and, once a search is done, its
// summary), the error line of the last move to the Trash, the body for the
// search's state (ready, the progress card, the list of groups, nothing
// found, cancelled, failed) and the footer with the selection, what moving
// it frees (as the cleanup queue counts the same items) and its actions. It owns no search logic: everything goes through the screen's
// `DuplicatesModel`. It readies the model for the current scan when it is
// shown and whenever the scan changes. The "Run a scan first" state and
// each body are made when they first show, so opening the screen makes only
// what it shows; a body made late takes its place in the keyboard order
// before the footer, as it would made at once.
#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/DuplicatesModel.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace tarnwick {

class Chip;
class CleanupQueue;
class DuplicateGroupsView;
class EmptyStateView;
class LinkIndexBuilds;
class ProgressCard;
class ScanRoad;
class TintedButton;
namespace style {
class Label;
}

// GUI thread.
class DuplicatesView final : public QWidget {
    Q_OBJECT
  public:
    // Over the screen's model, the scan road (the scan searched) and the
    // cleanup queue (Stage all extras); `context` gives the file actions, the
    // icons and the clock.
    DuplicatesView(AppContext& context, DuplicatesModel& model, ScanRoad& scanRoad, CleanupQueue& cleanup,
                   QWidget* parent = nullptr);

    DuplicatesModel* model() const { return model_; }

    // What the tests and the looks check read.
    // Whether the whole screen is the "Run a scan first" state.
    bool isShowingNoScan() const;
    // The body shown now: "ready", "running", "results", "empty",
    // "cancelled" or "failed".
    QString bodyName() const;
    QPushButton* headerButton() const { return headerButton_; }
    const std::vector<Chip*>& chips() const { return chips_; }
    QLabel* summaryTitle() const;
    QLabel* summaryCaption() const;
    bool isShowingSummary() const;
    QLabel* errorLabel() const;
    bool isShowingError() const;
    // The bodies' parts: null until their body first shows.
    ProgressCard* progressCard() const { return progressCard_; }
    EmptyStateView* failedState() const { return failedState_; }
    DuplicateGroupsView* groupsView() const { return groupsView_; }
    QLabel* footerLabel() const;
    QPushButton* stageButton() const { return stageButton_; }
    TintedButton* trashButton() const { return trashButton_; }
    // The action button of the failed body (null until it first shows).
    QPushButton* retryButton() const { return retryButton_; }
    // Applies every change the models announced so far at once, instead of
    // at the next turn of the event loop.
    void syncNow();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // The bodies of the search's states.
    enum class Body { ready, running, results, empty, cancelled, failed };

    // The rows of the page with a scan, made once by the constructor, each
    // as a child of `parent`: the controls (title, header button, size chips,
    // summary), the error line of the last move to the Trash, the stack of
    // the bodies (empty until one shows) and the footer.
    QWidget* makeControls(QWidget* parent);
    QWidget* makeErrorLine(QWidget* parent);
    QWidget* makeFooter(QWidget* parent);
    // The "Run a scan first" page, made the first time it is asked for.
    QWidget* noScanPage();
    // The page of `which` in the bodies' stack, made and added the first
    // time it is asked for; its buttons then follow those already made and
    // come before the footer's in the keyboard order.
    QWidget* bodyPage(Body which);
    QWidget* makeBodyPage(Body which);
    // Puts the widgets of `page` that take focus, in their order, after the
    // last such widget before the footer.
    void orderBeforeFooter(QWidget* page);

    NodeRef currentRoot() const;
    void prepareModel();
    void scheduleUpdate();
    void updateAll();
    void updateControls();
    void updateBody();
    void updateFooter();
    void updateError();
    void startSearch();

    AppContext& context_;
    ScanRoad& scanRoad_;
    CleanupQueue& cleanup_;
    QPointer<DuplicatesModel> model_;
    // The session's link index builds (null without an application model).
    LinkIndexBuilds* linkIndexBuilds_ = nullptr;

    QStackedWidget* screen_;
    QWidget* noScanPage_ = nullptr;
    QWidget* content_;
    QPushButton* headerButton_;
    std::vector<Chip*> chips_;
    QWidget* summary_;
    style::Label* summaryTitle_;
    style::Label* summaryCaption_;
    QWidget* errorLine_;
    style::Label* errorLabel_;
    QStackedWidget* body_;
    // The bodies' pages by `Body`, each null until it first shows.
    std::array<QWidget*, 6> bodyPages_{};
    ProgressCard* progressCard_ = nullptr;
    EmptyStateView* failedState_ = nullptr;
    DuplicateGroupsView* groupsView_ = nullptr;
    QPushButton* retryButton_ = nullptr;
    style::Label* footerLabel_;
    QPushButton* stageButton_;
    TintedButton* trashButton_;

    // The serial of the scan the model was last readied for (0: none yet).
    std::optional<std::uint64_t> preparedSerial_;
    bool groupsPending_ = false;
    bool updatePending_ = false;
    // The footer's bytes left out files freed only together: a link index
    // was not built yet.
    bool footerLeftLinksOut_ = false;
};

}  // namespace tarnwick
