/*
 * Shows live system readings as a dashboard of cards above a process table, with a waiting page
 * until the first sample arrives. The widgets are built once and empty; attach then connects the
 * monitor's change signals to refresh methods, which read the current values from the monitor and
 * write them into the widgets. Showing the view starts the monitor and hiding it stops it, and a
 * view that has no monitor when it is shown makes its own. The grid of cards is laid out again
 * when the width allows a different number of columns.
 */
#include "Tarnwick/Views/SystemMonitor/SystemMonitorView.h"

#include <QAbstractTableModel>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Tarnwick/Models/ScreenModels.h"
#include "Tarnwick/Models/SystemMonitorModel.h"
#include "Tarnwick/Views/Components/ReadableColor.h"
#include "Tarnwick/Views/Components/Spinner.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/SystemMonitor/MonitorTexts.h"
#include "Tarnwick/Views/SystemMonitor/Sparkline.h"
#include "TarnwickCore/System/SystemSampler.h"

namespace tarnwick {

using style::Label;
using style::TextStyle;
using style::Tone;

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

QColor blue() { return Theme::info(); }
QColor red() { return Theme::danger(); }
QColor orange() { return Theme::warning(); }
QColor purple() { return colorFromHex(0xAF52DE); }
QColor green() { return Theme::safe(); }
QColor gray() { return colorFromHex(0x8E8E93); }

// `color` as text: moved toward the text colour until it reads at 4.5 : 1
// on the window and on the control background.
QColor readable(const QColor& color, const QPalette& palette) { return readableTextColor(color, palette); }

QColor pressureColor(MemoryPressure pressure) {
    switch (pressure) {
        case MemoryPressure::normal: return green();
        case MemoryPressure::warning: return orange();
        case MemoryPressure::critical: return red();
        case MemoryPressure::unknown: break;
    }
    return gray();
}

// A label in a colour that stays readable whatever the palette.
void tintReadable(Label* label, QColor color) {
    // The colour is worked out inside the callback because it depends on the palette: one computed
    // here once would stay matched to the old background after a switch between light and dark.
    style::followPalette(label, [label, color] { label->setColor(readable(color, label->palette())); });
}

// A symbol drawn in a fixed colour, or in the secondary label colour.
QLabel* symbolLabel(std::string_view symbol, int size, std::optional<QColor> color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    // The callback keeps `symbol` as a view, not a copy of its characters, so the text must
    // outlive the label. The callers here pass string literals, which do.
    style::followPalette(label, [label, symbol, size, color] {
        const QColor ink = color ? *color : style::secondary(label->palette());
        label->setPixmap(Symbols::pixmap(symbol, size, ink, label->devicePixelRatioF()));
    });
    return label;
}

// The dashboard's card: the symbol and title (headline, secondary), then the
// content, 16 pixels of padding.
Card* monitorCard(const QString& title, std::string_view symbol, int spacing, QVBoxLayout*& content, QWidget* parent) {
    // The padding is the layout's: a QFrame resets its own contents margins
    // to its frame width whenever its style is applied again.
    auto* card = new Card(parent, 0);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(symbolLabel(symbol, 14, std::nullopt, card));
    heading->addWidget(new Label(title, style::font(TextStyle::headline), Tone::secondary, card));
    heading->addStretch(1);
    column->addLayout(heading);
    // Handed back through the reference parameter so that the caller can add its rows below the
    // heading.
    content = new QVBoxLayout;
    content->setSpacing(spacing);
    column->addLayout(content);
    // Takes up the spare height when the grid stretches a card to match a taller neighbour, so the
    // content stays at the top.
    column->addStretch(1);
    return card;
}

}  // namespace

