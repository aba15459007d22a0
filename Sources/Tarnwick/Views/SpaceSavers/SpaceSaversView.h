// SpaceSaversView: the Space Savers tab. A progress card until there is
// something to list, then one scrolling column of cards (header, banners,
// cleanup rules, caches with the Trash row, build artifacts and large files
// or the no-scan card, downloaded cloud files, local snapshots) above a
// fixed footer with the selection's total and the actions. It reads the
// screen's model (`SpaceSaversModel`) and the application model, and starts
// every action through the model; it refreshes the model when it is shown
// and when another scan completes while it is shown.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/SpaceSaversModel.h"

class QBoxLayout;
class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tarnwick {

class Card;
class CleanupQueue;
class CleanupRuleEditor;
class FindingPathList;
class ProgressCard;
class ScanRoad;
class SettingsMirrors;
class SizeText;
class TintedButton;
namespace style {
class Label;
}

// GUI thread.
class SpaceSaversView final : public QWidget {
    Q_OBJECT
  public:
    // Over the screen's model, the scan road (the complete scan it lists
    // findings of), the mirrors (the size mode) and the cleanup queue (Add to
    // Cleanup); `context` gives the file actions, icons and the presenter.
    SpaceSaversView(AppContext& context, SpaceSaversModel& model, ScanRoad& scanRoad, SettingsMirrors& mirrors,
                    CleanupQueue& cleanup, QWidget* parent = nullptr);
    ~SpaceSaversView() override;

    SpaceSaversModel* model() const { return model_; }
    // Whether the list (not the progress card) is on screen.
    bool isShowingList() const;
    // The footer's summary text ("0 selected · 0 bytes").
    QString footerText() const;
    // The rule editor while it is open, else null.
    CleanupRuleEditor* ruleEditor() const;
    // Opens the rule editor for `rule` (Edit and New Rule do this).
    void editRule(const CleanupRule& rule);
    // Applies every change the models announced so far at once, instead of
    // at the next turn of the event loop.
    void syncNow();

    // What `paintAhead` does, one step at a time.
    enum class AheadStep {
        paintProgressCard,  // draws the progress card
        layOutList,         // lays the list out (its wrapped texts measured)
        paintListPart,      // draws band `part` of the list's `kAheadListParts`, top to bottom
        paintSampleRow,     // draws a finding's row with every letter and digit
    };
    static constexpr int kAheadListParts = 6;
    // Draws a part of the view once, at the view's size, into an image
    // nobody sees, so that the fonts, glyphs and symbols it uses are loaded
    // before the first paint the user waits for. For a view made before it
    // shows (`AheadPage`), a few milliseconds per step: the list is drawn a
    // band at a time, into one image of a band that the steps share (a new
    // image's memory costs as much to touch the first time as the drawing)
    // and that goes with the last step. Changes nothing the view shows. GUI
    // thread.
    void paintAhead(AheadStep step, int part = 0);

    // The header caption for a size mode.
    static QString freedBasis(SizeMode mode);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // The parts of the list a rebuild makes again; the header, the banners,
    // the "Still looking" row and the choice between the progress card and
    // the list follow every change.
    enum Part : unsigned {
        rulesPart = 1u << 0,     // the cleanup rules card
        findingsPart = 1u << 1,  // caches with the Trash row, build artifacts, large files, the no-scan card
        cloudPart = 1u << 2,     // downloaded cloud files
        snapshotsPart = 1u << 3, // local snapshots
        allParts = rulesPart | findingsPart | cloudPart | snapshotsPart,
    };

    // The pages of the stack, made once by the constructor: the progress
    // card, centred, and the list (a scrolling column of the header, the
    // banners and the cards, above the footer).
    QWidget* makeLoadingPage();
    QWidget* makeListPage();
    QWidget* makeHeader(QWidget* parent);
    QWidget* makeFooter(QWidget* parent);

    std::shared_ptr<const ScanResult> currentScan() const;
    void refreshIfNeeded();
    void scheduleRebuild(unsigned parts = allParts);
    // Forgets the check boxes inside `card`, whose rows are about to go.
    void forgetChecksIn(const QWidget* card);
    void scheduleSelectionUpdate();
    void rebuild();
    void updateSelection();
    void updateHeader();
    void updateBanners();
    void updateFooter();
    void askToThin();

