/*
 * Builds the screen that lists snapshots beside a comparison of two of them, and keeps it in step
 * with the screen model and the scan state. The constructor makes the widgets once, connects the
 * signals and then runs the update methods for the first state. Clicks and menu choices are passed
 * to the screen model; the texts, colours and pages follow when its signals reach the update
 * methods, which read the state afresh and so can run repeatedly. One stack switches between an
 * instruction and the result, and a second one inside the result between the table and a line
 * saying that nothing moved. model_ is tested for null before it is dereferenced.
 */
#include "Tarnwick/Views/Snapshots/SnapshotsView.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "Tarnwick/Models/ScanRoad.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/Chip.h"
#include "Tarnwick/Views/Components/Divider.h"
#include "Tarnwick/Views/Components/ElidedLabel.h"
#include "Tarnwick/Views/Components/EmptyStateView.h"
#include "Tarnwick/Views/Components/MenuButton.h"
#include "Tarnwick/Views/Components/MenuMnemonics.h"
#include "Tarnwick/Views/Components/SizeText.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/SymbolView.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Snapshots/SnapshotChanges.h"
#include "Tarnwick/Views/Snapshots/SnapshotList.h"
#include "TarnwickCore/Support/DateFormatting.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {

namespace {

using style::Label;
using style::TextStyle;
using style::Tone;

// The different-roots warning: its text on a rounded panel of the warning
// colour at 12 %.
class WarningPanel final : public QWidget {
  public:
    explicit WarningPanel(QWidget* parent) : QWidget(parent) {}

  protected:
    // The fill is translucent and has rounded corners, so what the parent painted shows through
    // the tint and around the corners.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(shape, withOpacity(Theme::warning(), 0.12));
    }
};

// A text centred across the pane between two flexible spaces.
QWidget* centredPage(Label* label, QWidget* parent) {
    // The label arrives as a child of the stack; adding it to this layout makes it a child of the
    // page, so it shows and hides with that page. Equal stretches above and below keep it in the
    // middle.
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    column->addWidget(label);
    column->addStretch(1);
    return page;
}

}  // namespace

// When the current scan is the AFTER side, the words "current scan" take the place of the date in
// delta.after.
QString SnapshotsView::comparingLine(const SnapshotDelta& delta, bool afterIsCurrentScan) {
    const QString before = QString::fromStdString(DateFormatting::absoluteString(delta.before.createdAt));
    const QString after = afterIsCurrentScan ? QStringLiteral("current scan")
                                             : QString::fromStdString(DateFormatting::absoluteString(delta.after.createdAt));
    return QStringLiteral("Comparing ") + before + QStringLiteral(" to ") + after;
}

// The paths go in as they are, without escaping, so the label that shows this text has to be set
// to plain text, as makeResultPage() does.
QString SnapshotsView::differentRootsWarning(const SnapshotDelta& delta) {
    return QStringLiteral("Comparing two different folders: \u201C") + utf8Text(delta.before.rootPath) +
           QStringLiteral("\u201D vs \u201C") + utf8Text(delta.after.rootPath) +
           QStringLiteral("\u201D. Sizes below are not a like-for-like comparison.");
}