namespace monitor {

// The memory bar: the five segments from the leading edge, each its share of
// the total, cut at the bar's end, in a rounded shape of radius 4.
class MemoryBar final : public QWidget {
  public:
    explicit MemoryBar(QWidget* parent) : QWidget(parent) {
        setFixedHeight(14);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setMemory(const MemorySnapshot& memory) {
        memory_ = memory;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        painter.setClipPath(shape);
        // At least 1, so that a reading with a total of 0 does not divide by zero.
        const double total = std::max(1.0, double(memory_.totalBytes));
        const double width = double(this->width());
        const struct {
            std::uint64_t bytes;
            QColor color;
        } segments[] = {
            {memory_.appBytes, blue()},
            {memory_.wiredBytes, red()},
            {memory_.compressedBytes, orange()},
            {memory_.cachedBytes, purple()},
            {memory_.freeBytes, withOpacity(gray(), 0.3)},
        };
        double x = 0;
        for (const auto& segment : segments) {
            // Out of a total of 16 GB, 4 GB of app memory in a bar 200 pixels wide gives 50
            // pixels, and the next segment starts there. The widths are not scaled to fit: if the
            // parts add up to more than the total, the clip path cuts off what runs past the end.
            const double w = std::max(0.0, double(segment.bytes) / total * width);
            painter.fillRect(QRectF(x, 0, w, height()), segment.color);
            x += w;
        }
    }

  private:
    MemorySnapshot memory_;
};

// The rows of the process table: name, CPU and memory.
class ProcessRows final : public QAbstractTableModel {
  public:
    using QAbstractTableModel::QAbstractTableModel;

    void setRows(const std::vector<ProcessSample>& rows) {
        // A reset tells the table that its whole structure changed, which is needed just when the
        // number of rows differs. With the same number the rows are replaced in place and the
        // cells announced as changed, which is less work for the view at each sample.
        if (rows.size() != rows_.size()) {
            beginResetModel();
            rows_ = rows;
            endResetModel();
            return;
        }
        rows_ = rows;
        // With no rows there is no valid index to name, so nothing is announced.
        if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 2));
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        // A valid parent asks for the children of a cell. A flat table has none, and Qt expects 0
        // for it.
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const ProcessSample& row = rows_[static_cast<std::size_t>(index.row())];
        if (role == Qt::DisplayRole) {
            switch (index.column()) {
                case 0: return qt(row.name);
                case 1: return qt(percentString(row.cpuPercent));
                case 2: return qt(byteString(row.memoryBytes));
            }
        }
        // The figures are aligned right, so that their digits line up; headerData aligns the
        // headings of the same columns alike.
        if (role == Qt::TextAlignmentRole && index.column() > 0) {
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal) return {};
        if (role == Qt::DisplayRole) {
            switch (section) {
                case 0: return QStringLiteral("Process");
                case 1: return QStringLiteral("CPU");
                case 2: return QStringLiteral("Memory");
            }
        }
        if (role == Qt::TextAlignmentRole) {
            return QVariant::fromValue(Qt::Alignment((section == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter));
        }
        return {};
    }

  private:
    std::vector<ProcessSample> rows_;
};

}  // namespace monitor

// build comes first because attach runs the refresh methods at once, and they write into the
// labels that build makes. Without a monitor the last call puts up the waiting page, and showEvent
// attaches one later.
SystemMonitorView::SystemMonitorView(SystemMonitor* monitor, QWidget* parent) : QWidget(parent) {
    build();
    if (monitor != nullptr) attach(monitor);
    refreshPage();
}

SystemMonitorView::~SystemMonitorView() {
    // Stops just the monitor that showEvent made; one passed in is left as it is. The view's own
    // monitor is its child, so QObject deletes it after this body has run.
    if (monitor_ && ownsMonitor_) monitor_->stop();
}

// Counts the columns of at least 260 pixels that fit with gaps of 16 between them. n columns need
// 276n − 16 pixels, and adding the 16 back makes a plain division do: a width of 536 gives 552 /
// 276 = 2, while 535 gives 1. A width too small for one column, or a negative one, still gives 1.
int SystemMonitorView::columnsForWidth(int width) { return std::max(1, (width + 16) / 276); }

void SystemMonitorView::build() {
    pages_ = new QStackedWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pages_);

    // The order of these two calls sets the page numbers that refreshPage uses: 0 for the waiting
    // page, 1 for the dashboard.
    pages_->addWidget(makeWaitingPage());
    pages_->addWidget(makeDashboard());
    // Has to follow makeDashboard, which makes the scroll area, the grid and the cards this works
    // on.
    layOutGrid();

    // Coloured texts follow the palette.
    style::followPalette(this, [this] {
        // These two methods pick colours from the view's palette, for the pressure text and the
        // accent line, so they must run again when it changes. The test is needed because build
        // runs before a monitor is attached.
        if (monitor_) {
            refreshMemory();
            refreshCpuHistory();
        }
    });
}

