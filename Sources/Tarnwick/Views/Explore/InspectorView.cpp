#include "Tarnwick/Views/Explore/InspectorView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Services/Clock.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Support/FileURL.h"
#include "Tarnwick/Support/LinkIndexBuilds.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/CategoryLegend.h"
#include "Tarnwick/Views/Components/ElidedLabel.h"
#include "Tarnwick/Views/Components/FileIconView.h"
#include "Tarnwick/Views/Components/PathText.h"
#include "Tarnwick/Views/Components/RelativeDateText.h"
#include "Tarnwick/Views/Components/SectionLabel.h"
#include "Tarnwick/Views/Components/Spinner.h"
#include "Tarnwick/Views/Components/StatRow.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/SymbolView.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Components/TrashProgressRow.h"
#include "Tarnwick/Views/Components/WidgetLifetime.h"
#include "Tarnwick/Views/Explore/ExploreParts.h"
#include "Tarnwick/Views/Explore/NamedFilesInspector.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Support/DateFormatting.h"

namespace tarnwick {

namespace {

QString bytesText(std::int64_t bytes) {
    return utf8Text(ByteFormatter::string(bytes, "0 bytes"));
}

QString countText(std::int64_t count) {
    return QLocale().toString(static_cast<qlonglong>(count));
}

// What deleting the item alone frees; for one name of a file with several,
// why that is nothing: the file stays under its other names.
// A file's names are counted as the removed set knows them now: a name that
// an emptying deleted no longer keeps the file, and the name left frees it.
QString reclaimableText(const FileNode& node, const RemovedNodes& removed) {
    const std::int64_t others = std::int64_t{removed.namesNow(node)} - 1;
    if (others < 1) return bytesText(removed.remainingSize(node, SizeMode::reclaimable));
    return others == 1 ? QStringLiteral("None \u2014 1 other name keeps the file")
                       : QStringLiteral("None \u2014 %1 other names keep the file").arg(countText(others));
}

FileURL urlOf(const FileNode& node) {
    return FileURL{node.path(), node.isDirectory()};
}

// A vertical stack without margins.
QVBoxLayout* column(QWidget* owner, int spacing) {
    auto* box = new QVBoxLayout(owner);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(spacing);
    return box;
}

// Takes every item out of `layout`, retiring its widgets and deleting its
// nested layouts; a widget may be in the middle of its own click.
// The header of an item: its icon, then its name over a second line.
QWidget* headerRow(const FileURL& url, int iconSize, IconCache* icons, QWidget* title,
                   QWidget* second, Qt::Alignment alignment) {
    auto* row = new QWidget;
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(10);
    box->addWidget(new FileIconView(url, iconSize, icons, row), 0, alignment);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(alignment == Qt::AlignTop ? 3 : 2);
    texts->addWidget(title);
    texts->addWidget(second);
    if (alignment == Qt::AlignTop) texts->addStretch(1);
    box->addLayout(texts, 1);
    return row;
}

// A titled group: the section label over its rows.
QWidget* group(const QString& title, int spacing, QVBoxLayout*& rows) {
    auto* box = new QWidget;
    rows = column(box, spacing);
    rows->addWidget(new SectionLabel(title, box));
    return box;
}

// Puts a fresh storage section for `path` in the place of `*section` in
// `stack` when the volume that holds `path` is no longer the one shown.
void refreshStorage(QVBoxLayout* stack, VolumePurgeableSection*& section,
                    const std::vector<VolumeInfo>& volumes, const std::string& path) {
    if (section == nullptr) return;
    if (VolumePurgeableSection::volume(path, volumes) == section->shownVolume()) return;
    const int index = stack->indexOf(section);
    auto* fresh = new VolumePurgeableSection(volumes, path);
    stack->insertWidget(index, fresh);
    retireWidget(std::exchange(section, fresh));
}

// Shows `stats` in the colours group whose rows are `colours`: the legend of
// its breakdown over `total` bytes, or the placeholder while there is none.
// A legend already shown takes the new breakdown in place; the other widget
// is put in only when the kind shown changes.
void showBreakdown(QVBoxLayout* colours, QWidget*& legend, QWidget*& placeholder,
                   const std::optional<InspectorSubtreeStats>& stats, std::int64_t total) {
    QWidget* group = colours->parentWidget();
    if (stats) {
        if (auto* shown = qobject_cast<CategoryLegend*>(legend)) {
            shown->setBreakdown(stats->breakdown, total);
            return;
        }
        retireWidget(std::exchange(placeholder, nullptr));
        legend = new CategoryLegend(stats->breakdown, total, group);
        colours->addWidget(legend);
        return;
    }
    if (placeholder) return;
    retireWidget(std::exchange(legend, nullptr));
    placeholder = new SubtreeStatsPlaceholder(group);
    colours->addWidget(placeholder);
}

// Whether `rows` show the labels of `lines`, in order.
bool sameLabels(const std::vector<StatRow*>& rows,
                const std::vector<std::pair<QString, QString>>& lines) {
    if (rows.size() != lines.size()) return false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i]->label() != lines[i].first) return false;
    }
    return true;
}

