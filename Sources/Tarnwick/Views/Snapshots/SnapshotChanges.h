// SnapshotChanges: what the Snapshots screen shows of a comparison: the
// texts of signed amounts, threshold options, file counts and paths; the
// symbol and colours of each kind of change; and the table model of the
// changed paths.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Models/SnapshotsModel.h"

namespace tarnwick {

// "-" for a negative count, "+" otherwise (zero too), then the byte text of
// the absolute amount with "0 bytes" for zero: "+0 bytes", "-1.5 GB".
QString signedSizeText(std::int64_t bytes);
// "10 MB", "100 MB" or "1 GB".
QString thresholdLabel(SnapshotThresholdOption option);
// The count as a plain integer and " files", plural for every count.
QString filesText(std::int64_t count);
// A change's path as shown: "/" for the root (the empty path).
QString changePathText(const std::string& path);

// The symbol, the icon colour and the colour of the "Change" text of a kind:
// growth orange, loss green, an added path's icon red (its text orange), a
// change below the threshold blue.
std::string_view changeSymbol(SnapshotDelta::Change::Kind kind);
QColor changeIconColor(SnapshotDelta::Change::Kind kind);
QColor changeTextColor(SnapshotDelta::Change::Kind kind);

// `color` made darker (on a light background) or lighter (on a dark one),
// keeping its hue, until text in it reaches 4.5 : 1 against `background`;
// unchanged when it already does.
QColor readableTextColor(const QColor& color, const QColor& background);

// The changes table: one row per change, columns "Path", "Before", "After"
// and "Change". Display texts, the kind's icon on the path, the kind's colour
// on the change (made readable on `background`), right-aligned sizes.
// GUI thread.
class SnapshotChangesModel final : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { pathColumn, beforeColumn, afterColumn, changeColumn, kColumnCount };
    // The change of the row, for tests and delegates.
    static constexpr int kKindRole = Qt::UserRole + 1;

    explicit SnapshotChangesModel(QObject* parent = nullptr);

    // Replaces the rows (a reset).
    void setChanges(std::vector<SnapshotDelta::Change> changes);
    const std::vector<SnapshotDelta::Change>& changes() const { return changes_; }
    // The colour text is made readable against.
    void setBackground(const QColor& background);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  private:
    std::vector<SnapshotDelta::Change> changes_;
    QColor background_ = Qt::white;
};

}  // namespace tarnwick