QWidget* SystemMonitorView::makeWaitingPage() {
    auto* waiting = new QWidget(pages_);
    auto* waitingColumn = new QVBoxLayout(waiting);
    waitingColumn->setSpacing(16);
    waitingColumn->addStretch(1);
    auto* spinner = new Spinner(24, waiting);
    waitingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    waitingColumn->addWidget(new Label(QStringLiteral("Initializing Sensors…"), style::font(TextStyle::title3),
                                       Tone::secondary, waiting),
                             0, Qt::AlignHCenter);
    waitingColumn->addStretch(1);
    return waiting;
}

QWidget* SystemMonitorView::makeDashboard() {
    scroll_ = new QScrollArea(pages_);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the width of the viewport; otherwise it would keep its own size and
    // the grid would not widen with the window.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport is watched rather than the scroll area because it also changes width when the
    // vertical scroll bar comes or goes, and layOutGrid measures the viewport.
    scroll_->viewport()->installEventFilter(this);
    auto* content = new QWidget(scroll_);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(new Label(QStringLiteral("System Monitor"), style::font(26, QFont::Bold), Tone::primary, content));
    status_ = new Label(QString(), style::font(TextStyle::caption), Tone::secondary, content);
    header->addWidget(status_);
    column->addLayout(header);

    gridHost_ = new QWidget(content);
    grid_ = new QGridLayout(gridHost_);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(16);
    grid_->setVerticalSpacing(16);
    column->addWidget(gridHost_);

    // The order of these calls is the order of the cards in the grid, since each one appends its
    // card to cards_ and layOutGrid places them by index.
    addProcessorCard();
    addMemoryCard();
    addNetworkCard();
    addPowerCard();

    column->addWidget(makeProcessCard(content));
    column->addStretch(1);

    scroll_->setWidget(content);
    return scroll_;
}

void SystemMonitorView::addProcessorCard() {
    QVBoxLayout* box = nullptr;
    cards_.push_back(monitorCard(QStringLiteral("CPU Load"), "cpu", 10, box, gridHost_));
    QWidget* card = cards_.back();
    cpuTotal_ = new Label(QString(), style::font(34, QFont::Bold), Tone::primary, card);
    box->addWidget(cpuTotal_);
    auto* pills = new QHBoxLayout;
    pills->setSpacing(16);
    // refreshCpu fills the pills by position, so this order has to match its indices 0, 1 and 2.
    for (const char* name : {"User", "Sys", "Idle"}) {
        auto* pill = new QVBoxLayout;
        pill->setSpacing(2);
        auto* value = new Label(QString(), style::font(10, QFont::DemiBold), Tone::primary, card);
        value->setAlignment(Qt::AlignHCenter);
        auto* label = new Label(QString::fromLatin1(name), style::font(TextStyle::caption2), Tone::secondary, card);
        label->setAlignment(Qt::AlignHCenter);
        pill->addWidget(value);
        pill->addWidget(label);
        pills->addLayout(pill, 1);
        cpuPills_.push_back(value);
    }
    box->addLayout(pills);
    auto* brand = new QVBoxLayout;
    brand->setSpacing(2);
    cpuBrand_ = new Label(QString(), style::font(TextStyle::caption), Tone::secondary, card);
    // The name is elided to the card's width, which it never widens.
    cpuBrand_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The name is cut to the label's width, which is not settled until the layout has run, so each
    // resize of the label has to cut it again.
    cpuBrand_->installEventFilter(this);
    cpuCores_ = new Label(QString(), style::font(TextStyle::caption2), Tone::tertiary, card);
    brand->addWidget(cpuBrand_);
    brand->addWidget(cpuCores_);
    box->addLayout(brand);
    cpuSparkline_ = new Sparkline(48, card);
    box->addWidget(cpuSparkline_);
}