PathText::Actions pathActions(const std::shared_ptr<FileActions>& actions) {
    PathText::Actions result;
    result.copyPath = [actions](const FileURL& url) {
        if (actions) actions->copyPath({url});
    };
    result.showInFileManager = [actions](const FileURL& url) {
        if (actions) actions->revealInFileManager({url});
    };
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// VolumePurgeableSection

std::optional<VolumeInfo> VolumePurgeableSection::volume(const std::string& path,
                                                         const std::vector<VolumeInfo>& volumes) {
    const VolumeInfo* found = nullptr;
    for (const VolumeInfo& volume : volumes) {
        const bool holds = volume.path == "/" || volume.path == path ||
                           (path.size() > volume.path.size() &&
                            path.compare(0, volume.path.size(), volume.path) == 0 &&
                            path[volume.path.size()] == '/');
        if (!holds) continue;
        if (found == nullptr || volume.path.size() > found->path.size()) found = &volume;
    }
    if (found == nullptr) return std::nullopt;
    return *found;
}

VolumePurgeableSection::VolumePurgeableSection(const std::vector<VolumeInfo>& volumes,
                                               const std::string& path, QWidget* parent)
    : QWidget(parent), volume_(volume(path, volumes)) {
    auto* box = column(this, 6);
    if (!volume_) {
        hide();
        return;
    }
    box->addWidget(new SectionLabel(QStringLiteral("Storage"), this));
    // No purgeable space on Linux: the volume's own figures stand in its place.
    const std::pair<QString, std::int64_t> figures[] = {
        {QStringLiteral("Used"), volume_->usedCapacity()},
        {QStringLiteral("Available"), volume_->availableCapacity},
        {QStringLiteral("Total"), volume_->totalCapacity},
    };
    for (const auto& [label, bytes] : figures) {
        rows_.push_back(new StatRow(label, bytesText(bytes), std::nullopt, this));
        box->addWidget(rows_.back());
    }
    caption_ = new style::Label(QStringLiteral("Volume figure for ") + utf8Text(volume_->name) +
                                    QStringLiteral(", not this item."),
                                style::font(9.5), style::Tone::tertiary, this);
    caption_->setWordWrap(true);
    box->addWidget(caption_);
}

QString VolumePurgeableSection::figure(const QString& label) const {
    for (StatRow* row : rows_) {
        if (row->label() == label) return row->value();
    }
    return {};
}

QString VolumePurgeableSection::caption() const {
    return caption_ ? caption_->text() : QString();
}

// ---------------------------------------------------------------------------
// SubtreeStatsPlaceholder

SubtreeStatsPlaceholder::SubtreeStatsPlaceholder(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new Spinner(12, this), 0, Qt::AlignVCenter);
    row->addWidget(new style::Label(QStringLiteral("Calculating\u2026"), style::font(10.5),
                                    style::Tone::secondary, this),
                   0, Qt::AlignVCenter);
    row->addStretch(1);
}

// ---------------------------------------------------------------------------
// NodeInspector

NodeInspector::NodeInspector(AppModel& model, std::shared_ptr<FileActions> actions,
                             IconCache* icons, NodeRef node, QWidget* parent)
    : QWidget(parent),
      model_(model),
      actions_(std::move(actions)),
      icons_(icons),
      node_(std::move(node)),
      stats_(model.cleanup(), model.mirrors(), model.linkIndexBuilds(), 10, this),
      stack_(column(this, 16)) {
    stats_.onChange = [this] { refresh(); };
    // The focus moves only the share of focus.
    connect(&model_.navigation(), &NavigationModel::focusChanged, this, &NodeInspector::figuresChanged);
    connect(&model_.environment(), &EnvironmentModel::fullDiskAccessChanged, this, &NodeInspector::inputsChanged);
    // A volume change (free space moves with every poll) touches only the
    // storage section, and only when the holding volume's record changed.
    connect(&model_.environment(), &EnvironmentModel::volumesChanged, this, [this] {
        if (node_) refreshStorage(stack_, storage_, model_.environment().volumes(), node_->path());
    });
    // A removal or another size mode changes figures, not the sections the
    // node has: they are updated in place, not built again.
    connect(&model_.mirrors(), &SettingsMirrors::sizeModeChanged, this, &NodeInspector::figuresChanged);
    connect(&model_.cleanup(), &CleanupQueue::removedNodesChanged, this, &NodeInspector::removedNodesChanged);
    connect(&model_.cleanup(), &CleanupQueue::queueChanged, this, &NodeInspector::updateToggle);
    connect(&model_.cleanup(), &CleanupQueue::trashFoldersChanged, this, &NodeInspector::inputsChanged);
    // The toggle's symbol is tinted in the look in use.
    style::followPalette(this, [this] { updateToggle(); });
    inputsChanged();
}

void NodeInspector::setNode(NodeRef node) {
    if (node.get() == node_.get()) return;
    node_ = std::move(node);
    if (!node_ || !shape_) {
        inputsChanged();
        return;
    }
    // Another node of the built shape takes the built widgets: building
    // the panel anew for every selection costs more than a frame.
    std::vector<std::pair<QString, QString>> details = currentDetails();
    if (shapeOf(*node_, details) != *shape_) {
        inputsChanged();
        return;
    }
    stats_.update(node_);
    showInPlace(std::move(details));
}