// The order matters: the two panes are made first because they set the widget pointers that the
// connections and updates use, and the updates come last so that the first state shows without
// waiting for a signal. The scan road is held by reference and has to outlive the view.
SnapshotsView::SnapshotsView(AppContext& context, SnapshotsModel& model, ScanRoad& scanRoad, QWidget* parent)
    : QWidget(parent), context_(context), scanRoad_(scanRoad), model_(&model) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(false);
    outer->addWidget(splitter_);

    QWidget* listPane = makeListPane();
    QWidget* comparisonPane = makeComparisonPane();

    splitter_->addWidget(listPane);
    splitter_->addWidget(comparisonPane);
    // The comparison pane alone takes part in stretching, so a growing window widens the table and
    // leaves the list at its width.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({kListIdealWidth, 10'000});

    // --- Actions and updates -------------------------------------------------------
    connect(delegate_, &SnapshotRowDelegate::rowClicked, this, [this](int row) {
        if (const SnapshotSummary* snapshot = rows_->snapshotAt(row); snapshot && model_) {
            // A copy, because `snapshot` points into the model's own list: if select() led to a
            // change of that list, the pointer would dangle while the argument is still in use.
            const SnapshotSummary chosen = *snapshot;
            model_->select(chosen);
        }
    });
    connect(delegate_, &SnapshotRowDelegate::compareClicked, this, [this](int row) {
        // Fetched at the click rather than when the link was drawn. Holding the shared pointer
        // keeps the result alive through the call even if the scan state moves on meanwhile.
        const auto scan = currentScan();
        if (const SnapshotSummary* snapshot = rows_->snapshotAt(row); snapshot && scan && model_) {
            const SnapshotSummary chosen = *snapshot;
            model_->compareWithCurrentScan(chosen, scan);
        }
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        // A scroll area reports this point in viewport coordinates, which is what indexAt()
        // expects and why the mapping to the screen below starts from the viewport too.
        const QModelIndex index = list_->indexAt(point);
        if (!index.isValid()) return;
        QMenu* menu = makeRowMenu(index.row());
        if (menu == nullptr) return;
        // popup() returns at once while the menu stays open, so the menu has to outlive this
        // handler and deletes itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(list_->viewport()->mapToGlobal(point));
    });
    connect(&scanRoad_, &ScanRoad::scanStateChanged, this, &SnapshotsView::updateScan);
    if (model_) {
        connect(model_, &SnapshotsModel::snapshotsChanged, this, &SnapshotsView::updateList);
        connect(model_, &SnapshotsModel::isLoadingChanged, this, &SnapshotsView::updateList);
        connect(model_, &SnapshotsModel::skippedFilesChanged, this, &SnapshotsView::updateSkipped);
        connect(model_, &SnapshotsModel::errorMessageChanged, this, &SnapshotsView::updateError);
        // These signals have the same signature, so one loop over member pointers connects them.
        // If one action emits several of them the refresh runs several times and ends in the same
        // state, since it is built from the model each time.
        for (auto signal : {&SnapshotsModel::beforeIDChanged, &SnapshotsModel::deltaChanged,
                            &SnapshotsModel::afterIsCurrentScanChanged, &SnapshotsModel::hideNestedChanged}) {
            connect(model_, signal, this, &SnapshotsView::updateComparison);
        }
        connect(model_, &SnapshotsModel::thresholdOptionChanged, this, &SnapshotsView::updateThreshold);
    }
    // The table's own palette: the view's changes before its children's do.
    style::followPalette(table_, [this] { updateTableColours(); });
    // Label colours are computed from the window colour and then set, so a palette change has to
    // compute them again.
    style::followPalette(this, [this] {
        updateError();
        updateComparison();
    });
    updateScan();
    updateError();
    updateList();
    updateSkipped();
    updateThreshold();
    updateComparison();
}

SnapshotsView::~SnapshotsView() = default;

// Sets listStack_, empty_, list_, rows_ and delegate_, and through makeListHeader() the header's
// widgets, so it has to run before the constructor connects anything to them.
QWidget* SnapshotsView::makeListPane() {
    auto* listPane = new QWidget(splitter_);
    listPane->setObjectName(QStringLiteral("snapshotListPane"));
    listPane->setMinimumWidth(kListMinimumWidth);
    listPane->setMaximumWidth(kListMaximumWidth);
    listPane->setAutoFillBackground(true);
    listPane->setBackgroundRole(QPalette::Window);
    auto* listColumn = new QVBoxLayout(listPane);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);

    listColumn->addWidget(makeListHeader(listPane));
    listColumn->addWidget(new Divider(listPane));

    // Page 0 will be the empty state and page 1 the list. updateList() selects them by number, so
    // the order of the addWidget() calls has to stay.
    listStack_ = new QStackedWidget(listPane);
    empty_ = new EmptyStateView("clock.arrow.circlepath", QStringLiteral("No snapshots yet"),
                                QStringLiteral("Capture a scan to start tracking changes over time."), {}, listStack_);
    empty_->setObjectName(QStringLiteral("snapshotsEmpty"));
    auto* emptyPage = new QWidget(listStack_);
    auto* emptyColumn = new QVBoxLayout(emptyPage);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(empty_);
    emptyColumn->addStretch(1);
    listStack_->addWidget(emptyPage);
    list_ = new QListView(listStack_);
    list_->setObjectName(QStringLiteral("snapshotList"));
    list_->setFrameShape(QFrame::NoFrame);
    // A click on a row sets a side of the comparison, which the delegate draws itself; a selection
    // kept by the view would be a second, unrelated mark.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setUniformItemSizes(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // List and viewport leave their background unpainted, so rows lie on the pane's Window colour,
    // the same role against which the delegate makes its marks and link readable.
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    list_->setMouseTracking(true);
    // A view does not take ownership of its model or delegate, so both are made children of the
    // list. The delegate also keeps a plain pointer to rows_, which therefore has to live as long
    // as the delegate is used.
    rows_ = new SnapshotListModel(model_, list_);
    delegate_ = new SnapshotRowDelegate(rows_, context_.clock, list_);
    list_->setModel(rows_);
    list_->setItemDelegate(delegate_);
    listStack_->addWidget(list_);
    listColumn->addWidget(listStack_, 1);
    return listPane;
}