void SystemMonitorView::addMemoryCard() {
    QVBoxLayout* box = nullptr;
    cards_.push_back(monitorCard(QStringLiteral("Memory"), "memorychip", 10, box, gridHost_));
    QWidget* card = cards_.back();
    memoryUsed_ = new Label(QString(), style::font(22, QFont::DemiBold), Tone::primary, card);
    box->addWidget(memoryUsed_);
    memoryBar_ = new monitor::MemoryBar(card);
    box->addWidget(memoryBar_);
    auto* legend = new QVBoxLayout;
    legend->setSpacing(4);
    // The same order and colours as the segments of MemoryBar, and the same order as the values in
    // refreshMemory, which fills the legend by index. A change to one needs the same change in the
    // other two.
    const struct {
        const char* label;
        QColor color;
    } segments[] = {{"App", blue()}, {"Wired", red()}, {"Compressed", orange()}, {"Cached", purple()}, {"Free", gray()}};
    QHBoxLayout* row = nullptr;
    for (std::size_t i = 0; i < std::size(segments); ++i) {
        // Two entries to a row: App and Wired, Compressed and Cached, then Free alone.
        if (i % 2 == 0) {
            row = new QHBoxLayout;
            row->setSpacing(12);
            legend->addLayout(row);
        }
        auto* item = new QHBoxLayout;
        item->setSpacing(4);
        auto* dot = new QLabel(card);
        dot->setFixedSize(6, 6);
        const QColor color = segments[i].color;
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(color.name()));
        auto* text = new Label(QString(), style::font(TextStyle::caption2), Tone::secondary, card);
        // The name is kept apart from the text because refreshMemory writes the whole text anew,
        // name and figure, with each reading.
        text->setProperty("legendLabel", QString::fromLatin1(segments[i].label));
        item->addWidget(dot, 0, Qt::AlignVCenter);
        item->addWidget(text);
        row->addLayout(item);
        memoryLegend_.push_back(text);
        // Ends a row after its second entry, or after the last entry when the row has just one
        // (index 4, Free), so that the entries stay at the left.
        if (i % 2 == 1 || i + 1 == std::size(segments)) row->addStretch(1);
    }
    box->addLayout(legend);
    pressure_ = new Label(QString(), style::font(TextStyle::caption), Tone::primary, card);
    box->addWidget(pressure_);
}

void SystemMonitorView::addNetworkCard() {
    QVBoxLayout* box = nullptr;
    cards_.push_back(monitorCard(QStringLiteral("Network"), "network", 10, box, gridHost_));
    QWidget* card = cards_.back();
    auto* rates = new QHBoxLayout;
    rates->setSpacing(20);
    // Builds one column, a tinted caption above a large figure, and returns the figure's label,
    // which is what refreshNetwork needs later.
    const auto rateColumn = [&](const QString& title, std::string_view symbol, QColor color) {
        auto* rateBox = new QVBoxLayout;
        rateBox->setSpacing(2);
        auto* caption = new QHBoxLayout;
        caption->setSpacing(3);
        caption->addWidget(symbolLabel(symbol, 10, color, card));
        auto* label = new Label(title, style::font(TextStyle::caption), Tone::primary, card);
        tintReadable(label, color);
        caption->addWidget(label);
        caption->addStretch(1);
        rateBox->addLayout(caption);
        auto* value = new Label(QString(), style::font(18, QFont::DemiBold), Tone::primary, card);
        rateBox->addWidget(value);
        rates->addLayout(rateBox);
        return value;
    };
    download_ = rateColumn(QStringLiteral("Download"), "arrow.down", blue());
    upload_ = rateColumn(QStringLiteral("Upload"), "arrow.up", orange());
    rates->addStretch(1);
    box->addLayout(rates);
    networkSparkline_ = new Sparkline(48, card);
    box->addWidget(networkSparkline_);
}

void SystemMonitorView::addPowerCard() {
    QVBoxLayout* box = nullptr;
    cards_.push_back(monitorCard(QStringLiteral("Power"), "bolt.fill", 8, box, gridHost_));
    powerBox_ = cards_.back();
    // powerLines gives from two to five lines, so six labels are enough, and refreshPower hides
    // those without a line. If it ever gave more than six, the extra lines would not be shown.
    for (int i = 0; i < 6; ++i) {
        auto* line = new Label(QString(), style::font(TextStyle::caption), Tone::primary, powerBox_);
        box->addWidget(line);
        powerLabels_.push_back(line);
    }
}