NodeInspector::Shape NodeInspector::shapeOf(const FileNode& node,
                                            const std::vector<std::pair<QString, QString>>& details) const {
    Shape shape;
    shape.detailLabels.reserve(details.size());
    for (const auto& [label, value] : details) shape.detailLabels.push_back(label);
    shape.inTrash = model_.cleanup().isInTrash(node);
    shape.inTrashFolder = model_.cleanup().isInTrashFolder(node);
    shape.removed = model_.cleanup().removedNodes().contains(node);
    shape.unreadable = node.flags().contains(FileNodeFlags::inaccessible);
    shape.withChildren = node.isDirectory() && node.childCount() > 0;
    return shape;
}

void NodeInspector::showInPlace(std::vector<std::pair<QString, QString>> details) {
    const FileNode& node = *node_;
    headerIcon_->setUrl(urlOf(node));
    headerName_->setText(utf8Text(model_.displayName(node)));
    headerKind_ = node.isDirectory() && !node.isPackage() ? QStringLiteral("Folder")
                                                           : utf8Text(displayName(node.category()));
    headerKindLabel_->setText(headerKind_);
    path_->setPath(node.path());
    for (std::size_t i = 0; i < details.size(); ++i) detailRows_[i]->setValue(details[i].second);
    details_ = std::move(details);
    refreshStorage(stack_, storage_, model_.environment().volumes(), node.path());
    showStatistics();
    updateToggle();
}

void NodeInspector::inputsChanged() {
    stats_.update(node_);
    rebuild();
}

void NodeInspector::figuresChanged() {
    stats_.update(node_);
    refresh();
}

void NodeInspector::removedNodesChanged() {
    stats_.update(node_);
    // A move of the node itself changes its sections; the model then leaves
    // the moved selection in the same turn, which retires this panel for
    // the focus summary. Built in this turn, the new sections would be made
    // and thrown away at once.
    refresh(true);
}

void NodeInspector::retire() {
    retired_ = true;
    stats_.stop();
    for (QObject* part : std::initializer_list<QObject*>{&model_.navigation(), &model_.environment(),
                                                         &model_.mirrors(), &model_.cleanup()}) {
        disconnect(part, nullptr, this, nullptr);
    }
    retireWidget(this);
}

void NodeInspector::refresh(bool rebuildLater) {
    if (!node_ || retired_) return;
    std::vector<std::pair<QString, QString>> details = currentDetails();
    // An item that went to the Trash meanwhile loses its actions and gains
    // its note: the sections change, not only the figures.
    if (!shape_ || shapeOf(*node_, details) != *shape_) {
        const bool sameRows =
            shape_ && std::equal(details.begin(), details.end(), shape_->detailLabels.begin(),
                                 shape_->detailLabels.end(),
                                 [](const auto& detail, const QString& label) { return detail.first == label; });
        if (!rebuildLater || !sameRows) {
            rebuild();
            return;
        }
        // The figures change at once, in the rows built; the sections
        // follow. A retired panel is deleted before the timer fires, and
        // the timer with it.
        if (!std::exchange(rebuildPending_, true)) {
            QTimer::singleShot(0, this, [this] {
                rebuildPending_ = false;
                refresh();
            });
        }
    }
    for (std::size_t i = 0; i < details.size(); ++i) detailRows_[i]->setValue(details[i].second);
    details_ = std::move(details);
    showStatistics();
}

std::vector<std::pair<QString, QString>> NodeInspector::currentDetails() const {
    const FileNode& node = *node_;
    const RemovedNodes& removed = model_.cleanup().removedNodes();
    // An item moved to the Trash since the scan is no longer here: what
    // remains of it is nothing. A folder that lost items shows what is left.
    const bool moved = removed.contains(node);
    const auto remaining = [&](SizeMode mode) -> std::int64_t {
        if (moved) return 0;
        return node.isDirectory() ? removed.remainingSize(node, mode) : node.size(mode);
    };
    std::vector<std::pair<QString, QString>> details;
    details.emplace_back(QStringLiteral("Size"), bytesText(remaining(SizeMode::apparent)));
    details.emplace_back(QStringLiteral("Size on disk"), bytesText(remaining(SizeMode::allocated)));
    details.emplace_back(QStringLiteral("Reclaimable"), moved || node.isDirectory()
                                                            ? bytesText(remaining(SizeMode::reclaimable))
                                                            : reclaimableText(node, removed));
    details.emplace_back(QStringLiteral("Shared with clones"),
                         !moved && (node.extFlags() & kSharedCloneFlags) != 0
                             ? bytesText(node.sharedWithClones())
                             : QStringLiteral("None"));
    if (node.isDirectory()) {
        details.emplace_back(QStringLiteral("Files"), countText(moved ? 0 : removed.remainingFileCount(node)));
        details.emplace_back(QStringLiteral("Folders"),
                             countText(moved ? 0 : removed.remainingDirectoryCount(node)));
    }
    double share = 0;
    if (const NodeRef& focus = model_.navigation().focus()) {
        const std::int64_t focusSize = model_.size(*focus);
        if (focusSize >= 1)
            share = static_cast<double>(model_.size(node)) / static_cast<double>(focusSize);
    }
    details.emplace_back(QStringLiteral("Share of focus"),
                         utf8Text(ByteFormatter::percent(share, 1)));
    details.emplace_back(QStringLiteral("Modified"),
                         utf8Text(DateFormatting::absoluteString(node.modificationDate())));
    if (const std::optional<Date> opened = node.accessDate(); opened && model_.clock()) {
        details.emplace_back(QStringLiteral("Last opened"),
                             relativeDateText(opened, model_.clock()->now()));
    }
    if (node.isSymlink())
        details.emplace_back(QStringLiteral("Kind"), QStringLiteral("Symbolic link"));
    if (node.isPackage()) details.emplace_back(QStringLiteral("Kind"), QStringLiteral("Package"));
    return details;
}