QWidget* SnapshotsView::makeListHeader(QWidget* parent) {
    auto* header = new QWidget(parent);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 16, 16, 16);
    headerColumn->setSpacing(10);
    QFont titleFont = style::font(TextStyle::title2);
    titleFont.setBold(true);
    headerColumn->addWidget(new Label(QStringLiteral("Snapshots"), titleFont, Tone::primary, header));
    auto* intro = new Label(QStringLiteral("Capture the shape of a scan, then compare it with a later one."),
                            style::font(TextStyle::callout), Tone::secondary, header);
    intro->setWordWrap(true);
    headerColumn->addWidget(intro);
    auto* captureColumn = new QVBoxLayout;
    captureColumn->setSpacing(4);
    // A chip that is always selected: the accent gradient with the symbol
    // and the title in white.
    capture_ = new Chip(QStringLiteral("Capture Current Scan"), "camera.viewfinder", true, [this] {
        // updateScan() disables the button when there is no completed scan, but the state may have
        // moved on by the click, so the scan is fetched and tested again here.
        if (const auto scan = currentScan(); scan && model_) model_->captureCurrentScan(scan);
    }, header);
    capture_->setObjectName(QStringLiteral("captureButton"));
    captureColumn->addWidget(capture_, 0, Qt::AlignLeft);
    runScanFirst_ = new Label(QStringLiteral("Run a scan first"), style::font(TextStyle::caption), Tone::secondary,
                              header);
    runScanFirst_->setObjectName(QStringLiteral("runScanFirst"));
    captureColumn->addWidget(runScanFirst_);
    headerColumn->addLayout(captureColumn);
    error_ = new Label(QString(), style::font(TextStyle::caption), Tone::primary, header);
    error_->setObjectName(QStringLiteral("snapshotError"));
    error_->setWordWrap(true);
    // With Qt's automatic format, a message containing something like <b> could be read as markup;
    // plain text shows it as written.
    error_->setTextFormat(Qt::PlainText);
    headerColumn->addWidget(error_);
    // One line per file of the folder that the listing left out.
    skipped_ = new Label(QString(), style::font(TextStyle::caption), Tone::secondary, header);
    skipped_->setObjectName(QStringLiteral("snapshotSkippedFiles"));
    skipped_->setWordWrap(true);
    skipped_->setTextFormat(Qt::PlainText);
    headerColumn->addWidget(skipped_);
    return header;
}

QWidget* SnapshotsView::makeComparisonPane() {
    auto* comparisonPane = new QWidget(splitter_);
    comparisonPane->setObjectName(QStringLiteral("comparisonPane"));
    comparisonPane->setMinimumWidth(kComparisonMinimumWidth);
    auto* comparisonColumn = new QVBoxLayout(comparisonPane);
    comparisonColumn->setContentsMargins(20, 20, 20, 20);
    comparisonColumn->setSpacing(16);
    comparisonStack_ = new QStackedWidget(comparisonPane);
    comparisonColumn->addWidget(comparisonStack_, 1);

    instruction_ = new Label(QString(), style::font(TextStyle::callout), Tone::secondary, comparisonStack_);
    instruction_->setObjectName(QStringLiteral("instruction"));
    // This is page 0 of the stack and the result page added below is page 1; updateComparison()
    // switches between them by number.
    comparisonStack_->addWidget(centredPage(instruction_, comparisonStack_));

    comparisonStack_->addWidget(makeResultPage());
    return comparisonPane;
}