Card* SystemMonitorView::makeProcessCard(QWidget* parent) {
    QVBoxLayout* processBox = nullptr;
    Card* processCard = monitorCard(QStringLiteral("Top Processes (by CPU)"), "list.bullet", 10, processBox, parent);
    // A table view does not take ownership of its model, so the model is made a child of the view
    // here.
    processRows_ = new monitor::ProcessRows(this);
    processTable_ = new QTableView(processCard);
    processTable_->setModel(processRows_);
    processTable_->setSelectionMode(QAbstractItemView::NoSelection);
    processTable_->setSortingEnabled(false);
    processTable_->setFocusPolicy(Qt::NoFocus);
    processTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    processTable_->setShowGrid(false);
    processTable_->setAlternatingRowColors(true);
    processTable_->setWordWrap(false);
    processTable_->setTextElideMode(Qt::ElideRight);
    processTable_->verticalHeader()->hide();
    // The name takes the width that the two fixed columns leave, so the columns fill the table
    // exactly and no horizontal scroll bar is needed. Names too long for it are elided.
    processTable_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    processTable_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    processTable_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Fixed);
    processTable_->horizontalHeader()->resizeSection(1, 70);
    processTable_->horizontalHeader()->resizeSection(2, 90);
    processTable_->horizontalHeader()->setHighlightSections(false);
    processTable_->setMinimumHeight(340);
    processTable_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    processBox->addWidget(processTable_);
    return processCard;
}


void SystemMonitorView::attach(SystemMonitor* monitor) {
    // Set before the refresh methods run, since each of them returns at once without a monitor.
    monitor_ = monitor;
    connect(monitor, &SystemMonitor::hasReceivedFirstSampleChanged, this, &SystemMonitorView::refreshPage);
    connect(monitor, &SystemMonitor::uptimeChanged, this, &SystemMonitorView::refreshHeader);
    connect(monitor, &SystemMonitor::loadAveragesChanged, this, &SystemMonitorView::refreshHeader);
    connect(monitor, &SystemMonitor::thermalStateChanged, this, &SystemMonitorView::refreshHeader);
    connect(monitor, &SystemMonitor::cpuChanged, this, &SystemMonitorView::refreshCpu);
    connect(monitor, &SystemMonitor::cpuBrandChanged, this, &SystemMonitorView::refreshCpu);
    connect(monitor, &SystemMonitor::coreCountChanged, this, &SystemMonitorView::refreshCpu);
    connect(monitor, &SystemMonitor::cpuHistoryChanged, this, &SystemMonitorView::refreshCpuHistory);
    connect(monitor, &SystemMonitor::memoryChanged, this, &SystemMonitorView::refreshMemory);
    connect(monitor, &SystemMonitor::networkChanged, this, &SystemMonitorView::refreshNetwork);
    connect(monitor, &SystemMonitor::networkHistoryChanged, this, &SystemMonitorView::refreshNetworkHistory);
    connect(monitor, &SystemMonitor::powerChanged, this, &SystemMonitorView::refreshPower);
    connect(monitor, &SystemMonitor::topProcessesChanged, this, &SystemMonitorView::refreshProcesses);
    // The signals report just later changes, so everything is read once here: a monitor that has
    // been running already holds values, and they would otherwise stay blank until they next
    // changed.
    refreshHeader();
    refreshCpu();
    refreshCpuHistory();
    refreshMemory();
    refreshNetwork();
    refreshNetworkHistory();
    refreshPower();
    refreshProcesses();
    refreshPage();
}

bool SystemMonitorView::isShowingDashboard() const { return pages_->currentWidget() == scroll_; }

QString SystemMonitorView::statusText() const { return status_->text(); }

QStringList SystemMonitorView::powerTexts() const {
    QStringList lines;
    for (const Label* label : powerLabels_) {
        // isHidden tells whether a label was hidden itself, by refreshPower. isVisible would be
        // false for every label while the view is off screen, and the list would come out empty.
        if (!label->isHidden()) lines << label->text();
    }
    return lines;
}

