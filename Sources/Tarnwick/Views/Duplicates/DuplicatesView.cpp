/*
 * Lays out the duplicates screen and keeps it in step with its model. The constructor builds the
 * controls, error line and footer at once, while the pages for the search's states are made by
 * bodyPage when updateBody first needs them. User actions go to the model, whose signals lead back
 * through scheduleUpdate to updateAll, which rereads the model's state and refreshes every part.
 * Several signals in a row thus cost one refresh. The scan road supplies the root to search, and
 * its scan serial decides when the model must be prepared again.
 */
#include "Tarnwick/Views/Duplicates/DuplicatesView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/CleanupQueue.h"
#include "Tarnwick/Models/ScanRoad.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Support/LinkIndexBuilds.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/Chip.h"
#include "Tarnwick/Views/Components/EmptyStateView.h"
#include "Tarnwick/Views/Components/FooterBar.h"
#include "Tarnwick/Views/Components/ProgressCard.h"
#include "Tarnwick/Views/Components/ShownPageStack.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/SymbolView.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Components/TintedButton.h"
#include "Tarnwick/Views/Duplicates/DuplicateGroupsView.h"
#include "Tarnwick/Views/Duplicates/DuplicatesTexts.h"

namespace tarnwick {
namespace {

using style::Label;
using style::TextStyle;
using style::Tone;

// Stands in wherever the model has no candidate summary yet: as the progress card's subtitle and
// as the caption under the finished search's summary.
const QString kSubtitle = QStringLiteral("Byte-for-byte identical copies in the current scan");

// A page that centres `child` vertically, with `padding` on every edge.
QWidget* centredPage(QWidget* child, int padding, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(padding, padding, padding, padding);
    column->addStretch(1);
    // Callers make the child without a parent; from here on the page owns it and deletes it with
    // itself.
    child->setParent(page);
    column->addWidget(child);
    column->addStretch(1);
    return page;
}

// Keeps the symbol's name on the button as a property as well as setting the icon. The icon is
// drawn in the palette's current colour, so the palette handler in makeControls reads the name
// back to draw it again.
void setSymbol(QPushButton* button, std::string_view symbol) {
    // Before updateControls first runs, the header button has no stored name, and a palette call
    // at that point must leave it without an icon.
    if (symbol.empty()) return;
    const std::string name(symbol);
    button->setProperty("symbol", QString::fromStdString(name));
    button->setIcon(Symbols::icon(name, style::primary(button->palette())));
}

}  // namespace

DuplicatesView::DuplicatesView(AppContext& context, DuplicatesModel& model, ScanRoad& scanRoad, CleanupQueue& cleanup,
                               QWidget* parent)
    : QWidget(parent), context_(context), scanRoad_(scanRoad), cleanup_(cleanup), model_(&model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    screen_ = new ShownPageStack(this);
    outer->addWidget(screen_);

    // Holds everything that needs a scan. updateAll swaps this whole widget against the page from
    // noScanPage, so the parts inside need no check of their own for a missing scan.
    content_ = new QWidget(screen_);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    screen_->addWidget(content_);

    column->addWidget(makeControls(content_));
    column->addWidget(makeErrorLine(content_));
    body_ = new ShownPageStack(content_);
    column->addWidget(body_, 1);
    // The footer has to exist before the first updateAll, because a body page made there is placed
    // in the keyboard order relative to stageButton_.
    column->addWidget(makeFooter(content_));

    // One button serves both actions. The state is read at the click and not taken from the
    // button's text, which may lag behind until the queued update runs.
    connect(headerButton_, &QPushButton::clicked, this, [this] {
        if (!model_) return;
        if (model_->state().kind == DuplicatesModel::LoadState::Kind::running) {
            model_->cancel(DuplicatesModel::CancelReason::user);
        } else {
            startSearch();
        }
    });
    connect(stageButton_, &QPushButton::clicked, this, [this] {
        if (!model_) return;
        // The queue outlives this screen's answer only while it exists.
        QPointer<CleanupQueue> queue(&cleanup_);
        // The handler may be called after the click has returned, hence the guarded pointer held
        // by value. If the queue is gone, done is still called, so the model gets its answer and
        // is not left waiting.
        model_->stageAllExtras([queue](std::vector<FileURL> urls, TrashGuards guards, std::function<void()> done) {
            if (!queue) return done();
            queue->enqueueURLsInBackground(std::move(urls), std::move(guards), std::move(done));
        });
    });
    connect(trashButton_, &QPushButton::clicked, this, [this] {
        if (model_) model_->trashSelected();
    });

    if (model_) {
        // Only this signal marks the list for a reload. The signals below refresh the rest of the
        // screen and leave the rows alone, so a progress report does not rebuild them.
        connect(model_, &DuplicatesModel::groupsChanged, this, [this] {
            groupsPending_ = true;
            scheduleUpdate();
        });
        // The loop works because these signals share one signature, which gives the pointers one
        // type. A signal with other parameters needs its own connect.
        for (auto signal : {&DuplicatesModel::stateChanged, &DuplicatesModel::progressChanged,
                            &DuplicatesModel::minimumSizeChanged, &DuplicatesModel::selectedFileIDsChanged,
                            &DuplicatesModel::errorMessageChanged, &DuplicatesModel::isTrashingChanged,
                            &DuplicatesModel::isStagingChanged, &DuplicatesModel::removedNodesChanged}) {
            connect(model_, signal, this, &DuplicatesView::scheduleUpdate);
        }
    }
    // Without an application model linkIndexBuilds_ stays null, and updateFooter then hands the
    // model an empty callback.
    if (context_.model != nullptr) {
        linkIndexBuilds_ = &context_.app().linkIndexBuilds();
        // A footer that left out files freed only together counts them once
        // their index is built.
        connect(linkIndexBuilds_, &LinkIndexBuilds::built, this, [this] {
            if (footerLeftLinksOut_) scheduleUpdate();
        });
    }
    connect(&scanRoad_, &ScanRoad::scanStateChanged, this, [this] {
        const NodeRef root = currentRoot();
        const std::uint64_t serial = root ? root->scanSerial() : 0;
        // preparedSerial_ is empty until the first show, so a screen that was never opened does
        // not prepare the model here. After that a differing serial does: prepared for 7, a root
        // with serial 8 prepares again, and so does losing the root, which counts as 0.
        if (preparedSerial_ && *preparedSerial_ != serial) prepareModel();
        scheduleUpdate();
    });
    // No list exists yet, so the flag stays set through updateAll until the results page is made
    // or the list is reloaded. Updating directly instead of queueing gives the widgets their texts
    // and states before the first paint.
    groupsPending_ = true;
    updateAll();
}

QWidget* DuplicatesView::makeControls(QWidget* parent) {
    auto* controls = new QWidget(parent);
    auto* controlColumn = new QVBoxLayout(controls);
    controlColumn->setContentsMargins(20, 20, 20, 20);
    controlColumn->setSpacing(12);
    auto* headerRow = new QHBoxLayout;
    auto* title = new Label(tr("Duplicates"), style::font(17, QFont::Bold), Tone::primary, controls);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    headerButton_ = new QPushButton(controls);
    headerButton_->setObjectName(QStringLiteral("headerButton"));
    // The icon's colour is fixed when it is drawn, so a palette change needs a fresh one made from
    // the stored name.
    style::followPalette(headerButton_, [this] {
        setSymbol(headerButton_, headerButton_->property("symbol").toString().toStdString());
    });
    headerRow->addWidget(headerButton_);
    controlColumn->addLayout(headerRow);

    auto* sizeRow = new QHBoxLayout;
    sizeRow->setSpacing(8);
    sizeRow->addWidget(new Label(tr("Minimum size:"), style::font(TextStyle::caption), Tone::secondary, controls));
    for (std::int64_t bytes : duplicates::minimumSizeChoices()) {
        // Chips start unselected; updateControls selects the matching one from the model, so a
        // click changes the look only by way of the model's minimumSizeChanged signal.
        auto* chip = new Chip(duplicates::sizeLabel(bytes), {}, false,
                              [this, bytes] {
                                  // Only a different size: the selected chip changes nothing.
                                  if (model_ && model_->minimumSize() != bytes) model_->setMinimumSize(bytes);
                              },
                              controls);
        // updateControls reads this number back to find the chip for the model's size, which
        // avoids comparing the rounded titles.
        chip->setProperty("bytes", QVariant::fromValue<qint64>(bytes));
        chips_.push_back(chip);
        sizeRow->addWidget(chip);
    }
    sizeRow->addStretch(1);
    controlColumn->addLayout(sizeRow);

    summary_ = new QWidget(controls);
    auto* summaryColumn = new QVBoxLayout(summary_);
    summaryColumn->setContentsMargins(0, 0, 0, 0);
    summaryColumn->setSpacing(2);
    summaryTitle_ = new Label(QString(), style::font(TextStyle::headline), Tone::primary, summary_);
    summaryTitle_->setObjectName(QStringLiteral("summaryTitle"));
    summaryCaption_ = new Label(QString(), style::font(TextStyle::caption), Tone::secondary, summary_);
    summaryCaption_->setObjectName(QStringLiteral("summaryCaption"));
    summaryColumn->addWidget(summaryTitle_);
    summaryColumn->addWidget(summaryCaption_);
    controlColumn->addWidget(summary_);
    return controls;
}

QWidget* DuplicatesView::makeErrorLine(QWidget* parent) {
    errorLine_ = new QWidget(parent);
    errorLine_->setObjectName(QStringLiteral("errorLine"));
    auto* errorRow = new QHBoxLayout(errorLine_);
    errorRow->setContentsMargins(20, 0, 20, 8);
    errorRow->setSpacing(6);
    errorRow->addWidget(new SymbolView("exclamationmark.triangle.fill", 12, Theme::danger(), errorLine_), 0,
                        Qt::AlignTop);
    errorLabel_ = new Label(QString(), style::font(TextStyle::caption), Tone::primary, errorLine_);
    errorLabel_->setObjectName(QStringLiteral("errorText"));
    // Messages are shown letter for letter: a file name containing "<b>" must not be taken for
    // markup.
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setWordWrap(true);
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The readable shade depends on the background, so it is worked out again for each palette,
    // for example on a switch between light and dark.
    style::followPalette(errorLabel_, [this] {
        errorLabel_->setColor(duplicates::readableTint(Theme::danger(), errorLabel_->palette()));
    });
    errorRow->addWidget(errorLabel_, 1);
    return errorLine_;
}

QWidget* DuplicatesView::noScanPage() {
    if (noScanPage_ == nullptr) {
        auto* noScan = new EmptyStateView("doc.on.doc", tr("Run a scan first"),
                                          tr("Duplicates are found within the current scan."), {}, nullptr);
        noScan->setObjectName(QStringLiteral("noScanState"));
        noScanPage_ = centredPage(noScan, 20, screen_);
        screen_->addWidget(noScanPage_);
    }
    return noScanPage_;
}

QWidget* DuplicatesView::bodyPage(Body which) {
    // A reference into the array, so the assignment below stores the page and the next request for
    // the same body finds it.
    QWidget*& page = bodyPages_[static_cast<std::size_t>(which)];
    if (page == nullptr) {
        page = makeBodyPage(which);
        // The page must join the stack before it is put in order, since Qt's tab order links only
        // widgets of the same window.
        body_->addWidget(page);
        orderBeforeFooter(page);
    }
    return page;
}

// Makes one page and sets the members that belong to it, such as progressCard_ or failedState_.
// Those stay null until then, so callers must go through bodyPage before they touch them.
QWidget* DuplicatesView::makeBodyPage(Body which) {
    // A page's button that starts a search.
    const auto searchButton = [this](QPushButton* button, const char* name) {
        button->setObjectName(QLatin1String(name));
        connect(button, &QPushButton::clicked, this, &DuplicatesView::startSearch);
        return button;
    };
    QWidget* page = nullptr;
    switch (which) {
        case Body::ready: {
            auto* ready = new EmptyStateView(
                "doc.on.doc", tr("Ready to search for duplicates"),
                tr("Set the minimum file size above, then start. Files smaller than that are never compared — the "
                   "I/O costs more than the space saved."),
                {searchButton(new TintedButton(tr("Find Duplicates"), Theme::accentStart()), "readyFindButton")},
                nullptr);
            page = centredPage(ready, 20, body_);
            page->setObjectName(QStringLiteral("ready"));
            break;
        }
        case Body::running:
            // These are starting values only; updateBody fills in the title, subtitle, fraction
            // and detail right after the page is made.
            progressCard_ = new ProgressCard(duplicates::progressTitle(std::nullopt), kSubtitle, std::nullopt,
                                             std::nullopt,
                                             [this] {
                                                 if (model_) model_->cancel(DuplicatesModel::CancelReason::user);
                                             },
                                             nullptr);
            progressCard_->setObjectName(QStringLiteral("progressCard"));
            page = centredPage(progressCard_, 20, body_);
            page->setObjectName(QStringLiteral("running"));
            break;
        case Body::results: {
            DuplicateGroupsView::Actions actions;
            // The list reports clicks through these callbacks and changes nothing itself. The
            // model is held by a guarded pointer and may be gone, and the context may have no file
            // actions, so each callback checks first.
            actions.toggleSelection = [this](const FileNode& file) {
                if (model_) model_->toggleSelection(file);
            };
            actions.reveal = [this](const FileURL& url) {
                if (context_.fileActions) context_.fileActions->revealInFileManager({url});
            };
            actions.preview = [this](const FileURL& url) {
                if (context_.fileActions) context_.fileActions->preview({url});
            };
            actions.copyPath = [this](const FileURL& url) {
                if (context_.fileActions) context_.fileActions->copyPath({url});
            };
            groupsView_ = new DuplicateGroupsView(model_, context_.icons, context_.clock, std::move(actions), body_);
            groupsView_->setProperty("bodyName", QStringLiteral("results"));
            // Made now, the list copies the groups as they are.
            groupsView_->reload();
            // The reload above already took the current groups; clearing the flag spares the next
            // updateAll a second one.
            groupsPending_ = false;
            page = groupsView_;
            break;
        }
        case Body::empty:
            page = centredPage(new EmptyStateView("checkmark.circle", tr("No duplicates found"), std::nullopt, {}, nullptr),
                               20, body_);
            page->setObjectName(QStringLiteral("empty"));
            break;
        case Body::cancelled:
            page = centredPage(new EmptyStateView("xmark.circle", tr("Duplicate search cancelled"), std::nullopt,
                                                  {searchButton(new QPushButton(tr("Find Duplicates")),
                                                                "cancelledFindButton")},
                                                  nullptr),
                               20, body_);
            page->setObjectName(QStringLiteral("cancelled"));
            break;
        case Body::failed:
            retryButton_ = searchButton(new QPushButton(tr("Retry")), "retryButton");
            // The subtitle is left blank because the reason differs from one failure to the next;
            // updateBody sets it each time this state is shown.
            failedState_ = new EmptyStateView("exclamationmark.triangle", tr("Could not search for duplicates"),
                                              QString(), {retryButton_}, nullptr);
            page = centredPage(failedState_, 20, body_);
            page->setObjectName(QStringLiteral("failed"));
            break;
    }
    return page;
}

void DuplicatesView::orderBeforeFooter(QWidget* page) {
    // A widget made after the window took this screen joins the window's
    // keyboard order at its end; the screen's own order puts the body
    // between the controls and the footer.
    QWidget* before = stageButton_->previousInFocusChain();
    // Walks backwards from the footer's first button to the nearest widget that takes focus and
    // lies outside the new page. Coming back round to stageButton_ means there is none, which ends
    // the loop.
    while (before != stageButton_ && (before->focusPolicy() == Qt::NoFocus || page->isAncestorOf(before))) {
        before = before->previousInFocusChain();
    }
    // The widgets are gathered before anything is moved, because setTabOrder relinks the very
    // chain this loop follows.
    std::vector<QWidget*> taking;
    for (QWidget* widget = page->nextInFocusChain(); page->isAncestorOf(widget); widget = widget->nextInFocusChain()) {
        if (widget->focusPolicy() != Qt::NoFocus) taking.push_back(widget);
    }
    // isAncestorOf is false for the page itself, so the loop above never collects it; a page that
    // takes focus goes in front of its contents.
    if (page->focusPolicy() != Qt::NoFocus) taking.insert(taking.begin(), page);
    for (QWidget* widget : taking) {
        // Each widget is linked behind the previous one. With the order chip, stage, trash, A, B
        // and a page holding A and B, the result is chip, A, B, stage, trash.
        QWidget::setTabOrder(before, widget);
        before = widget;
    }
}

QWidget* DuplicatesView::makeFooter(QWidget* parent) {
    auto* footer = new FooterBar(parent);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(20, 12, 20, 12);
    footerRow->setSpacing(8);
    footerLabel_ = new Label(QString(), style::font(TextStyle::body), Tone::primary, footer);
    footerLabel_->setObjectName(QStringLiteral("footerSummary"));
    footerRow->addWidget(footerLabel_);
    footerRow->addStretch(1);
    // Made before the trash button, which makes it the footer's first stop in the keyboard order;
    // orderBeforeFooter relies on that when it places a page ahead of it.
    stageButton_ = new QPushButton(tr("Stage all extras"), footer);
    stageButton_->setObjectName(QStringLiteral("stageButton"));
    trashButton_ = new TintedButton(tr("Move Selected to Trash"), Theme::accentStart(), footer);
    trashButton_->setObjectName(QStringLiteral("trashButton"));
    footerRow->addWidget(stageButton_);
    footerRow->addWidget(trashButton_);
    return footer;
}

NodeRef DuplicatesView::currentRoot() const { return scanRoad_.scanRoot(); }

void DuplicatesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs on each show, even for the same scan, so the model is handed the current root whenever
    // the screen comes into view.
    prepareModel();
}