// The texts made here start out empty: updateThreshold() fills in the button's and
// updateComparison() the others, once there is a delta to show.
QWidget* SnapshotsView::makeResultPage() {
    auto* result = new QWidget(comparisonStack_);
    auto* resultColumn = new QVBoxLayout(result);
    resultColumn->setContentsMargins(0, 0, 0, 0);
    resultColumn->setSpacing(10);
    warning_ = new WarningPanel(result);
    warning_->setObjectName(QStringLiteral("rootsWarning"));
    auto* warningRow = new QHBoxLayout(warning_);
    warningRow->setContentsMargins(8, 8, 8, 8);
    warningRow->setSpacing(6);
    warningRow->addWidget(new SymbolView("exclamationmark.triangle.fill", 12, Theme::warning(), warning_), 0,
                          Qt::AlignTop);
    warningLabel_ = new Label(QString(), style::font(TextStyle::caption), Tone::primary, warning_);
    warningLabel_->setWordWrap(true);
    // The warning quotes folder paths, which may hold characters that automatic detection would
    // take for markup.
    warningLabel_->setTextFormat(Qt::PlainText);
    warningRow->addWidget(warningLabel_, 1);
    resultColumn->addWidget(warning_);

    auto* totalsRow = new QHBoxLayout;
    totalsRow->setSpacing(12);
    auto* totalsColumn = new QVBoxLayout;
    totalsColumn->setSpacing(2);
    QFont totalFont = style::font(TextStyle::title3);
    totalFont.setBold(true);
    total_ = new Label(QString(), totalFont, Tone::primary, result);
    total_->setObjectName(QStringLiteral("totalChange"));
    totalsColumn->addWidget(total_);
    // The line gives way to the controls beside it: elided, with the whole
    // line as its tooltip.
    comparing_ = new ElidedLabel(QString(), style::font(TextStyle::caption), Tone::secondary, result);
    comparing_->setObjectName(QStringLiteral("comparingLine"));
    comparing_->setElideMode(Qt::ElideRight);
    totalsColumn->addWidget(comparing_);
    totalsRow->addLayout(totalsColumn, 1);
    thresholdMenu_ = new QMenu(this);
    thresholdMenu_->addSection(QStringLiteral("Threshold"));
    auto* thresholdGroup = new QActionGroup(thresholdMenu_);
    thresholdGroup->setExclusive(true);
    // The group is exclusive, so checking one option unchecks the others. Each action carries its
    // option as an integer, by which updateThreshold() finds the one to check.
    for (SnapshotThresholdOption option : kSnapshotThresholdOptions) {
        QAction* action = thresholdMenu_->addAction(thresholdLabel(option));
        action->setCheckable(true);
        action->setData(QVariant::fromValue(static_cast<qint64>(option)));
        thresholdGroup->addAction(action);
        // triggered, unlike toggled, is not emitted by setChecked(), so updateThreshold() can move
        // the check mark without calling back into the model.
        connect(action, &QAction::triggered, this, [this, option] {
            if (model_) model_->setThresholdOption(option);
        });
    }
    threshold_ = new MenuButton(thresholdMenu_, result);
    threshold_->setObjectName(QStringLiteral("thresholdButton"));
    threshold_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    threshold_->setAutoRaise(true);
    // The icon is made in one particular colour and does not follow the palette by itself, so it
    // is made again at each palette change.
    style::followPalette(threshold_, [this] {
        threshold_->setIcon(Symbols::icon("slider.horizontal.3", style::primary(threshold_->palette())));
    });
    totalsRow->addWidget(threshold_, 0, Qt::AlignVCenter);
    hideNested_ = new QCheckBox(QStringLiteral("Hide nested changes"), result);
    hideNested_->setObjectName(QStringLiteral("hideNested"));
    totalsRow->addWidget(hideNested_, 0, Qt::AlignVCenter);
    connect(hideNested_, &QCheckBox::toggled, this, [this](bool on) {
        if (model_) model_->setHideNested(on);
    });
    resultColumn->addLayout(totalsRow);

    changesStack_ = new QStackedWidget(result);
    table_ = new QTableView(changesStack_);
    table_->setObjectName(QStringLiteral("changesTable"));
    changes_ = new SnapshotChangesModel(table_);
    table_->setModel(changes_);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(24);
    // The path column takes the width that the three fixed columns leave, and its long texts are
    // elided in the middle, which keeps both the start of the path and its last part in sight.
    table_->horizontalHeader()->setSectionResizeMode(SnapshotChangesModel::pathColumn, QHeaderView::Stretch);
    // The size columns fit the widest byte text; fitting them to their
    // contents would measure every row of a long table at each reset.
    const int sizeWidth =
        QFontMetrics(sizeTextFont(SizeTextStyle::compact)).horizontalAdvance(QStringLiteral("-888.8 MB")) + 28;
    for (int column : {SnapshotChangesModel::beforeColumn, SnapshotChangesModel::afterColumn,
                       SnapshotChangesModel::changeColumn}) {
        table_->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
        table_->horizontalHeader()->resizeSection(column, std::max(sizeWidth, 84));
    }
    // Rows stay at the default section size of 24 px; neither the user nor the contents can change
    // them.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->setIconSize(QSize(12, 12));
    // Page 0 of this stack is the table and page 1 the line saying that nothing moved;
    // updateComparison() and instructionText() use these numbers.
    changesStack_->addWidget(table_);
    nothingMoved_ = new Label(QString(), style::font(TextStyle::callout), Tone::secondary, changesStack_);
    nothingMoved_->setObjectName(QStringLiteral("nothingMoved"));
    changesStack_->addWidget(centredPage(nothingMoved_, changesStack_));
    resultColumn->addWidget(changesStack_, 1);
    return result;
}