QString SystemMonitorView::usedMemoryText() const { return memoryUsed_->text(); }

void SystemMonitorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!monitor_) {
        // Made on showing rather than in the constructor, so a view that is never shown makes no
        // monitor of its own. As a child of the view it goes when the view does, and the flag lets
        // the destructor stop it first.
        auto* own = new SystemMonitor(this);
        ownsMonitor_ = true;
        attach(own);
    }
    // Started after attach, so that the signals of the first sample already reach the view.
    monitor_->start();
}

void SystemMonitorView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (monitor_) monitor_->stop();
}

bool SystemMonitorView::eventFilter(QObject* watched, QEvent* event) {
    // Qt delivers a resize event after the widget has taken its new size, so the widths read by
    // layOutGrid and elideBrand are the new ones. The event is then passed on, so that the watched
    // widgets still handle it.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) layOutGrid();
    if (watched == cpuBrand_ && event->type() == QEvent::Resize) elideBrand();
    return QWidget::eventFilter(watched, event);
}

void SystemMonitorView::layOutGrid() {
    // The 40 pixels are the content's left and right margins of 20 each, which the grid cannot
    // use.
    const int columns = columnsForWidth(scroll_->viewport()->width() - 40);
    // While the number of columns stays the same, the grid's own stretching handles a resize, and
    // the cards need not be moved at each step of a drag.
    if (columns == columns_) return;
    columns_ = columns;
    // Only takes the cards out of the layout; they stay children of gridHost_ and are placed again
    // below.
    for (Card* card : cards_) grid_->removeWidget(card);
    // A grid layout never drops columns it once had. Going from three columns to two, the third
    // would keep its stretch of 1 and hold a third of the width empty, so the old stretches are
    // cleared first.
    for (int i = 0; i < grid_->columnCount(); ++i) grid_->setColumnStretch(i, 0);
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        // Filled row by row: with three columns, the card at index 3 goes to row 1, column 0.
        grid_->addWidget(cards_[i], int(i) / columns, int(i) % columns);
    }
    for (int i = 0; i < columns; ++i) {
        // Equal stretches share out the spare width evenly among the columns in use.
        grid_->setColumnStretch(i, 1);
        grid_->setColumnMinimumWidth(i, 0);
    }
}

void SystemMonitorView::refreshPage() {
    const bool ready = monitor_ && monitor_->hasReceivedFirstSample();
    pages_->setCurrentIndex(ready ? 1 : 0);
}

void SystemMonitorView::refreshHeader() {
    if (!monitor_) return;
    status_->setText(qt(monitor::statusLine(monitor_->uptime(), monitor_->loadAverages(), monitor_->thermalState())));
}

void SystemMonitorView::refreshCpu() {
    if (!monitor_) return;
    const CPUSample& cpu = monitor_->cpu();
    cpuTotal_->setText(qt(monitor::percentString(cpu.totalPercent)));
    cpuPills_[0]->setText(qt(monitor::percentString(cpu.userPercent)));
    cpuPills_[1]->setText(qt(monitor::percentString(cpu.systemPercent)));
    cpuPills_[2]->setText(qt(monitor::percentString(cpu.idlePercent)));
    // The full name is kept because the label may hold a shortened one: elideBrand cuts from this
    // text each time, so the name comes back when the card widens. The tooltip shows it whole.
    cpuBrandText_ = qt(monitor_->cpuBrand());
    cpuBrand_->setToolTip(cpuBrandText_);
    elideBrand();
    cpuCores_->setText(QString::number(monitor_->coreCount()) + QStringLiteral(" cores"));
}

void SystemMonitorView::elideBrand() {
    cpuBrand_->setText(cpuBrand_->fontMetrics().elidedText(cpuBrandText_, Qt::ElideRight, cpuBrand_->width()));
}

void SystemMonitorView::refreshCpuHistory() {
    if (!monitor_) return;
    // The accent, lifted on a dark window so that the line stands out.
    const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
    const QColor accent = dark ? brightened(Theme::accentStart(), 0.35) : Theme::accentStart();
    // A top of at least 100 keeps the scale at full load: a processor idling at 5 percent draws a
    // low line instead of one that fills the chart.
    cpuSparkline_->setSeries({{monitor_->cpuHistory(), accent, true}}, 100);
}

