/*
 * Copies the screen model's filtered and sorted applications into two parallel vectors, records
 * and footprints, and answers views from those copies alone. The change signals connected in the
 * constructor all end in refresh, which replaces both vectors inside one model reset. A pointer
 * from appAt therefore lasts only until the next refresh, and a row number may then mean another
 * application.
 */
#include "Tarnwick/Views/Applications/ApplicationListModel.h"

#include "Tarnwick/Support/Utf8Text.h"

namespace tarnwick {

ApplicationListModel::ApplicationListModel(ApplicationsModel* model, QObject* parent)
    : QAbstractListModel(parent), model_(model) {
    for (auto signal : {&ApplicationsModel::appsChanged, &ApplicationsModel::searchTextChanged,
                        &ApplicationsModel::showSystemAppsChanged, &ApplicationsModel::sortOptionChanged,
                        &ApplicationsModel::knownFootprintsChanged}) {
        connect(model, signal, this, &ApplicationListModel::refresh);
    }
    refresh();
}

void ApplicationListModel::refresh() {
    beginResetModel();
    apps_ = model_ ? model_->filteredSortedApps() : std::vector<InstalledApp>{};
    footprints_.clear();
    footprints_.reserve(apps_.size());
    // The screen model is held weakly; once it is gone apps_ is empty, so this loop body never
    // runs on a null model_.
    for (const InstalledApp& app : apps_) footprints_.push_back(model_->footprint(app));
    ++refreshes_;
    endResetModel();
}

int ApplicationListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is itself a row and has no children.
    return parent.isValid() ? 0 : static_cast<int>(apps_.size());
}

QVariant ApplicationListModel::data(const QModelIndex& index, int role) const {
    const InstalledApp* app = appAt(index.row());
    if (app == nullptr || index.parent().isValid()) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return utf8Text(app->name);
        case pathRole: return QByteArray::fromStdString(app->path);
        // appAt has already checked the row, and footprints_ has one entry per application, so the
        // index is in range.
        case footprintRole: return QVariant::fromValue<qint64>(footprints_[static_cast<std::size_t>(index.row())]);
        default: return {};
    }
}

const InstalledApp* ApplicationListModel::appAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= apps_.size()) return nullptr;
    return &apps_[static_cast<std::size_t>(row)];
}

std::int64_t ApplicationListModel::footprintAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= footprints_.size()) return 0;
    return footprints_[static_cast<std::size_t>(row)];
}

std::optional<int> ApplicationListModel::rowOf(const std::string& path) const {
    for (std::size_t row = 0; row < apps_.size(); ++row) {
        if (apps_[row].path == path) return static_cast<int>(row);
    }
    return std::nullopt;
}

}  // namespace tarnwick
