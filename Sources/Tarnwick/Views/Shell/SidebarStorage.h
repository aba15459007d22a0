// SidebarStorage: the sidebar's capacity displays: the row of one mounted
// volume (symbol, name, caption pill, fill bar, "<used> of <total> used") and
// the storage summary of the startup volume (ring gauge, four figures) with
// the Trash row and its Empty button. They show the values they are given and
// report presses; the sidebar connects them to the model.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "Tarnwick/Views/Components/SidebarRows.h"
#include "Tarnwick/Views/Components/SidebarRows.h"
#include <optional>
#include <string_view>
#include "TarnwickCore/Reclaim/TrashService.h"
#include "TarnwickCore/System/DiskInfo.h"

class QHBoxLayout;
class QPushButton;
class QPalette;

namespace tarnwick {

class DonutGauge;
class MiniBar;
class Pill;
class StatRow;
class SymbolView;

// Whether the platform sets space aside that it frees on demand (purgeable
// space). Linux has none: the storage figures are Used, Available and Total.
inline constexpr bool kPlatformHasPurgeableSpace = false;

// The colour of a volume's fill bar: the secondary label colour at 55 %
// opacity for a network volume, whatever its fill; otherwise the storage
// colour of its used fraction.
QColor volumeBarColor(const VolumeInfo& volume, const QPalette& palette);

// "<compact used> of <compact total> used".
QString volumeUsageText(const VolumeInfo& volume);

// The row's help text: the path, and for a network volume
// " — network share (<file-system type>)" after it.
QString volumeToolTip(const VolumeInfo& volume);

// "<n> item" or "<n> items" (plain digits), " · ", the compact size of what
// emptying frees (`TrashSummary::reclaimableSize`: the items' size on disk,
// less the bytes of files that keep a name outside the Trash).
QString trashCaption(const TrashSummary& summary);

// One row of the Volumes section. GUI thread.
class VolumeRow : public SidebarRow {
    Q_OBJECT
  public:
    explicit VolumeRow(const VolumeInfo& volume, QWidget* parent = nullptr);

    // Shows `volume` in this row (its free space moved, its name or kind
    // changed) without making the row anew, so that focus, hover and an open
    // tooltip stay.
    void setVolume(const VolumeInfo& volume);

    const VolumeInfo& volume() const { return volume_; }
    SymbolView* symbolView() const { return symbol_; }
    // The caption pill; null when the volume has no caption.
    Pill* captionPill() const { return caption_; }
    MiniBar* bar() const { return bar_; }
    QString usageText() const;

  private:
    void showCaption(const std::optional<std::string_view>& caption);

    VolumeInfo volume_;
    SymbolView* symbol_;
    style::Label* name_;
    QHBoxLayout* top_;
    Pill* caption_ = nullptr;
    MiniBar* bar_;
    style::Label* usage_;
};

// The Storage section's body: the startup volume's ring gauge with its
// percent, four figures, a divider and the Trash row with Empty. GUI thread.
class StorageSummary : public QWidget {
    Q_OBJECT
  public:
    // Shows `volume`'s figures, the gauge at its fraction from the start, and
    // an empty Trash.
    explicit StorageSummary(const VolumeInfo& volume, QWidget* parent = nullptr);

    // Shows the figures of `volume`; the gauge's arc moves to the new fraction.
    void setVolume(const VolumeInfo& volume);
    // Shows the Trash's count and size; Empty is enabled only with items.
    void setTrash(const TrashSummary& summary);
    // While emptying, Empty reads "Emptying…" and is disabled.
    void setEmptying(bool emptying);
    // Whether the "Purgeable" figure is shown (hidden at first, as the
    // platform has no purgeable space); its value is kept either way.
    void setShowsPurgeable(bool shown);
    // The labels of the figures shown, top to bottom.
    QStringList shownFigures() const;

    DonutGauge* gauge() const { return gauge_; }
    // The colour the gauge is drawn in now.
    QColor gaugeColor() const { return gaugeColor_; }
    QString percentText() const;
    // The value of the figure labelled `label` ("Used", "Available",
    // "Purgeable", "Total"), shown or not; empty for another label.
    QString figure(const QString& label) const;
    QString trashText() const;
    QPushButton* emptyButton() const { return empty_; }

  signals:
    // Empty was pressed while enabled.
    void emptyRequested();

  private:
    void updateEmptyButton();

    DonutGauge* gauge_;
    QColor gaugeColor_;
    style::Label* percent_;
    StatRow* used_;
    StatRow* available_;
    StatRow* purgeable_;
    StatRow* total_;
    style::Label* trash_;
    QPushButton* empty_;
    std::int64_t trashItems_ = 0;
    bool emptying_ = false;
};

}  // namespace tarnwick