// Gives null in every state but complete. The capture button, the rows' links and the handlers of
// both go through this one test, so they agree on when there is a scan to work with.
std::shared_ptr<const ScanResult> SnapshotsView::currentScan() const {
    if (scanRoad_.scanState().kind() != ScanState::Kind::complete) return nullptr;
    return scanRoad_.scanState().result();
}

void SnapshotsView::updateScan() {
    const bool hasScan = currentScan() != nullptr;
    capture_->setEnabled(hasScan);
    runScanFirst_->setVisible(!hasScan);
    rows_->setShowCompareWithCurrent(hasScan);
}

// A missing message hides the label, which takes it out of the layout and leaves no gap in the
// header.
void SnapshotsView::updateError() {
    const std::optional<std::string> message = model_ ? model_->errorMessage() : std::nullopt;
    error_->setVisible(message.has_value());
    error_->setText(message ? utf8Text(*message) : QString());
    error_->setColor(readableTextColor(Theme::danger(), palette().color(QPalette::Window)));
}

void SnapshotsView::updateList() {
    // "No snapshots yet" only once the list has been read.
    const bool empty = !model_ || (!model_->isLoading() && model_->snapshots().empty());
    // While a first load is running the list page shows without rows, so the empty message does
    // not flash up beforehand. Without a model the empty page shows.
    listStack_->setCurrentIndex(empty ? 0 : 1);
}

void SnapshotsView::updateSkipped() {
    QStringList lines;
    if (model_) {
        for (const SkippedSnapshotFile& file : model_->skippedFiles()) {
            lines << utf8Text("Skipped " + utf8OneLine(file.fileName) + ": " + utf8OneLine(file.reason) + ".");
        }
    }
    // Joining puts a line break between entries and none after the last, so two skipped files give
    // exactly two lines. With no entries the label is hidden.
    skipped_->setText(lines.join(QLatin1Char('\n')));
    skipped_->setVisible(!lines.isEmpty());
}

void SnapshotsView::updateThreshold() {
    if (!model_) return;
    const SnapshotThresholdOption option = model_->thresholdOption();
    threshold_->setText(QStringLiteral("Threshold: ") + thresholdLabel(option));
    for (QAction* action : thresholdMenu_->actions()) {
        // The menu's actions include the "Threshold" section title, which is not checkable and is
        // passed over.
        if (action->isCheckable()) action->setChecked(action->data().toLongLong() == static_cast<qint64>(option));
    }
    // The line about nothing having moved names the threshold, and the rows have to be asked for
    // again, so the comparison is refreshed as well.
    updateComparison();
}

// The table's background is its Base colour, while the labels of this view are adapted to Window,
// so the model is told its colour separately. It is read from the table's own palette, which is
// why the constructor follows that one for this call.
void SnapshotsView::updateTableColours() {
    changes_->setBackground(table_->palette().color(QPalette::Base));
}

// Worked out from the model at each call rather than stored, so it cannot fall behind. A missing
// BEFORE side is tested first and decides the instruction, whatever the delta is; BEFORE without a
// delta means that the AFTER side is awaited.
SnapshotsView::ComparisonState SnapshotsView::comparisonState() const {
    if (!model_ || !model_->beforeID()) return ComparisonState::chooseBefore;
    if (!model_->delta()) return ComparisonState::chooseAfter;
    return ComparisonState::result;
}