void DuplicatesView::prepareModel() {
    const NodeRef root = currentRoot();
    // Zero records that the model was readied without a scan, unlike an empty value, which means
    // it was never readied at all.
    preparedSerial_ = root ? root->scanSerial() : 0;
    if (model_) model_->prepare(root);
    // Refreshes at once, so the screen does not appear with old contents. An update queued by
    // signals during prepare then finds updatePending_ cleared and does nothing.
    updateAll();
}

void DuplicatesView::startSearch() {
    // The root is fetched at the moment of starting, so a search uses the scan that is current
    // now; without a model or a scan the request is dropped.
    if (const NodeRef root = currentRoot(); model_ && root) model_->start(root);
}

void DuplicatesView::scheduleUpdate() {
    if (updatePending_) return;
    updatePending_ = true;
    // Queued, so that a burst of signals ends in one refresh at the next turn of the event loop.
    // The flag is checked again because syncNow or prepareModel may have updated in the meantime,
    // and with this widget as the context the call is dropped if the widget is destroyed first.
    QMetaObject::invokeMethod(this, [this] { if (updatePending_) updateAll(); }, Qt::QueuedConnection);
}

void DuplicatesView::syncNow() {
    if (updatePending_) updateAll();
}

void DuplicatesView::updateAll() {
    // Cleared before the work, so a change announced while updating can queue another pass instead
    // of being lost.
    updatePending_ = false;
    const bool hasScan = currentRoot() != nullptr;
    screen_->setCurrentWidget(hasScan ? content_ : noScanPage());
    // The update methods below dereference the model without a check, so this return is what
    // protects them. The choice between the two screens above needs only the scan road.
    if (!model_) return;
    // A list not made yet copies the groups when it is made.
    if (groupsPending_ && groupsView_ != nullptr) {
        groupsPending_ = false;
        groupsView_->reload();
    }
    updateControls();
    updateError();
    updateBody();
    updateFooter();
}

