/*
 * Turns the values of a snapshot comparison into texts, symbols and colours, and serves them to a
 * table view cell by cell. The free functions keep no state; the model's data() calls them when a
 * view asks for a role, so cell texts, icons and colours are worked out on demand and not stored.
 * What the model does keep is the list of changes and the background that the coloured text has to
 * stand out from. Each is replaced whole and announced to the views, the list by a reset and the
 * background by a data change.
 */
#include "Tarnwick/Views/Snapshots/SnapshotChanges.h"

#include <cmath>
#include <limits>

#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/ReadableColor.h"
#include "Tarnwick/Views/Components/SizeText.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/Theme.h"

namespace tarnwick {

namespace {

using Kind = SnapshotDelta::Change::Kind;

}  // namespace

QString signedSizeText(std::int64_t bytes) {
    // The most negative count has no positive twin; one byte less reads the same.
    const std::int64_t magnitude =
        bytes == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max()
                                                          : (bytes < 0 ? -bytes : bytes);
    // The sign comes from `bytes` and the amount from `magnitude`, so sizeTextString() is not
    // handed a negative count: for -2048 it gets 2048 and the "-" goes in front.
    return (bytes < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
           sizeTextString(magnitude, SizeTextStyle::regular);
}

QString thresholdLabel(SnapshotThresholdOption option) {
    switch (option) {
        case SnapshotThresholdOption::tenMB:
            return QStringLiteral("10 MB");
        case SnapshotThresholdOption::hundredMB:
            return QStringLiteral("100 MB");
        case SnapshotThresholdOption::oneGB:
            return QStringLiteral("1 GB");
    }
    // The switch has no default, so a compiler that checks enum switches can report an option
    // added without a label. A value outside the enumeration gives an empty text.
    return {};
}

QString filesText(std::int64_t count) { return QString::number(count) + QStringLiteral(" files"); }

QString changePathText(const std::string& path) {
    return path.empty() ? QStringLiteral("/") : utf8Text(path);
}

std::string_view changeSymbol(Kind kind) {
    switch (kind) {
        case Kind::grew:
            return "arrow.up.right";
        case Kind::shrank:
            return "arrow.down.right";
        case Kind::added:
            return "plus.circle.fill";
        case Kind::removed:
            return "minus.circle.fill";
        case Kind::belowThreshold:
            return "arrow.left.arrow.right";
    }
    return "arrow.left.arrow.right";
}

QColor changeIconColor(Kind kind) {
    switch (kind) {
        case Kind::grew:
            return Theme::warning();
        case Kind::shrank:
        case Kind::removed:
            return Theme::safe();
        case Kind::added:
            return Theme::danger();
        case Kind::belowThreshold:
            return Theme::info();
    }
    return Theme::info();
}

QColor changeTextColor(Kind kind) {
    switch (kind) {
        case Kind::grew:
        case Kind::added:
            return Theme::warning();
        case Kind::shrank:
        case Kind::removed:
            return Theme::safe();
        case Kind::belowThreshold:
            return Theme::info();
    }
    return Theme::info();
}

QColor readableTextColor(const QColor& color, const QColor& background) {
    // Mixing toward black or white keeps the hue while the contrast grows.
    const QColor target = relativeLuminance(background) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    // This is the overload with three arguments, not a call to itself. The target is white below a
    // background luminance of 0.18 and black from there up, so on a white background (luminance 1)
    // the colour moves toward black.
    return tarnwick::readableTextColor(color, target, {background});
}

// --- SnapshotChangesModel ----------------------------------------------------------

SnapshotChangesModel::SnapshotChangesModel(QObject* parent) : QAbstractTableModel(parent) {}

// The list is swapped between the two reset calls because the number of rows may change: attached
// views drop their old indexes, selection included, and ask for the rows again.
void SnapshotChangesModel::setChanges(std::vector<SnapshotDelta::Change> changes) {
    beginResetModel();
    changes_ = std::move(changes);
    endResetModel();
}

void SnapshotChangesModel::setBackground(const QColor& background) {
    if (background == background_) return;
    background_ = background;
    // An empty table would give rowCount() - 1 = -1 and no valid corner, so nothing is emitted.
    // With 3 rows the range runs from (0, 0) to (2, 3).
    if (!changes_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// The parent is valid when a view asks for the children of a cell. Cells have none, so the answer
// there has to be 0.
int SnapshotChangesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(changes_.size());
}

int SnapshotChangesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Column::kColumnCount;
}

QVariant SnapshotChangesModel::data(const QModelIndex& index, int role) const {
    // Keeps the vector access below in range for an invalid index or a row past the end.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const SnapshotDelta::Change& change = changes_[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            switch (column) {
                case Column::pathColumn:
                    return changePathText(change.path);
                case Column::beforeColumn:
                    return sizeTextString(change.before, SizeTextStyle::compact);
                case Column::afterColumn:
                    return sizeTextString(change.after, SizeTextStyle::compact);
                case Column::changeColumn:
                    return signedSizeText(change.delta);
                default:
                    return {};
            }
        case Qt::ToolTipRole:
            return column == Column::pathColumn ? changePathText(change.path) : QVariant();
        case Qt::DecorationRole:
            if (column != Column::pathColumn) return {};
            return Symbols::icon(changeSymbol(change.kind), changeIconColor(change.kind));
        case Qt::ForegroundRole:
            if (column != Column::changeColumn) return {};
            // The colour is adapted to background_ here, at each request, so a new background
            // needs a repaint and no change to the stored rows.
            return readableTextColor(changeTextColor(change.kind), background_);
        case Qt::FontRole:
            return column == Column::pathColumn ? style::monospacedFont(11) : sizeTextFont(SizeTextStyle::compact);
        case Qt::TextAlignmentRole:
            return column == Column::pathColumn ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                          : QVariant(Qt::AlignRight | Qt::AlignVCenter);
        case kKindRole:
            return static_cast<int>(change.kind);
        default:
            return {};
    }
}

// Titles use the same alignment as the cells in data(), so each one stands over its column's text.
// Vertical headers get nothing.
QVariant SnapshotChangesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::TextAlignmentRole) {
        return section == Column::pathColumn ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                       : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) return {};
    switch (section) {
        case Column::pathColumn:
            return QStringLiteral("Path");
        case Column::beforeColumn:
            return QStringLiteral("Before");
        case Column::afterColumn:
            return QStringLiteral("After");
        case Column::changeColumn:
            return QStringLiteral("Change");
        default:
            return {};
    }
}

}  // namespace tarnwick
