/*
 * Builds a scrolling column of six sections over a fixed footer and keeps each in step with the
 * application model. The constructor creates the widgets first, then connects the model's change
 * signals to the update methods, then runs those methods once to fill in the present state. User
 * input goes the other way: a click or toggle calls the model, and the display is redrawn from
 * what the model then holds. Volume and recent-scan rows are created in the update methods, since
 * their number changes, while the other rows are fixed at construction. Sections and pills with
 * nothing to show are hidden, not destroyed.
 */
#include "Tarnwick/Views/Shell/SidebarView.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cassert>

#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/HighlightFilter.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Services/Clock.h"
#include "Tarnwick/Intents/AppCommands.h"
#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Views/Components/Divider.h"
#include "Tarnwick/Views/Components/FooterBar.h"
#include "Tarnwick/Views/Components/LiteralText.h"
#include "Tarnwick/Views/Components/Pill.h"
#include "Tarnwick/Views/Components/SectionLabel.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Components/WidgetLifetime.h"
#include "Tarnwick/Views/Components/SidebarRows.h"
#include "Tarnwick/Views/Shell/SidebarStorage.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Support/DateFormatting.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {

namespace {

// Indices into sections_, in the order the constructor builds the sections, which is also their
// order on screen. presentSections() walks the array and relies on that match. A further section
// needs a value here, a larger array in the header and a build call at the same position.
enum SectionIndex { kScan, kVolumes, kWorkspace, kStorage, kHighlight, kRecents };

}  // namespace

// Takes three pointers out of the context and leaves the work to the private constructor. The
// context itself is not kept, so it may be a temporary.
SidebarView::SidebarView(const AppContext& context, QWidget* parent)
    : SidebarView(context.model, context.commands, context.fileActions.get(), parent) {}