void DuplicatesView::updateControls() {
    const DuplicatesModel& model = *model_;
    const bool running = model.state().kind == DuplicatesModel::LoadState::Kind::running;
    headerButton_->setText(running ? tr("Cancel") : tr("Find Duplicates"));
    setSymbol(headerButton_, running ? "xmark.circle" : "arrow.triangle.2.circlepath");
    // A stored size that is none of the choices selects no chip.
    for (Chip* chip : chips_) chip->setSelected(chip->property("bytes").toLongLong() == model.minimumSize());

    const bool done = model.state().kind == DuplicatesModel::LoadState::Kind::done;
    // The texts are refreshed only in the done state; in the others the summary is hidden, so old
    // wording in it is never seen.
    summary_->setVisible(done);
    if (done) {
        // Count and wasted bytes both come from the model's present groups, so the line follows
        // when groupsChanged reports a change after the search.
        summaryTitle_->setText(duplicates::summaryTitle(static_cast<std::int64_t>(model.groups().size()),
                                                        DuplicateFinder::totalWasted(model.groups())));
        const std::optional<std::string> candidates = model.candidateSummary();
        summaryCaption_->setText(candidates ? QStringLiteral("Byte-for-byte identical copies · ") + utf8Text(*candidates)
                                            : kSubtitle);
    }
}

