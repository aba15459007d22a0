// DuplicateGroupsView: the Duplicates screen's list of groups of identical
// files. One tree view over an item model of two levels (the groups, and the
// files of each group), drawn by one delegate as a column of collapsible
// cards: a group's header row is the top of its card, its file rows (shown
// while the group is expanded) the rest of it. So a result of a hundred
// thousand files costs one widget and paints only the rows on screen.
#pragma once

#include <QAbstractItemModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>

class QMenu;

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "Tarnwick/Models/DuplicatesModel.h"

namespace tarnwick {

class Clock;
class FileIconRequests;
class IconCache;

// The groups of a `DuplicatesModel` as rows: each group a top-level row,
// its files the group's children. It copies the groups when they change and
// reads the selection live. A file row's accessible text says when its file
// has other names (moving that name alone frees nothing), as the row's mark
// shows it; the names are counted as the source's removed set knows them
// now, read again at each reload and each change of the set. GUI thread.
class DuplicateGroupsModel final : public QAbstractItemModel {
    Q_OBJECT
  public:
    // Answered by `data`: whether the row is a group or a file.
    static constexpr int isFileRole = Qt::UserRole + 1;
    // The group's id (text) for group rows, the file's path (raw bytes) for files.
    static constexpr int keyRole = Qt::UserRole + 2;

    explicit DuplicateGroupsModel(DuplicatesModel* source, QObject* parent = nullptr);

    // Copies the source's groups (a reset of the rows).
    void reload();

    const DuplicateGroupList& groups() const { return groups_; }
    // The group of a group row or of a file row; null for an invalid index.
    const DuplicateGroup* groupAt(const QModelIndex& index) const;
    // The file of a file row; null for a group row.
    const FileNode* fileAt(const QModelIndex& index) const;
    bool isSelected(const FileNode& file) const;
    // How many other names keep `file` now (`DuplicatesModel::otherNames`):
    // the number its mark shows, 0 for none.
    std::int64_t otherNames(const FileNode& file) const;
    DuplicatesModel* source() const { return source_; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    QPointer<DuplicatesModel> source_;
    DuplicateGroupList groups_;
    // The source's removed set as of the last reload or change of it.
    RemovedNodes::Snapshot removed_;
};

// Draws the rows as cards and turns clicks on their parts into signals. A
// file with several names is marked after its name as the Table marks such
// files: the link symbol, and how many other names keep the file.
class DuplicateRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
  public:
    // Margins of the list and the card.
    static constexpr int kListPadding = 20;
    static constexpr int kCardSpacing = 10;
    static constexpr int kCardPadding = 14;
    static constexpr int kFileIndent = 20;
    // Row heights: a group's header (with the spacing above its card), a
    // file, and the last file of a group (with the card's bottom padding).
    static constexpr int kHeaderHeight = kCardSpacing + kCardPadding + 22 + kCardPadding;
    static constexpr int kFileHeight = 60;
    static constexpr int kLastFileHeight = kFileHeight + kCardPadding;

    // The clickable parts of a file row.
    enum class Part { none, checkBox, reveal, preview };

    // `icons` may be null (placeholders only); `clock` gives "now" for the
    // dates.
    DuplicateRowDelegate(IconCache* icons, std::shared_ptr<const Clock> clock, QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The part of a file row of `row` (the item's rectangle) under `point`.
    static Part partAt(const QRect& row, bool isLast, const QPoint& point);
    // The rectangle of a part in a file row.
    static QRect partRect(const QRect& row, bool isLast, Part part);

  signals:
    void headerClicked(const QModelIndex& index);
    void partClicked(const QModelIndex& index, tarnwick::DuplicateRowDelegate::Part part);

  private:
    void paintHeader(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintFile(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    IconCache* icons_;
    FileIconRequests* requests_ = nullptr;
    std::shared_ptr<const Clock> clock_;
};

// The list itself: a tree without branch marks or header, scrolled by pixel.
// Group rows expand and collapse from their header (a click, Return or
// Enter), never by themselves; Space ticks the current file. GUI thread.
class DuplicateGroupsView final : public QTreeView {
    Q_OBJECT
  public:
    // What the rows ask of the screen.
    struct Actions {
        std::function<void(const FileNode&)> toggleSelection;
        std::function<void(const FileURL&)> reveal;
        std::function<void(const FileURL&)> preview;
        std::function<void(const FileURL&)> copyPath;
    };

    DuplicateGroupsView(DuplicatesModel* source, IconCache* icons, std::shared_ptr<const Clock> clock,
                        Actions actions, QWidget* parent = nullptr);

    DuplicateGroupsModel* groupsModel() const { return model_; }
    // Expands a collapsed group and collapses an expanded one.
    void toggleExpanded(const std::string& groupID);
    // Reads the source's groups again, keeping the expanded ones expanded.
    void reload();
    // Clicks a part of the file row of `index`, as the pointer would.
    void activate(const QModelIndex& index, DuplicateRowDelegate::Part part);
    // The context menu of a file row, as the path of every file offers it:
    // "Copy Path" and "Show in File Manager". Null for a group row; the
    // caller owns the menu.
    QMenu* makeContextMenu(const QModelIndex& index, QWidget* parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}

  private:
    DuplicateGroupsModel* model_;
    DuplicateRowDelegate* delegate_;
    Actions actions_;
    std::set<std::string> expanded_;
};

}  // namespace tarnwick