void SystemMonitorView::refreshMemory() {
    if (!monitor_) return;
    const MemorySnapshot& memory = monitor_->memory();
    memoryUsed_->setText(qt(monitor::byteString(monitor::usedMemoryBytes(memory)) + " used"));
    memoryBar_->setMemory(memory);
    // In the order in which addMemoryCard made the legend.
    const std::uint64_t values[] = {memory.appBytes, memory.wiredBytes, memory.compressedBytes, memory.cachedBytes,
                                    memory.freeBytes};
    for (std::size_t i = 0; i < memoryLegend_.size(); ++i) {
        memoryLegend_[i]->setText(memoryLegend_[i]->property("legendLabel").toString() + QLatin1Char(' ') +
                                  qt(monitor::byteString(values[i])));
    }
    pressure_->setText(QStringLiteral("Pressure: ") + qt(std::string(memoryPressureText(memory.pressure))));
    // Set with each reading, as the colour depends on the pressure as well as on the palette.
    pressure_->setColor(readable(pressureColor(memory.pressure), palette()));
}

void SystemMonitorView::refreshNetwork() {
    if (!monitor_) return;
    download_->setText(qt(monitor::rateString(monitor_->network().bytesInPerSecond)));
    upload_->setText(qt(monitor::rateString(monitor_->network().bytesOutPerSecond)));
}

void SystemMonitorView::refreshNetworkHistory() {
    if (!monitor_) return;
    // Both lines share one scale, so they can be compared: with a peak of 4 MB/s down, an upload
    // of 1 MB/s reaches a quarter of the height. The minimum of 1 keeps the top above 0 without
    // traffic, so flat lines are drawn on the base line instead of nothing.
    networkSparkline_->setSeries(
        {{monitor_->networkInHistory(), blue(), false}, {monitor_->networkOutHistory(), orange(), false}}, 1);
}

void SystemMonitorView::refreshProcesses() {
    if (!monitor_) return;
    processRows_->setRows(monitor_->topProcesses());
    // Tall enough for the full list (the page scrolls, not the table), and
    // never below 340.
    const int rows = static_cast<int>(SystemSampler::kMaxProcesses);
    // Reckoned from the largest number of rows, not the present one, so that the card keeps its
    // height when the number of processes changes. The frame counts twice, for the top and the
    // bottom edge.
    const int height = processTable_->horizontalHeader()->sizeHint().height() +
                       rows * processTable_->verticalHeader()->defaultSectionSize() + 2 * processTable_->frameWidth();
    processTable_->setMinimumHeight(std::max(340, height));
}

void SystemMonitorView::refreshPower() {
    if (!monitor_) return;
    const PowerSnapshot& power = monitor_->power();
    const std::vector<std::string> lines = monitor::powerLines(power);
    for (std::size_t i = 0; i < powerLabels_.size(); ++i) {
        Label* label = powerLabels_[i];
        label->setVisible(i < lines.size());
        // Hidden labels keep their old text, which is why powerTexts leaves them out.
        if (i >= lines.size()) continue;
        label->setText(qt(lines[i]));
        // The headline, the state under it, then the detail lines.
        if (i == 0) {
            // The fonts and tones are set again at each refresh because the same label serves both
            // cases: the first line is a short percentage in large type with a battery, and the
            // longer "AC Powered" in smaller type without one.
            label->setFont(power.hasBattery ? style::font(28, QFont::Bold) : style::font(22, QFont::DemiBold));
            label->setTone(Tone::primary);
        } else if (i == 1) {
            label->setFont(style::font(power.hasBattery ? TextStyle::subheadline : TextStyle::caption));
            label->setTone(Tone::secondary);
        } else {
            // The time line has no fixed position, since the cycle and health lines above it may
            // be absent, so it is known by how its text begins. Rewording it in powerLines would
            // lose it the smaller, paler style.
            const bool time = lines[i].rfind("Time to", 0) == 0;
            label->setFont(style::font(time ? TextStyle::caption2 : TextStyle::caption));
            label->setTone(time ? Tone::tertiary : Tone::primary);
        }
    }
}

}  // namespace tarnwick