void NodeInspector::showStatistics() {
    // Only a folder with children has the breakdown and the largest files.
    if (colours_ == nullptr) return;
    const std::optional<InspectorSubtreeStats> stats = stats_.displayed();
    showBreakdown(colours_, legend_, placeholder_, stats, model_.size(*node_));
    showLargest(stats ? stats->largest : std::vector<NodeRef>{});
}

void NodeInspector::showLargest(const std::vector<NodeRef>& files) {
    largestNames_.clear();
    if (files.empty()) {
        retireWidget(std::exchange(largestGroup_, nullptr));
        largestList_ = nullptr;
        largestRows_.clear();
        largestFiles_.clear();
        return;
    }
    if (largestGroup_ == nullptr) {
        largestGroup_ = group(QStringLiteral("Top 10 largest inside"), 5, largestList_);
        // Before the actions, or last while they are being built.
        const int at = actionsBox_ ? stack_->indexOf(actionsBox_) : -1;
        stack_->insertWidget(at, largestGroup_);
    }
    largestFiles_ = files;
    // The rows that stay take their new file in place; only the difference
    // in count is built or retired.
    while (largestRows_.size() > files.size()) {
        retireWidget(largestRows_.back().button);
        largestRows_.pop_back();
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileNode& file = *files[i];
        const FileURL url = urlOf(file);
        const QString fileName = utf8Text(file.utf8Name());
        const QString size = utf8Text(ByteFormatter::compact(model_.size(file)));
        if (i < largestRows_.size()) {
            LargestRow& row = largestRows_[i];
            row.icon->setUrl(url);
            row.name->setText(fileName);
            row.size->setText(size);
            row.button->setAccessibleName(fileName);
            largestNames_ << fileName;
            continue;
        }
        LargestRow row;
        row.button = new RowButton(largestGroup_);
        auto* box = new QHBoxLayout(row.button);
        box->setContentsMargins(0, 1, 0, 1);
        box->setSpacing(6);
        row.icon = new FileIconView(url, 13, icons_, row.button);
        box->addWidget(row.icon, 0, Qt::AlignVCenter);
        row.name = new ElidedLabel(fileName, style::font(11), style::Tone::primary, row.button);
        box->addWidget(row.name, 1);
        box->addSpacing(4);
        row.size = new style::Label(size, style::font(10), style::Tone::secondary, row.button);
        box->addWidget(row.size, 0, Qt::AlignVCenter);
        row.button->setAccessibleName(fileName);
        // The row selects the file it shows now.
        connect(row.button, &QAbstractButton::clicked, this, [this, i] {
            if (i >= largestFiles_.size()) return;
            const NodeRef file = largestFiles_[i];
            model_.navigation().setSelection(file);
        });
        largestList_->addWidget(row.button);
        largestRows_.push_back(row);
        largestNames_ << fileName;
    }
}