void DuplicatesView::updateError() {
    const auto& message = model_->errorMessage();
    errorLine_->setVisible(message.has_value());
    // Without a message the label is emptied as well as hidden, so no earlier error text lingers
    // in it.
    errorLabel_->setText(message ? utf8Text(*message) : QString());
}

void DuplicatesView::updateBody() {
    const DuplicatesModel& model = *model_;
    using Kind = DuplicatesModel::LoadState::Kind;
    switch (model.state().kind) {
        case Kind::ready:
            body_->setCurrentWidget(bodyPage(Body::ready));
            break;
        case Kind::running: {
            // Asked for first, because making this page is what sets progressCard_, used by the
            // lines below.
            body_->setCurrentWidget(bodyPage(Body::running));
            progressCard_->setTitle(duplicates::progressTitle(model.progress()));
            const std::optional<std::string> candidates = model.candidateSummary();
            progressCard_->setSubtitle(candidates ? utf8Text(*candidates) : kSubtitle);
            // The card shows the fraction clamped; it is handed on as it is.
            progressCard_->setFraction(duplicates::progressFraction(model.progress()));
            progressCard_->setDetail(duplicates::progressDetail(model.progress()));
            break;
        }
        case Kind::done:
            // Both pages belong to the same finished state. The choice is made again on each
            // update, so the screen moves to the empty page once the last group is gone.
            body_->setCurrentWidget(bodyPage(model.groups().empty() ? Body::empty : Body::results));
            break;
        case Kind::cancelled:
            body_->setCurrentWidget(bodyPage(Body::cancelled));
            break;
        case Kind::failed: {
            // The page is made first because that sets failedState_, and the message is filled in
            // before the switch so the page never shows with a blank or earlier reason.
            QWidget* failed = bodyPage(Body::failed);
            failedState_->setSubtitle(utf8Text(model.state().message));
            body_->setCurrentWidget(failed);
            break;
        }
    }
}