    // A finding's paths as its row shares them: equal when shared or when
    // their texts are.
    struct RowPaths {
        std::shared_ptr<const std::vector<std::string>> list;
        bool operator==(const RowPaths& other) const {
            return list == other.list || (list && other.list && *list == *other.list);
        }
    };
    // All that a finding's row shows, and all it is made from: a rebuild
    // keeps the row of a finding whose face is the same as when it was made.
    struct RowFace {
        std::string id;
        SpaceSaverKind kind = SpaceSaverKind::largeFiles;
        std::string title;
        std::string subtitle;
        SpaceSaverAction action;
        std::int64_t reclaimableSize = 0;
        bool sizeIsKnown = true;
        CleanupSafety safety = CleanupSafety::reviewNeeded;
        // The finding's paths, shared with the reveal button and the path
        // list; never null.
        RowPaths paths;
        bool showsPaths = false;  // a rule finding's row lists its paths always
        bool expanded = false;    // a probe finding's row, unfolded
        bool isTrashRow = false;  // the caches card's trailing Trash row

        bool operator==(const RowFace&) const = default;
    };
    // A row as shown, with the divider below it (none for the Trash row) and
    // its check box, if any.
    struct ShownRow {
        RowFace face;
        QPointer<QWidget> row;
        QPointer<QWidget> divider;
        QPointer<QCheckBox> check;
    };
    using ShownRows = std::map<std::string, ShownRow>;  // by finding id

    RowFace rowFace(const SpaceSaverFinding& finding, bool showsPaths, bool isTrashRow = false) const;
    // Empties a card's column for a fill, keeping the rows it showed for
    // `sectionId` out of the layout (still children of the card) so that
    // `placeRow` can take them again; `retireUnplacedRows` lets go of the
    // rest once the fill is done.
    void clearCard(QVBoxLayout* column, const std::string& sectionId);
    // Adds the row of `face` (and its divider) to `rows`: the one shown for
    // the same face, else a new one.
    void placeRow(QBoxLayout* rows, const std::string& sectionId, const RowFace& face, QWidget* card);
    void retireUnplacedRows();
    void fillSection(QVBoxLayout* column, const SpaceSaverSection& section, bool trailingTrashRow);
    QWidget* findingRow(const RowFace& face, QWidget* parent);
    QWidget* trashRow(const RowFace& face, QWidget* parent);
    void fillRulesCard();
    // The rules card's list of rules with Add Preset and New Rule, under
    // `parent`.
    QWidget* makeRuleList(QWidget* parent);
    void fillCloudCard();
    void fillTimeMachineCard();
    QCheckBox* sectionCheck(const SpaceSaverSection& section, QWidget* parent);
    void toggleExpanded(const std::string& id);

    AppContext& context_;
    ScanRoad& scanRoad_;
    SettingsMirrors& mirrors_;
    CleanupQueue& cleanup_;
    QPointer<SpaceSaversModel> model_;

    QStackedWidget* stack_;
    ProgressCard* loadingCard_;
    QWidget* loadedPage_;
    QScrollArea* scroll_;

    SizeText* headerTotal_;
    style::Label* freedBasis_;
    style::Label* cloudTotal_;
    style::Label* cloudNote_;
    QPushButton* refresh_;
    Card* cloudBanner_;
    Card* errorBanner_;
    Card* rulesCard_;
    QWidget* stillLooking_;
    Card* cachesCard_;
    Card* artifactsCard_;
    Card* largeFilesCard_;
    Card* noScanCard_;
    Card* cloudCard_;
    Card* timeMachineCard_;

    style::Label* footerSummary_;
    QPushButton* addToCleanup_;
    QPushButton* removeDownload_;
    TintedButton* moveToTrash_;

    // What the selection update sets: finding and section check boxes with
    // what they stand for, and the cloud check boxes.
    std::vector<std::pair<QPointer<QCheckBox>, std::string>> findingChecks_;
    std::vector<std::pair<QPointer<QCheckBox>, SpaceSaverSection>> sectionChecks_;
    std::vector<std::pair<QPointer<QCheckBox>, std::string>> cloudChecks_;
    QPointer<QCheckBox> cloudSectionCheck_;
    QPointer<style::Label> cloudSelectedCount_;

    // The rule findings' path lists by finding id, kept from one rebuild to
    // the next while a finding's paths stay the same (the same shared list):
    // a new list lays out all of its rows again and starts at the top.
    std::map<std::string, QPointer<FindingPathList>> pathLists_;
    std::map<std::string, QPointer<FindingPathList>> reusablePathLists_;

    // The finding rows shown, by section id; while a card is filled, the
    // rows it showed before, not yet placed again.
    std::map<std::string, ShownRows> shownRows_;
    ShownRows unplacedRows_;

    // The rules card's list of rules, made again only when the rules change.
    QPointer<QWidget> ruleList_;
    bool ruleListStale_ = true;

    // The image `paintAhead` draws into, kept from one step to the next.
    QImage aheadCanvas_;

    std::set<std::string> expandedIDs_;
    QPointer<CleanupRuleEditor> editor_;
    bool rebuildPending_ = false;
    unsigned dirtyParts_ = allParts;
    bool selectionPending_ = false;
    bool asking_ = false;
};

}  // namespace tarnwick