std::string NodeInspector::terminalPath() const {
    if (node_->isDirectory()) return node_->path();
    if (const FileNode* parent = node_->parent()) return parent->path();
    const std::string path = node_->path();
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

void NodeInspector::rebuild() {
    clearLayout(stack_);
    details_.clear();
    detailRows_.clear();
    gridButtons_.clear();
    largestNames_.clear();
    largestFiles_.clear();
    largestRows_.clear();
    largestGroup_ = nullptr;
    largestList_ = nullptr;
    colours_ = nullptr;
    actionsBox_ = nullptr;
    toggle_ = nullptr;
    trashNote_ = nullptr;
    placeholder_ = legend_ = warning_ = accessButton_ = nullptr;
    storage_ = nullptr;
    shape_.reset();
    headerIcon_ = nullptr;
    headerName_ = nullptr;
    headerKindLabel_ = nullptr;
    path_ = nullptr;
    if (!node_) return;
    const FileNode& node = *node_;
    const FileURL url = urlOf(node);

    // 1. Header.
    headerName_ = new ElidedLabel(utf8Text(model_.displayName(node)),
                                  style::font(14, QFont::DemiBold), style::Tone::primary);
    headerName_->setMaximumLineCount(2);
    headerKind_ = node.isDirectory() && !node.isPackage() ? QStringLiteral("Folder")
                                                           : utf8Text(displayName(node.category()));
    headerKindLabel_ = new style::Label(headerKind_, style::font(11), style::Tone::secondary);
    QWidget* header = headerRow(url, 40, icons_, headerName_, headerKindLabel_, Qt::AlignTop);
    headerIcon_ = header->findChild<FileIconView*>();
    stack_->addWidget(header);

    // 2. Path, and where the item is now when that is the Trash: moved there
    // since the scan, or found in a Trash folder by the scan.
    path_ = new PathText(node.path(), pathActions(actions_));
    stack_->addWidget(path_);
    if (model_.cleanup().isInTrash(node)) {
        auto* note = new QWidget;
        auto* row = new QHBoxLayout(note);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        row->addWidget(new SymbolView("trash", 11, style::Tone::secondary, note), 0, Qt::AlignVCenter);
        trashNote_ = new style::Label(inTrashText(), style::font(11, QFont::DemiBold), style::Tone::secondary, note);
        row->addWidget(trashNote_, 0, Qt::AlignVCenter);
        row->addStretch(1);
        stack_->addWidget(note);
    }

    // 3. Unreadable warning.
    if (node.flags().contains(FileNodeFlags::inaccessible)) {
        auto* card = new Card(nullptr, 10);
        auto* box = column(card, 6);
        auto* title = new QHBoxLayout;
        title->setSpacing(5);
        title->addWidget(new SymbolView("lock.fill", 11, Theme::warning(), card));
        auto* titleText =
            new style::Label(QStringLiteral("Could not read this location"),
                             style::font(11, QFont::DemiBold), style::Tone::primary, card);
        titleText->setColor(Theme::warning());
        title->addWidget(titleText);
        title->addStretch(1);
        box->addLayout(title);
        const bool granted = model_.environment().fullDiskAccess() == FullDiskAccessStatus::granted;
        QString text = QStringLiteral("Tarnwick did not have permission to look inside.");
        if (!granted) text += QStringLiteral(" Grant Full Disk Access for a complete scan.");
        auto* body = new style::Label(text, style::font(10.5), style::Tone::secondary, card);
        body->setWordWrap(true);
        box->addWidget(body);
        if (!granted) {
            auto* button = new QPushButton(QStringLiteral("Grant Full Disk Access"), card);
            button->setFont(style::font(11));
            button->setAutoDefault(false);
            connect(button, &QPushButton::clicked, this, [actions = actions_] {
                if (actions) actions->showFullDiskAccessHelp();
            });
            box->addWidget(button, 0, Qt::AlignLeft);
            accessButton_ = button;
        }
        warning_ = card;
        stack_->addWidget(card);
    }

    // 4. Details.
    details_ = currentDetails();
    shape_ = shapeOf(node, details_);
    QVBoxLayout* rows = nullptr;
    QWidget* detailsGroup = group(QStringLiteral("Details"), 6, rows);
    for (const auto& [label, value] : details_) {
        detailRows_.push_back(new StatRow(label, value, std::nullopt, detailsGroup));
        rows->addWidget(detailRows_.back());
    }
    stack_->addWidget(detailsGroup);

    // 5. Storage.
    storage_ = new VolumePurgeableSection(model_.environment().volumes(), node.path());
    stack_->addWidget(storage_);

    // 6. Breakdown and largest files.
    if (node.isDirectory() && node.childCount() > 0) {
        QWidget* coloursGroup = group(QStringLiteral("What the colours mean"), 8, colours_);
        stack_->addWidget(coloursGroup);
        showStatistics();
    }

    // 7. Actions: none on an item that moved to the Trash since the scan
    // (nothing is at its path any more).
    if (model_.cleanup().removedNodes().contains(node)) return;
    actionsBox_ = buildActions();
    stack_->addWidget(actionsBox_);
}

QWidget* NodeInspector::buildActions() {
    // The buttons act on the node shown when they are clicked: another node
    // of the same shape takes them over (`showInPlace`).
    const NodeRef& node = node_;
    auto* box = new QWidget;
    auto* stack = column(box, 8);
    stack->addWidget(new SectionLabel(QStringLiteral("Actions"), box));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    std::shared_ptr<FileActions> actions = actions_;
    struct Action {
        QString title;
        const char* symbol;
        std::function<void()> run;
        bool enabled = true;
    };
    std::vector<Action> list = {
        {QStringLiteral("Reveal"), "magnifyingglass",
         [this, actions] {
             if (actions && node_) actions->revealInFileManager({urlOf(*node_)});
         }},
        {QStringLiteral("Preview"), "eye",
         [this, actions] {
             if (actions && node_) actions->preview({urlOf(*node_)});
         }},
        {QStringLiteral("Open"), "arrow.up.forward.app",
         [this, actions] {
             if (actions && node_) actions->open(urlOf(*node_));
         }},
        {QStringLiteral("Copy Path"), "doc.on.clipboard",
         [this, actions] {
             if (actions && node_) actions->copyPath({urlOf(*node_)});
         }},
        // Off without a terminal to start, as the menu's "Open in Terminal".
        {QStringLiteral("Terminal"), "terminal",
         [this, actions] {
             if (actions && node_) actions->openInTerminal(FileURL{terminalPath(), true});
         },
         actions && actions->canOpenTerminal()},
    };
    if (node->isDirectory() && node->childCount() > 0) {
        list.push_back({QStringLiteral("Drill In"), "arrow.down.right.circle", [this] {
                            // A copy: the drill may show another node here.
                            if (const NodeRef shown = node_) model_.navigation().drill(shown);
                        }});
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        QPushButton* button = symbolButton(list[i].title, list[i].symbol, box);
        button->setMinimumWidth(10);
        button->setEnabled(list[i].enabled);
        connect(button, &QPushButton::clicked, this, list[i].run);
        grid->addWidget(button, static_cast<int>(i / 2), static_cast<int>(i % 2));
        gridButtons_.push_back(button);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    stack->addLayout(grid);

    // What lies in a Trash folder is in the Trash already: it is neither
    // queued nor moved there again.
    if (model_.cleanup().isInTrashFolder(*node)) {
        updateToggle();
        return box;
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    toggle_ = symbolButton(QString(), "plus.circle", box);
    connect(toggle_, &QPushButton::clicked, this, [this] {
        const NodeRef shown = node_;
        if (!shown) return;
        if (model_.cleanup().isQueued(*shown)) {
            model_.cleanup().dequeue(shown);
        } else {
            model_.cleanup().enqueue(shown);
        }
    });
    QPushButton* trash =
        symbolButton(QStringLiteral("Move to Trash"), "trash", box, Theme::danger());
    connect(trash, &QPushButton::clicked, this, [this] {
        if (const NodeRef shown = node_) model_.trash(shown);
    });
    gridButtons_.push_back(trash);
    // Half and half, whatever the toggle's title.
    for (QPushButton* half : {toggle_, trash}) {
        half->setMinimumWidth(10);
        half->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        row->addWidget(half, 1);
    }
    stack->addLayout(row);
    auto* caption =
        new style::Label(nothingDeletedText(), style::font(9.5), style::Tone::tertiary, box);
    caption->setWordWrap(true);
    stack->addWidget(caption);
    updateToggle();
    return box;
}

void NodeInspector::updateToggle() {
    if (!toggle_ || !node_) return;
    const bool queued = model_.cleanup().isQueued(*node_);
    toggle_->setText(queued ? QStringLiteral("Remove from Cleanup")
                            : QStringLiteral("Add to Cleanup"));
    toggle_->setIcon(
        Symbols::icon(queued ? "minus.circle" : "plus.circle", style::primary(toggle_->palette())));
}

std::vector<std::pair<QString, QString>> NodeInspector::details() const {
    return details_;
}

QStringList NodeInspector::actionTitles() const {
    QStringList titles;
    for (QPushButton* button : gridButtons_) titles << button->text();
    return titles;
}

QPushButton* NodeInspector::actionButton(const QString& title) const {
    if (toggle_ && toggle_->text() == title) return toggle_;
    for (QPushButton* button : gridButtons_) {
        if (button->text() == title) return button;
    }
    return nullptr;
}

QString NodeInspector::inTrashText() { return QStringLiteral("In the Trash"); }

QString NodeInspector::trashNote() const { return trashNote_ ? trashNote_->text() : QString(); }

QString NodeInspector::toggleTitle() const {
    return toggle_ ? toggle_->text() : QString();
}
QStringList NodeInspector::largestNames() const {
    return largestNames_;
}
bool NodeInspector::showsPlaceholder() const {
    return placeholder_ != nullptr;
}
bool NodeInspector::showsBreakdown() const {
    return legend_ != nullptr;
}

std::vector<QStringList> NodeInspector::breakdownRows() const {
    if (auto* legend = qobject_cast<CategoryLegend*>(legend_)) return legend->rowTexts();
    return {};
}

bool NodeInspector::showsUnreadableWarning() const {
    return warning_ != nullptr;
}
bool NodeInspector::showsAccessButton() const {
    return accessButton_ != nullptr;
}

// ---------------------------------------------------------------------------
// FocusSummaryInspector

FocusSummaryInspector::FocusSummaryInspector(AppModel& model, std::shared_ptr<FileActions> actions,
                                             IconCache* icons, QWidget* parent)
    : QWidget(parent),
      model_(model),
      actions_(std::move(actions)),
      icons_(icons),
      stats_(model.cleanup(), model.mirrors(), model.linkIndexBuilds(), 0, this),
      stack_(column(this, 16)) {
    stats_.onChange = [this] { refresh(); };
    connect(&model_.navigation(), &NavigationModel::focusChanged, this, &FocusSummaryInspector::inputsChanged);
    connect(&model_.scanRoad(), &ScanRoad::scanStateChanged, this, &FocusSummaryInspector::inputsChanged);
    connect(&model_.environment(), &EnvironmentModel::fullDiskAccessChanged, this,
            &FocusSummaryInspector::inputsChanged);
    connect(&model_.environment(), &EnvironmentModel::volumesChanged, this,
            [this] { refreshStorage(stack_, storage_, model_.environment().volumes(), storagePath()); });
    // A removal or another size mode changes figures, not the sections:
    // they are updated in place, not built again.
    connect(&model_.mirrors(), &SettingsMirrors::sizeModeChanged, this, &FocusSummaryInspector::figuresChanged);
    connect(&model_.cleanup(), &CleanupQueue::removedNodesChanged, this, &FocusSummaryInspector::figuresChanged);
    inputsChanged();
}

void FocusSummaryInspector::inputsChanged() {
    stats_.update(model_.navigation().focus());
    rebuild();
}

void FocusSummaryInspector::figuresChanged() {
    stats_.update(model_.navigation().focus());
    refresh();
}

void FocusSummaryInspector::refresh() {
    const NodeRef& focus = model_.navigation().focus();
    std::vector<std::pair<QString, QString>> lines = currentScanLines();
    // A focus that moved (its node removed) is built anew by its own signal;
    // until then, or when the scan's rows differ, build now.
    if (focus.get() != shownFocus_ || !sameLabels(scanRows_, lines)) {
        rebuild();
        return;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) scanRows_[i]->setValue(lines[i].second);
    scanLines_ = std::move(lines);
    if (focus) {
        focusSizeLabel_->setText(bytesText(model_.size(*focus)));
        focusSize_ = focusSizeLabel_->text();
    }
    showStatistics();
}

void FocusSummaryInspector::showStatistics() {
    const NodeRef& focus = model_.navigation().focus();
    if (colours_ == nullptr || !focus) return;
    showBreakdown(colours_, legend_, placeholder_, stats_.displayed(), model_.size(*focus));
}

std::vector<std::pair<QString, QString>> FocusSummaryInspector::currentScanLines() const {
    std::vector<std::pair<QString, QString>> lines;
    const ScanState& state = model_.scanRoad().scanState();
    if (state.kind() != ScanState::Kind::complete || !state.result()) return lines;
    const ScanResult& result = *state.result();
    const ScanStats& s = result.stats;
    lines.emplace_back(QStringLiteral("Duration"),
                       utf8Text(DateFormatting::durationString(result.duration)));
    lines.emplace_back(QStringLiteral("Files"), countText(s.fileCount));
    lines.emplace_back(QStringLiteral("Folders"), countText(s.directoryCount));
    lines.emplace_back(QStringLiteral("Total"), bytesText(s.total(model_.mirrors().sizeMode())));
    if (s.hardlinkSavedBytes >= 1) {
        lines.emplace_back(QStringLiteral("Hard-link savings"), bytesText(s.hardlinkSavedBytes));
    }
    if (s.inaccessibleCount >= 1) {
        lines.emplace_back(QStringLiteral("Unreadable"), QString::number(s.inaccessibleCount));
    }
    return lines;
}

std::string FocusSummaryInspector::storagePath() const {
    if (const NodeRef& focus = model_.navigation().focus()) return focus->path();
    if (const NodeRef root = model_.scanRoad().scanRoot()) return root->path();
    return "/";
}

void FocusSummaryInspector::rebuild() {
    clearLayout(stack_);
    scanLines_.clear();
    scanRows_.clear();
    shownFocus_ = model_.navigation().focus().get();
    focusSizeLabel_ = nullptr;
    colours_ = nullptr;
    focusGroup_ = placeholder_ = legend_ = nullptr;
    focusSize_.clear();
    accessButton_ = nullptr;
    storage_ = nullptr;

    // 1. The focus.
    if (const NodeRef focus = model_.navigation().focus()) {
        auto* name = new ElidedLabel(utf8Text(model_.displayName(*focus)),
                                     style::font(14, QFont::DemiBold), style::Tone::primary);
        auto* size =
            new style::Label(bytesText(model_.size(*focus)), style::font(12), style::Tone::primary);
        size->setColor(Theme::accentEnd());
        focusSize_ = size->text();
        focusSizeLabel_ = size;
        QWidget* header = headerRow(urlOf(*focus), 34, icons_, name, size, Qt::AlignVCenter);
        stack_->addWidget(header);
        focusGroup_ = header;
        stack_->addWidget(new PathText(focus->path(), pathActions(actions_)));
        QWidget* coloursGroup = group(QStringLiteral("What the colours mean"), 8, colours_);
        showStatistics();
        stack_->addWidget(coloursGroup);
    }

    // 2. The scan.
    scanLines_ = currentScanLines();
    if (!scanLines_.empty()) {
        const ScanStats& s = model_.scanRoad().scanState().result()->stats;
        QVBoxLayout* rows = nullptr;
        QWidget* scanGroup = group(QStringLiteral("Scan"), 6, rows);
        for (const auto& [label, value] : scanLines_) {
            const bool warn = label == QLatin1String("Unreadable");
            scanRows_.push_back(new StatRow(
                label, value, warn ? std::optional<QColor>(Theme::warning()) : std::nullopt,
                scanGroup));
            rows->addWidget(scanRows_.back());
        }
        stack_->addWidget(scanGroup);
        if (s.inaccessibleCount >= 1 && model_.environment().fullDiskAccess() != FullDiskAccessStatus::granted) {
            accessButton_ = new QPushButton(QStringLiteral("Grant Full Disk Access"));
            accessButton_->setFont(style::font(11));
            accessButton_->setAutoDefault(false);
            connect(accessButton_, &QPushButton::clicked, this, [actions = actions_] {
                if (actions) actions->showFullDiskAccessHelp();
            });
            auto* holder = new QWidget;
            auto* box = new QHBoxLayout(holder);
            box->setContentsMargins(0, 0, 0, 0);
            box->addWidget(accessButton_);
            box->addStretch(1);
            stack_->addWidget(holder);
        }
    }

    // 3. Storage.
    storage_ = new VolumePurgeableSection(model_.environment().volumes(), storagePath());
    stack_->addWidget(storage_);

    // 4. The hint.
    auto* hint = new style::Label(
        QStringLiteral("Click a rectangle to inspect it. Double-click a folder to drill in."),
        style::font(10.5), style::Tone::tertiary);
    hint->setWordWrap(true);
    stack_->addWidget(hint);
}

std::vector<std::pair<QString, QString>> FocusSummaryInspector::scanLines() const {
    return scanLines_;
}
bool FocusSummaryInspector::showsFocus() const {
    return focusGroup_ != nullptr;
}
bool FocusSummaryInspector::showsPlaceholder() const {
    return placeholder_ != nullptr;
}
bool FocusSummaryInspector::showsBreakdown() const {
    return legend_ != nullptr;
}

std::vector<QStringList> FocusSummaryInspector::breakdownRows() const {
    if (auto* legend = qobject_cast<CategoryLegend*>(legend_)) return legend->rowTexts();
    return {};
}

// ---------------------------------------------------------------------------
// InspectorView

InspectorView::InspectorView(AppContext& context, QWidget* parent)
    : QScrollArea(parent),
      model_(*context.model),
      actions_(context.fileActions),
      icons_(context.icons) {
    setObjectName(QStringLiteral("inspector"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedWidth(kWidth);
    auto* content = new QWidget;
    content_ = new QVBoxLayout(content);
    content_->setContentsMargins(16, 16, 16, 16);
    content_->setSpacing(16);
    // The content never shrinks below its rows: a long inspector scrolls.
    content_->setSizeConstraint(QLayout::SetMinimumSize);
    setWidget(content);
    // The window's background at its secondary level.
    setBackgroundRole(QPalette::AlternateBase);
    viewport()->setBackgroundRole(QPalette::AlternateBase);
    viewport()->setAutoFillBackground(true);
    content->setAutoFillBackground(false);
    // A node's move to the Trash (from here or a visualization), once it
    // takes a while.
    auto* progress = new TrashProgressRow(model_.nodeTrashActivity(), content);
    progress->setObjectName(QStringLiteral("trashProgress"));
    content_->addWidget(progress);
    content_->addStretch(1);
    // A folder's named files wait for the link index, built on the pool.
    connect(&model_.linkIndexBuilds(), &LinkIndexBuilds::built, this, [this](const FileTree* tree) {
        if (listening_ && tree != nullptr && tree == linksAwaited_) selectionChanged();
    });
    resume();
}

void InspectorView::setVisible(bool visible) {
    // Hiding a panel that was never shown sends it no hide event.
    if (!visible) pause();
    QScrollArea::setVisible(visible);
}

void InspectorView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    resume();
}

void InspectorView::hideEvent(QHideEvent* event) {
    QScrollArea::hideEvent(event);
    pause();
}

void InspectorView::pause() {
    if (!listening_) return;
    // Off the screen (switched off, another tab shown): no statistics pass,
    // no rebuilds and no hold on the tree; `resume` builds afresh.
    disconnect(listening_);
    listening_ = {};
    // Deleted at once, not once control is back in the event loop: a hidden
    // panel must let go of the tree before a new scan starts. Hiding never
    // comes from a handler of these parts (none switches the panel, the tab
    // or the scan).
    delete std::exchange(nodeInspector_, nullptr);
    delete std::exchange(focusSummary_, nullptr);
    delete std::exchange(namedFiles_, nullptr);
}

void InspectorView::resume() {
    if (listening_) return;
    listening_ = connect(&model_.navigation(), &NavigationModel::selectionChanged, this,
                         &InspectorView::selectionChanged);
    selectionChanged();
}

void InspectorView::selectionChanged() {
    const NodeRef& selection = model_.navigation().selection();
    if (selection && nodeInspector_) {
        nodeInspector_->setNode(selection);
        return;
    }
    // The old content may be the sender of the change (a click on "Drill In"),
    // so it goes once control returns to the event loop.
    if (nodeInspector_) std::exchange(nodeInspector_, nullptr)->retire();
    if (focusSummary_) retireWidget(std::exchange(focusSummary_, nullptr));
    if (namedFiles_) retireWidget(std::exchange(namedFiles_, nullptr));
    QWidget* shown = nullptr;
    linksAwaited_ = nullptr;
    if (const NodeRef& folder = model_.navigation().namedFilesSelection()) {
        // Until the link index is built (on the pool, after the scan), the
        // panel shows nothing; `LinkIndexBuilds::built` shows the files.
        if (!model_.linkIndexBuilds().ensureBuilt(folder->tree())) {
            linksAwaited_ = folder->tree();
            return;
        }
        namedFiles_ = new NamedFilesInspector(folder, model_.cleanup().removedNodes(), widget());
        shown = namedFiles_;
    } else if (selection) {
        nodeInspector_ = new NodeInspector(model_, actions_, icons_, selection, widget());
        shown = nodeInspector_;
    } else {
        focusSummary_ = new FocusSummaryInspector(model_, actions_, icons_, widget());
        shown = focusSummary_;
    }
    content_->insertWidget(0, shown);
}

}  // namespace tarnwick