SidebarView::SidebarView(AppModel* model, AppCommands* commands, FileActions* fileActions, QWidget* parent)
    : QWidget(parent), model_(model), commands_(commands), fileActions_(fileActions) {
    // buildScanSection() dereferences the commands without a check of its own. The file actions,
    // in contrast, may be null and are tested when the pill is clicked.
    assert(commands_ != nullptr && "the sidebar's scan rows add the session's commands");
    setObjectName(QStringLiteral("sidebar"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("sidebarList"));
    list_ = new QVBoxLayout(content);
    list_->setContentsMargins(10, 8, 10, 10);
    list_->setSpacing(14);
    // The content's layout is installed before this call because QScrollArea needs it there to
    // size the widget. The background settings come after it, since setWidget() turns the
    // content's autoFillBackground on and would undo an earlier false.
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    // The update methods dereference widgets made here, such as exploreBadge_, storageRows_ and
    // fdaPill_, so all building must be done before the first signal is connected or the first
    // update runs. The order of the calls is the order on screen.
    buildScanSection();
    buildVolumesSection();
    buildWorkspaceSection();
    buildStorageSection();
    buildHighlightSection();
    buildRecentsSection();
    // The stretch takes the spare height, so a short list stays packed at the top instead of
    // spreading its sections apart.
    list_->addStretch(1);
    buildFooter(outer);

    connect(&model_->environment(), &EnvironmentModel::volumesChanged, this, &SidebarView::updateVolumes);
    connect(&model_->navigation(), &NavigationModel::tabChanged, this, &SidebarView::updateTabHighlight);
    connect(&model_->cleanup(), &CleanupQueue::queueChanged, this, &SidebarView::updateExploreBadge);
    connect(&model_->cleanup(), &CleanupQueue::pendingURLsChanged, this, &SidebarView::updateExploreBadge);
    connect(&model_->environment(), &EnvironmentModel::bootVolumeChanged, this, &SidebarView::updateStorage);
    connect(&model_->environment(), &EnvironmentModel::trashSummaryChanged, this, &SidebarView::updateTrash);
    connect(&model_->navigation(), &NavigationModel::enabledFiltersChanged, this, &SidebarView::updateFilters);
    connect(&model_->scanRoad(), &ScanRoad::recentScansChanged, this, &SidebarView::updateRecents);
    connect(&model_->environment(), &EnvironmentModel::fullDiskAccessChanged, this, &SidebarView::updateFullDiskAccess);

    // The signals report only later changes, so the present state is read once here. Sections
    // without content are hidden by these calls before the view is first shown.
    updateVolumes();
    // The Explore badge takes its selected colour from the widget's palette, so the highlight has
    // to be redone for a new palette as well as for a new tab.
    style::followPalette(this, [this] {
        if (model_) updateTabHighlight();
    });
    updateExploreBadge();
    updateStorage();
    updateTrash();
    updateFilters();
    updateRecents();
    updateFullDiskAccess();
}

QString SidebarView::versionText() {
    const QString version = QCoreApplication::applicationVersion();
    return QStringLiteral("Tarnwick ") + (version.isEmpty() ? QStringLiteral("1.0.0") : version);
}

// ---------------------------------------------------------------------------
// Building

QWidget* SidebarView::makeSection(const char* objectName, const QString& header, QVBoxLayout*& rows) {
    // Returns the section for sections_ and hands its layout back through rows, to which the
    // caller appends. The header, if any, is already the first item, so rows added later land
    // below it. An empty header makes no label.
    auto* section = new QWidget;
    section->setObjectName(QString::fromLatin1(objectName));
    rows = new QVBoxLayout(section);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(1);
    if (!header.isEmpty()) {
        auto* label = new SectionLabel(header, section);
        label->setContentsMargins(6, 0, 0, 3);
        rows->addWidget(label);
    }
    // The section was made without a parent; adding it to the list's layout gives it one and so
    // settles its ownership.
    list_->addWidget(section);
    return section;
}

void SidebarView::buildScanSection() {
    QVBoxLayout* rows = nullptr;
    sections_[kScan] = makeSection("scanSection", QStringLiteral("Scan"), rows);
    struct Entry {
        const char* symbol;
        CommandId command;
        // The row's own title; null: the command's.
        const char* title;
    };
    // The menus' commands, always enabled: starting a scan replaces a
    // running one.
    static constexpr Entry kEntries[] = {
        {"house.fill", CommandId::scanHome, nullptr},
        {"internaldrive.fill", CommandId::scanFullComputer, nullptr},
        {"folder.badge.plus", CommandId::newScan, "Choose Folder\u2026"},
    };
    for (const Entry& entry : kEntries) {
        QAction* action = commands_->action(entry.command);
        // The command's text is read once, here: a later change of the action's text does not
        // reach the row.
        const QString title = entry.title != nullptr ? QString::fromUtf8(entry.title) : withoutMnemonic(action->text());
        auto* row = new SymbolTitleRow(entry.symbol, title, Theme::accentEnd());
        rows->addWidget(row);
        scanRows_.push_back(row);
        // Going through the action keeps one path for menu and sidebar. QAction::trigger() does
        // nothing while the action is disabled.
        connect(row, &QAbstractButton::clicked, action, &QAction::trigger);
    }
}

void SidebarView::buildVolumesSection() {
    // Only the header is made here. The layout is kept in volumeList_ so that updateVolumes() can
    // add and replace rows below it.
    sections_[kVolumes] = makeSection("volumesSection", QStringLiteral("Volumes"), volumeList_);
}

void SidebarView::buildWorkspaceSection() {
    QVBoxLayout* rows = nullptr;
    sections_[kWorkspace] = makeSection("workspaceSection", QStringLiteral("Workspace"), rows);
    // Rows are pushed in the order of the case table, one per entry. updateTabHighlight() and
    // tabRow() depend on this: they pair tabRows_[i] with entry i of the same table, so no entry
    // may be skipped here.
    for (const auto& info : caseTable<WorkspaceTab>()) {
        const WorkspaceTab tab = info.value;
        auto* row = new SymbolTitleRow(std::string(info.symbolName), utf8Text(info.title), Theme::accentEnd());
        row->setProperty("tab", utf8Text(rawValue(tab)));
        rows->addWidget(row);
        tabRows_.push_back(row);
        connect(row, &QAbstractButton::clicked, this, [this, row, tab] {
            // A modifier click on the selected row deselects it, as in a list.
            const bool deselect = row->isHighlighted() && (row->lastClickModifiers() & Qt::ControlModifier);
            // With Ctrl held, a click on the highlighted row passes an empty optional, which
            // selectTab() ignores, so the tab stays. A plain click, or a click on another row,
            // passes that row's tab.
            selectTab(deselect ? std::nullopt : std::optional<WorkspaceTab>(tab));
            // Whatever was written, the highlighted row is the model's tab.
            updateTabHighlight();
        });
        // updateTabHighlight() and updateExploreBadge() use the badge without a null check, so the
        // table must contain the Explore tab.
        if (tab == WorkspaceTab::explore) {
            PillLook look;
            look.font = style::font(10, QFont::DemiBold);
            look.padding = QMarginsF(6, 1, 6, 1);
            exploreBadge_ = new Pill(QString(), look);
            row->setTrailing(exploreBadge_);
        }
    }
}

void SidebarView::buildStorageSection() {
    // The summary itself is made when the startup volume is first known.
    sections_[kStorage] = makeSection("storageSection", QStringLiteral("Storage"), storageRows_);
}

void SidebarView::buildHighlightSection() {
    QVBoxLayout* rows = nullptr;
    sections_[kHighlight] = makeSection("highlightSection", QStringLiteral("Highlight"), rows);

    auto* label = new QWidget;
    auto* labelRow = new QHBoxLayout(label);
    labelRow->setContentsMargins(0, 0, 0, 0);
    labelRow->setSpacing(4);
    labelRow->addWidget(new style::Label(QStringLiteral("Dev Bloat Filters"), style::font(11, QFont::DemiBold),
                                         style::Tone::primary, label),
                        0, Qt::AlignVCenter);
    PillLook countLook;
    countLook.font = style::font(9, QFont::Bold);
    countLook.padding = QMarginsF(5, 1, 5, 1);
    countLook.color = QColor(Qt::black);
    countLook.fill = Theme::highlight();
    countLook.fillOpacity = 1;
    filterCount_ = new Pill(QString(), countLook, {}, label);
    labelRow->addWidget(filterCount_, 0, Qt::AlignVCenter);
    labelRow->addStretch(1);

    auto* content = new QWidget;
    auto* toggles = new QVBoxLayout(content);
    toggles->setContentsMargins(22, 2, 4, 4);
    toggles->setSpacing(3);
    for (const HighlightFilter& filter : HighlightFilter::all()) {
        // "&" would mark a mnemonic ("Logs & Caches"); it is text here.
        auto* toggle = new QCheckBox(literalText(utf8Text(filter.title)), content);
        toggle->setFont(style::font(11.5));
        toggle->setIcon(Symbols::icon(filter.symbol, Theme::accentEnd()));
        toggle->setIconSize(QSize(13, 13));
        // The id is the key by which updateFilters() finds out whether this box is to be checked.
        // It must be the same id that the handler below writes to the model.
        toggle->setProperty("filterId", utf8Text(filter.id));
        toggles->addWidget(toggle);
        filterToggles_.push_back(toggle);
        // The id is copied into the handler because the loop's reference must not be relied on
        // once the loop has ended.
        connect(toggle, &QCheckBox::toggled, this, [this, id = filter.id](bool on) {
            if (!model_) return;
            // The whole set is assigned, so the model rebuilds its index once.
            TextSet filters = model_->navigation().enabledFilters();
            if (on) {
                filters.insert(id);
            } else {
                filters.erase(id);
            }
            // With filters a and b enabled, unchecking a writes the set holding only b. The change
            // signal then leads to updateFilters(), which sets the boxes with their signals
            // blocked, so the write does not come back here.
            model_->navigation().setEnabledFilters(filters);
        });
    }

    filters_ = new DisclosureGroup(label, content, sections_[kHighlight]);
    rows->addWidget(filters_);
}

void SidebarView::buildRecentsSection() {
    QVBoxLayout* rows = nullptr;
    // No section header is made: the disclosure group's own title serves as the heading.
    sections_[kRecents] = makeSection("recentsSection", QString(), rows);
    auto* title = new style::Label(QStringLiteral("Recent scans"), style::font(13), style::Tone::primary);
    auto* content = new QWidget;
    recentList_ = new QVBoxLayout(content);
    recentList_->setContentsMargins(14, 0, 0, 0);
    recentList_->setSpacing(1);
    recents_ = new DisclosureGroup(title, content, sections_[kRecents]);
    rows->addWidget(recents_);
    // "Now" is the time of drawing: the relative dates are renewed on opening.
    connect(recents_, &DisclosureGroup::expandedChanged, this, [this](bool expanded) {
        if (expanded) updateRecentCaptions();
    });
}

void SidebarView::buildFooter(QVBoxLayout* outer) {
    // The footer goes into the outer layout, not into list_, so it does not scroll with the
    // sections. The scroll area has the stretch factor of 1 and takes the height the footer
    // leaves.
    auto* footer = new FooterBar(this, false);
    footer->setObjectName(QStringLiteral("footer"));
    auto* stack = new QVBoxLayout(footer);
    stack->setContentsMargins(10, 4, 10, 8);
    stack->setSpacing(6);
    stack->addWidget(new Divider(footer));

    fdaPill_ = new Pill(QString(), PillLook{}, {}, footer);
    fdaPill_->setObjectName(QStringLiteral("fullDiskAccessPill"));
    fdaPill_->setClickable(true);
    // The pill fills the footer's width, its content at the leading edge.
    fdaPill_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    stack->addWidget(fdaPill_);
    connect(fdaPill_, &QAbstractButton::clicked, this, [this] {
        // Without file actions the pill still reacts to the pointer, but a click does nothing.
        if (fileActions_ != nullptr) fileActions_->showFullDiskAccessHelp();
    });

    version_ = new style::Label(versionText(), style::font(9.5), style::Tone::tertiary, footer);
    version_->setAlignment(Qt::AlignCenter);
    stack->addWidget(version_);
    outer->addWidget(footer);
}

// ---------------------------------------------------------------------------
// Following the model

void SidebarView::updateVolumes() {
    const VolumeList& volumes = model_->environment().volumes();
    // The free space of a volume moves every few seconds: the rows of the
    // same volumes are updated in place, so that a focused or hovered row
    // stays what it is. Only a change in the set of volumes rebuilds them.
    const bool sameVolumes =
        volumes.size() == volumeRows_.size() &&
        std::equal(volumes.begin(), volumes.end(), volumeRows_.begin(),
                   [](const VolumeInfo& volume, const VolumeRow* row) { return volume.path == row->volume().path; });
    // The sizes are compared first because std::equal reads one row for each volume and would run
    // past a shorter row vector. Order counts too: rows for A, B are reused for volumes A, B, but
    // B, A or A, B, C causes a rebuild.
    if (sameVolumes) {
        for (std::size_t i = 0; i < volumes.size(); ++i) volumeRows_[i]->setVolume(volumes[i]);
    } else {
        for (VolumeRow* row : volumeRows_) retireWidget(row);
        volumeRows_.clear();
        for (const VolumeInfo& volume : volumes) {
            auto* row = new VolumeRow(volume);
            volumeList_->addWidget(row);
            volumeRows_.push_back(row);
            // The path is copied, since the model's volume list may be replaced while the row
            // lives. An in-place update keeps the handler valid because it happens only when the
            // path is unchanged.
            connect(row, &QAbstractButton::clicked, this, [this, path = volume.path] {
                if (model_) model_->scanRoad().scan(ScanTarget::volume(path));
            });
        }
    }
    sections_[kVolumes]->setVisible(!volumeRows_.empty());
}

void SidebarView::selectTab(std::optional<WorkspaceTab> tab) {
    // The optional is tested before it is dereferenced, so the order of these conditions matters.
    if (!model_ || !tab || *tab == model_->navigation().tab()) return;
    model_->navigation().setTab(*tab);
}

void SidebarView::updateTabHighlight() {
    const WorkspaceTab current = model_->navigation().tab();
    for (std::size_t i = 0; i < tabRows_.size(); ++i)
        tabRows_[i]->setHighlighted(caseTable<WorkspaceTab>()[i].value == current);
    // On the selection fill the badge turns light, as the row's title does.
    PillLook look = exploreBadge_->look();
    // The look is read back from the pill to keep its font and padding. It therefore also carries
    // the colours of the previous state, and both branches must set or reset color, fill and
    // fillOpacity.
    if (current == WorkspaceTab::explore) {
        look.color = palette().color(QPalette::Active, QPalette::HighlightedText);
        look.fill = look.color;
        look.fillOpacity = 0.25;
    } else {
        look.color.reset();
        look.tone = style::Tone::secondary;
        look.fill.reset();
        look.fillOpacity = 0.1;
    }
    exploreBadge_->setLook(look);
}

void SidebarView::updateExploreBadge() {
    // The number is that of the deduplicated paths, not of the raw queue entries. At zero the pill
    // holds the text "0" but is hidden, which is why exploreBadgeText() tests for hiding first.
    const std::size_t count = model_->cleanup().deduplicatedQueuePaths().size();
    exploreBadge_->setText(QString::number(count));
    exploreBadge_->setVisible(count > 0);
}

void SidebarView::updateStorage() {
    const OptionalVolume& boot = model_->environment().bootVolume();
    // The summary is made once, for the first known startup volume. If the volume later becomes
    // unknown, only the section is hidden; the summary stays and receives the next volume through
    // setVolume().
    if (boot && !storage_) {
        storage_ = new StorageSummary(*boot, sections_[kStorage]);
        storage_->setContentsMargins(6, 0, 4, 0);
        storageRows_->addWidget(storage_);
        connect(storage_, &StorageSummary::emptyRequested, this, &SidebarView::emptyTrash);
        // updateTrash() and setEmptyingTrash() pass over a summary that does not exist yet, so a
        // new one must be given both states here or it would miss what was set before.
        storage_->setTrash(model_->environment().trashSummary());
        storage_->setEmptying(emptyingTrash_);
    } else if (boot) {
        storage_->setVolume(*boot);
    }
    sections_[kStorage]->setVisible(boot.has_value());
}

void SidebarView::updateTrash() {
    if (storage_) storage_->setTrash(model_->environment().trashSummary());
}

void SidebarView::updateFilters() {
    const TextSet& enabled = model_->navigation().enabledFilters();
    for (QCheckBox* toggle : filterToggles_) {
        // Without the blocker, setChecked() would emit toggled and the handler would write filters
        // back to the model halfway through this loop, while later boxes still show the old state.
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(enabled.count(toggle->property("filterId").toString().toStdString()) != 0);
    }
    // The count is that of the model's set, so an enabled id that has no box here is counted as
    // well.
    filterCount_->setText(QString::number(enabled.size()));
    filterCount_->setVisible(!enabled.empty());
}

void SidebarView::updateRecents() {
    // A recent row's click starts a scan that rewrites this list.
    for (SidebarRow* row : recentRows_) retireWidget(row);
    // Both vectors are emptied together: the captions are children of the rows just retired, and
    // updateRecentCaptions() must not reach them again.
    recentRows_.clear();
    recentCaptions_.clear();
    const HistoryList& history = model_->scanRoad().recentScans();
    // A history of 30 entries gives 12 rows, one of 5 gives 5. The rows take the front of the
    // list, so row i stands for history entry i.
    const std::size_t shown = std::min(history.size(), kRecentLimit);
    for (std::size_t i = 0; i < shown; ++i) {
        const ScanHistoryEntry& entry = history[i];
        auto* row = new SidebarRow;
        // The tooltip and the name use a lossy conversion, fit for display only. The property and
        // the click handler keep the path's exact bytes, so a folder whose name is not valid UTF-8
        // can still be scanned.
        row->setToolTip(utf8Text(utf8Lossy(entry.rootPath)));
        row->setProperty("rootPath", QByteArray::fromStdString(entry.rootPath));
        auto* stack = new QVBoxLayout(row);
        stack->setContentsMargins(6, 3, 6, 3);
        stack->setSpacing(1);
        auto* name = new style::Label(utf8Text(utf8Lossy(PathUtil::lastComponent(entry.rootPath))),
                                      style::font(11.5), style::Tone::primary, row);
        name->setTextFormat(Qt::PlainText);
        // With the Ignored policy a long folder name does not set the row's minimum width. It
        // would otherwise widen the content beyond the view, where there is no horizontal scroll
        // bar to reach it.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* caption = new style::Label(QString(), style::font(9.5), style::Tone::tertiary, row);
        stack->addWidget(name);
        stack->addWidget(caption);
        // A folder named "R&D" must not answer Alt+D.
        row->setText(literalText(name->text()));
        recentList_->addWidget(row);
        recentRows_.push_back(row);
        recentCaptions_.push_back(caption);
        // The path is copied because the scan started here may rewrite the history that entry
        // refers to.
        connect(row, &QAbstractButton::clicked, this, [this, path = entry.rootPath] {
            if (model_) model_->scanRoad().scan(ScanTarget::folder(path));
        });
    }
    updateRecentCaptions();
    sections_[kRecents]->setVisible(!history.empty());
}

void SidebarView::updateRecentCaptions() {
    // One time is read for all captions, so entries of the same age get the same wording.
    const Date now = model_->clock()->now();
    const HistoryList& history = model_->scanRoad().recentScans();
    // Caption i belongs to history entry i. The loop is bounded by both lengths, since the
    // captions stop at kRecentLimit and the history is read afresh at each call.
    for (std::size_t i = 0; i < recentCaptions_.size() && i < history.size(); ++i) {
        const ScanHistoryEntry& entry = history[i];
        recentCaptions_[i]->setText(utf8Text(ByteFormatter::compact(entry.totalSize)) +
                                    QStringLiteral(" \u00B7 ") +
                                    utf8Text(DateFormatting::relativeString(entry.date, now)));
    }
}

void SidebarView::updateFullDiskAccess() {
    // Any status other than granted, an undetermined one included, counts as missing access.
    const bool granted = model_->environment().fullDiskAccess() == FullDiskAccessStatus::granted;
    const QColor color = granted ? Theme::safe() : Theme::warning();
    PillLook look;
    look.font = style::font(10.5);
    look.symbolSize = 10;
    look.spacing = 5;
    look.padding = QMarginsF(8, 5, 8, 5);
    look.color = color;
    look.fill = color;
    look.fillOpacity = 0.12;
    look.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    fdaPill_->setLook(look);
    fdaPill_->setSymbol(granted ? "checkmark.seal.fill" : "lock.fill");
    // The text is set in both states, even where the pill is then hidden, so fullDiskAccessText()
    // gives the state either way. The badge and filter count readers return an empty string when
    // hidden.
    fdaPill_->setText(granted ? QStringLiteral("Full Disk Access granted")
                                  : QStringLiteral("Grant Full Disk Access"));
    fdaPill_->setEnabled(!granted);
    // The pill speaks only of a missing permission. Where access is granted
    // (always on Linux, which has no such gate) it is not shown at all.
    fdaPill_->setVisible(!granted);
}

// ---------------------------------------------------------------------------
// Empty

void SidebarView::emptyTrash() {
    if (!model_ || emptyingTrash_) return;
    // The flag is raised before the model is called. If the model reported the end from within the
    // call, raising it afterwards would leave the view marked as emptying for good.
    setEmptyingTrash(true);
    // The report may arrive after the view is destroyed; the QPointer is then null and the
    // callback does nothing.
    QPointer<SidebarView> self(this);
    // The view keeps no handle and never cancels: the model reports the end of
    // whatever happens, the declined confirmation included.
    model_->emptyTrash([self] {
        if (self) self->setEmptyingTrash(false);
    });
}

void SidebarView::setEmptyingTrash(bool emptying) {
    // The flag is stored even when there is no summary yet, because updateStorage() hands it to
    // one made later.
    emptyingTrash_ = emptying;
    if (storage_) storage_->setEmptying(emptying);
}

// ---------------------------------------------------------------------------
// View state and reading

bool SidebarView::filtersExpanded() const { return filters_->isExpanded(); }
void SidebarView::setFiltersExpanded(bool expanded) { filters_->setExpanded(expanded); }
bool SidebarView::recentsExpanded() const { return recents_->isExpanded(); }
void SidebarView::setRecentsExpanded(bool expanded) { recents_->setExpanded(expanded); }

void SidebarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A sidebar hidden for an hour would otherwise come back with relative dates an hour old.
    updateRecentCaptions();
}

QStringList SidebarView::presentSections() const {
    QStringList names;
    for (QWidget* section : sections_) {
        // isHidden() tells whether the section itself was hidden, whereas isVisible() would also
        // be false for every section while the window is not shown.
        if (!section->isHidden()) names << section->objectName();
    }
    return names;
}

SymbolTitleRow* SidebarView::tabRow(WorkspaceTab tab) const {
    for (std::size_t i = 0; i < tabRows_.size(); ++i) {
        // The position in the case table is the position in tabRows_, as buildWorkspaceSection()
        // made them. A tab without a table entry gives null.
        if (caseTable<WorkspaceTab>()[i].value == tab) return tabRows_[i];
    }
    return nullptr;
}

QString SidebarView::exploreBadgeText() const {
    return exploreBadge_->isHidden() ? QString() : exploreBadge_->text();
}

QString SidebarView::filterCountText() const {
    return filterCount_->isHidden() ? QString() : filterCount_->text();
}

QString SidebarView::fullDiskAccessText() const { return fdaPill_->text(); }

QString SidebarView::versionLine() const { return version_->text(); }

}  // namespace tarnwick
