// FindingPathList: the paths of one finding as one list view over a model of
// the paths, so that a rule that matched a hundred thousand files costs one
// widget, not one per path. Each row is a path on one line, elided in the
// middle, with the context menu "Copy Path" and "Show in File Manager". The
// rows are laid out in batches between turns of the event loop, so that
// showing a hundred thousand of them never holds the GUI thread at once.
#pragma once

#include <QAbstractListModel>
#include <QListView>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick {

struct FileURL;

// The rows of a path list: the paths as text (invalid UTF-8 replaced); the
// raw bytes under `rawPathRole`. GUI thread.
class PathListModel final : public QAbstractListModel {
    Q_OBJECT
  public:
    static constexpr int rawPathRole = Qt::UserRole + 1;

    explicit PathListModel(std::shared_ptr<const std::vector<std::string>> paths, QObject* parent = nullptr);
    // Lets go of the paths on a worker when this model held them last: a
    // hundred thousand strings take milliseconds to free.
    ~PathListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const std::string& path(int row) const { return (*paths_)[static_cast<std::size_t>(row)]; }
    // The shared list the rows show.
    const std::shared_ptr<const std::vector<std::string>>& paths() const { return paths_; }

  private:
    std::shared_ptr<const std::vector<std::string>> paths_;
};

// A list of a finding's paths, showing at most `visibleRows` rows at once
// (it scrolls beyond). GUI thread.
class FindingPathList final : public QListView {
    Q_OBJECT
  public:
    struct Actions {
        std::function<void(const FileURL&)> copyPath;
        std::function<void(const FileURL&)> showInFileManager;
    };

    FindingPathList(std::shared_ptr<const std::vector<std::string>> paths, Actions actions,
                    int visibleRows = 6, QWidget* parent = nullptr);

    PathListModel* pathModel() const { return model_; }

    // The number of rows laid out per turn of the event loop.
    static constexpr int kLayoutBatch = 2'000;

  private:
    void showMenu(const QPoint& point);

    PathListModel* model_;
    Actions actions_;
};

}  // namespace tarnwick