void DuplicatesView::updateFooter() {
    const DuplicatesModel& model = *model_;
    const std::vector<NodeRef> selected = model.selectedFiles();
    // What the move frees, as the queue counts it; the link index is never
    // waited for here.
    LinkIndexReady linksReady;
    if (linkIndexBuilds_ != nullptr) {
        // The pointer is copied into the callback, which asks for a tree's link index and passes
        // on whether it is ready.
        linksReady = [builds = linkIndexBuilds_](const FileTree& tree) { return builds->ensureBuilt(&tree); };
    }
    // The model also reports through footerLeftLinksOut_ whether links were left out of the sum.
    // The handler for built in the constructor reads it, so a finished index refreshes the footer
    // only when the number may change.
    const std::int64_t bytes = model.selectedBytesFreed(linksReady, &footerLeftLinksOut_);
    footerLabel_->setText(duplicates::footerText(static_cast<std::int64_t>(selected.size()), bytes));
    // Both wait while the staged copies are taken into the queue.
    stageButton_->setEnabled(!model.groups().empty() && !model.isStaging() && !model.isTrashing());
    trashButton_->setEnabled(!selected.empty() && !model.isTrashing() && !model.isStaging());
}

// Compared against content_ and not noScanPage_, which may still be null.
bool DuplicatesView::isShowingNoScan() const { return screen_->currentWidget() != content_; }

QString DuplicatesView::bodyName() const {
    QWidget* current = body_->currentWidget();
    // The list is its own page and is recognised by its pointer; the centred pages carry their
    // names as object names. The null check matters because groupsView_ is null as well until
    // results first show.
    if (current != nullptr && current == groupsView_) return QStringLiteral("results");
    return current != nullptr ? current->objectName() : QString();
}

// Defined here and not in the header, where style::Label is only declared and could not be
// converted to QLabel.
QLabel* DuplicatesView::summaryTitle() const { return summaryTitle_; }
QLabel* DuplicatesView::summaryCaption() const { return summaryCaption_; }
// isVisibleTo asks whether the summary would show if this screen did, so the answer holds even
// while the window is hidden. It is false when the page without a scan covers the content.
bool DuplicatesView::isShowingSummary() const { return summary_->isVisibleTo(this); }
QLabel* DuplicatesView::errorLabel() const { return errorLabel_; }
bool DuplicatesView::isShowingError() const { return errorLine_->isVisibleTo(this); }
QLabel* DuplicatesView::footerLabel() const { return footerLabel_; }

}  // namespace tarnwick