// Refreshes the comparison pane from the model. The two states without a result clear the table
// and return, so rows of an earlier comparison do not linger on the hidden page; with a result,
// the texts and rows are set before the page is switched to.
void SnapshotsView::updateComparison() {
    if (!model_) return;
    const QColor window = palette().color(QPalette::Window);
    const bool hide = model_->hideNested();
    if (hideNested_->isChecked() != hide) {
        // setChecked() would emit toggled and send the value straight back to setHideNested(),
        // possibly from inside the model's own signal, so the box is silenced while it takes over
        // the model's value.
        const QSignalBlocker blocker(hideNested_);
        hideNested_->setChecked(hide);
    }
    switch (comparisonState()) {
        case ComparisonState::chooseBefore:
            instruction_->setText(QStringLiteral("Click one snapshot for the BEFORE side, then another for AFTER."));
            comparisonStack_->setCurrentIndex(0);
            changes_->setChanges({});
            return;
        case ComparisonState::chooseAfter:
            instruction_->setText(QStringLiteral("Click another snapshot for the AFTER side."));
            comparisonStack_->setCurrentIndex(0);
            changes_->setChanges({});
            return;
        case ComparisonState::result:
            break;
    }
    const SnapshotDelta& delta = *model_->delta();
    warning_->setVisible(!delta.rootsMatch);
    warningLabel_->setText(delta.rootsMatch ? QString() : differentRootsWarning(delta));
    warningLabel_->setColor(readableTextColor(Theme::warning(), window));
    total_->setText(QStringLiteral("Total change: ") + signedSizeText(delta.totalChange));
    // A loss takes the safe colour, growth and zero the warning one. This is the same split as the
    // sign in signedSizeText(), where zero gets a "+".
    total_->setColor(readableTextColor(delta.totalChange < 0 ? Theme::safe() : Theme::warning(), window));
    comparing_->setText(comparingLine(delta, model_->afterIsCurrentScan()));
    std::vector<SnapshotDelta::Change> visible = model_->visibleChanges();
    // Noted before the vector is moved into the table model, because its contents cannot be relied
    // on after the move.
    const bool nothing = visible.empty();
    changes_->setChanges(std::move(visible));
    nothingMoved_->setText(QStringLiteral("Nothing moved by more than ") + thresholdLabel(model_->thresholdOption()));
    changesStack_->setCurrentIndex(nothing ? 1 : 0);
    comparisonStack_->setCurrentIndex(1);
}

// Reports the line on show instead of working it out again: the instruction without a result, the
// line about nothing having moved when its page is current, and an empty text while the table
// shows rows.
QString SnapshotsView::instructionText() const {
    if (comparisonState() != ComparisonState::result) return instruction_->text();
    return changesStack_->currentIndex() == 1 ? nothingMoved_->text() : QString();
}

QString SnapshotsView::totalText() const { return total_->text(); }
QString SnapshotsView::comparingText() const { return comparing_->text(); }
// isVisibleTo(this) asks whether the panel would show if this view did, so the answer holds while
// the screen itself is hidden, where isVisible() would be false. It also gives an empty text while
// the instruction page hides the whole result.
QString SnapshotsView::warningText() const { return warning_->isVisibleTo(this) ? warningLabel_->text() : QString(); }

// Gives null for a row outside the list. The menu is a child of the view; the context menu handler
// additionally has it deleted on closing.
QMenu* SnapshotsView::makeRowMenu(int row) {
    const SnapshotSummary* snapshot = rows_->snapshotAt(row);
    if (snapshot == nullptr) return nullptr;
    auto* menu = new QMenu(this);
    QAction* remove = menu->addAction(QStringLiteral("Delete"));
    remove->setObjectName(QStringLiteral("deleteSnapshot"));
    // The id is captured rather than the row or the pointer, because the list may change while the
    // menu is open. It is looked up again when the action runs, and if the snapshot is gone by
    // then nothing is deleted.
    connect(remove, &QAction::triggered, this, [this, id = snapshot->id] {
        if (!model_) return;
        for (const SnapshotSummary& s : model_->snapshots()) {
            if (s.id == id) {
                // Copied because `s` refers into the list that the deletion may change. The return
                // right after the call is needed for the same reason: the loop must not step on
                // through a changed list.
                const SnapshotSummary chosen = s;
                model_->deleteSnapshot(chosen);
                return;
            }
        }
    });
    giveMnemonics(*menu);
    return menu;
}

}  // namespace tarnwick
