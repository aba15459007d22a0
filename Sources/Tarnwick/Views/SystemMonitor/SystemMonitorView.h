// SystemMonitorView: the Monitor tab. A waiting screen until the monitor has
// applied its first reading, then a scrolling dashboard: a header with the
// uptime, load and thermal line, an adaptive grid of four cards (processor,
// memory, network, power) and the table of the busiest processes. Showing the
// view starts the monitor's polling and hiding it stops it, so sampling costs
// nothing while another tab is in front.
#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

#include "Tarnwick/Models/SystemMonitorModel.h"

class QLabel;
class QScrollArea;
class QStackedWidget;
class QTableView;
class QGridLayout;

namespace tarnwick {

class Card;
class Sparkline;
namespace monitor {
class MemoryBar;
class ProcessRows;
}
namespace style {
class Label;
}

// GUI thread only.
class SystemMonitorView final : public QWidget {
    Q_OBJECT
  public:
    // Over `monitor`; null: a monitor of the view's own, made when the view is
    // first shown.
    explicit SystemMonitorView(SystemMonitor* monitor, QWidget* parent = nullptr);
    ~SystemMonitorView() override;

    // The monitor in use, null before a view without one is first shown.
    SystemMonitor* monitor() const { return monitor_; }
    // Whether the dashboard (not the waiting screen) is on screen.
    bool isShowingDashboard() const;
    // The header's status line.
    QString statusText() const;
    // The power card's lines, top to bottom.
    QStringList powerTexts() const;
    // The memory card's headline ("3.2 GB used").
    QString usedMemoryText() const;
    // The number of card columns at the present width.
    int columnCount() const { return columns_; }
    QTableView* processTable() const { return processTable_; }
    Sparkline* cpuSparkline() const { return cpuSparkline_; }

    // Columns of the card grid for a width: max(1, ⌊(w + 16) / 276⌋).
    static int columnsForWidth(int width);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build();
    // The parts `build` makes: the waiting screen, the dashboard (header,
    // the grid's four cards, each added to `cards_`, and the full-width
    // process card made as a child of `parent`).
    QWidget* makeWaitingPage();
    QWidget* makeDashboard();
    void addProcessorCard();
    void addMemoryCard();
    void addNetworkCard();
    void addPowerCard();
    Card* makeProcessCard(QWidget* parent);
    void attach(SystemMonitor* monitor);
    void refreshPage();
    void refreshHeader();
    void refreshCpu();
    void refreshCpuHistory();
    void refreshMemory();
    void refreshNetwork();
    void refreshNetworkHistory();
    void refreshPower();
    void refreshProcesses();
    void elideBrand();
    void layOutGrid();

    QPointer<SystemMonitor> monitor_;
    bool ownsMonitor_ = false;

    QStackedWidget* pages_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* gridHost_ = nullptr;
    QGridLayout* grid_ = nullptr;
    std::vector<Card*> cards_;
    int columns_ = 0;

    style::Label* status_ = nullptr;
    style::Label* cpuTotal_ = nullptr;
    std::vector<style::Label*> cpuPills_;
    style::Label* cpuBrand_ = nullptr;
    QString cpuBrandText_;
    style::Label* cpuCores_ = nullptr;
    Sparkline* cpuSparkline_ = nullptr;
    style::Label* memoryUsed_ = nullptr;
    monitor::MemoryBar* memoryBar_ = nullptr;
    std::vector<style::Label*> memoryLegend_;
    style::Label* pressure_ = nullptr;
    style::Label* download_ = nullptr;
    style::Label* upload_ = nullptr;
    Sparkline* networkSparkline_ = nullptr;
    QWidget* powerBox_ = nullptr;
    std::vector<style::Label*> powerLabels_;
    QTableView* processTable_ = nullptr;
    monitor::ProcessRows* processRows_ = nullptr;
};

}  // namespace tarnwick
