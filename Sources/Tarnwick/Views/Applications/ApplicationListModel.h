// ApplicationListModel: the rows of the Applications list: one row per
// application the screen model lists (`filteredSortedApps`), each with the
// footprint it is shown with. It takes one copy of the list per change of
// the model fields the list depends on, never one per row.
#pragma once

#include <QAbstractListModel>
#include <QPointer>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Models/ApplicationsModel.h"

namespace tarnwick {

// GUI thread only.
class ApplicationListModel final : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role {
        pathRole = Qt::UserRole + 1,  // the bundle path (QByteArray, raw bytes)
        footprintRole,                // the footprint in bytes (qint64)
    };

    explicit ApplicationListModel(ApplicationsModel* model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The application of `row`; null outside the list.
    const InstalledApp* appAt(int row) const;
    std::int64_t footprintAt(int row) const;
    // The row of the application with bundle path `path`, or absent.
    std::optional<int> rowOf(const std::string& path) const;
    // How many times the list was taken from the screen model.
    int refreshCount() const { return refreshes_; }

  public slots:
    // Takes the list again.
    void refresh();

  private:
    QPointer<ApplicationsModel> model_;
    std::vector<InstalledApp> apps_;
    std::vector<std::int64_t> footprints_;
    int refreshes_ = 0;
};

}  // namespace tarnwick
