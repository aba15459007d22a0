/*
 * Presents the space-saver results as cards in a scrolling page, with a loading page before there
 * is anything to list and a footer that acts on the selection. Model signals mark card parts as
 * dirty and queue one rebuild, which refills the marked cards and ends by copying the selection
 * from the model into the check boxes and footer. Clicks go the other way: they call the model and
 * wait for its state to come back. Rows are remembered per section with the data they were drawn
 * from, so a refill moves unchanged rows instead of making them again.
 */
#include "Tarnwick/Views/SpaceSavers/SpaceSaversView.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Tarnwick/Models/CleanupQueue.h"
#include "Tarnwick/Models/ScanRoad.h"
#include "Tarnwick/Models/SettingsMirrors.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Services/Presenter.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/Badges.h"
#include "Tarnwick/Views/Components/Divider.h"
#include "Tarnwick/Views/Components/EmptyStateView.h"
#include "Tarnwick/Views/Components/FileIconView.h"
#include "Tarnwick/Views/Components/FooterBar.h"
#include "Tarnwick/Views/Components/LiteralText.h"
#include "Tarnwick/Views/Components/PathText.h"
#include "Tarnwick/Views/Components/ProgressCard.h"
#include "Tarnwick/Views/Components/SectionLabel.h"
#include "Tarnwick/Views/Components/ShownPageStack.h"
#include "Tarnwick/Views/Components/SizeText.h"
#include "Tarnwick/Views/Components/Spinner.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/SymbolView.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Components/TintedButton.h"
#include "Tarnwick/Views/Components/TrashProgressRow.h"
#include "Tarnwick/Views/Components/WidgetLifetime.h"
#include "Tarnwick/Views/SpaceSavers/CleanupRuleEditor.h"
#include "Tarnwick/Views/SpaceSavers/FindingPathList.h"
#include "TarnwickCore/Support/ByteFormatter.h"

namespace tarnwick {
namespace {

using style::Label;
using style::TextStyle;
using style::Tone;

// Qt labels guess whether a string is rich text. Titles, paths and messages can hold characters
// such as "<b>", so the format is fixed to plain text and they appear as written.
Label* plainLabel(const QString& value, const QFont& font, Tone tone, QWidget* parent) {
    auto* label = new Label(value, font, tone, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Removes and deletes everything a layout holds, nested layouts included.
QVBoxLayout* cardColumn(Card* card, int spacing = 10) {
    // A widget can hold one layout, so later fills get the column made by the first call, and
    // `spacing` counts on that first call alone. Callers empty the column themselves before
    // filling it.
    auto* column = qobject_cast<QVBoxLayout*>(card->layout());
    if (column == nullptr) {
        column = new QVBoxLayout(card);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(spacing);
    }
    return column;
}

QToolButton* symbolButton(std::string_view symbol, const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setIconSize(QSize(16, 16));
    // The palette callback runs long after this call, when the characters behind the string_view
    // may be gone, so it keeps its own string.
    const std::string name(symbol);
    style::followPalette(button, [button, name] { button->setIcon(Symbols::icon(name, style::primary(button->palette()))); });
    return button;
}

// What the selection operations read of a finding (its id and action),
// without its paths: a rule finding may carry a hundred thousand of them.
SpaceSaverFinding lightFinding(const std::string& id, SpaceSaverKind kind, const SpaceSaverAction& action) {
    // Title, subtitle, sizes and paths stay at their defaults, so the result serves for toggling a
    // selection but not for drawing a row.
    SpaceSaverFinding light;
    light.id = id;
    light.kind = kind;
    light.action = action;
    return light;
}

SpaceSaverFinding withoutPaths(const SpaceSaverFinding& finding) {
    return lightFinding(finding.id, finding.kind, finding.action);
}

// Takes the items of `spared` widgets out of `layout` and its nested layouts,
// leaving the widgets where they are, so that emptying the layout keeps them.
void takeSparedRowsOut(QLayout* layout, const std::set<const QWidget*>& spared) {
    // Runs backwards because takeAt shifts the later items down. With spared widgets at 1 and 2,
    // taking 2 and then 1 hits both; going forwards, taking 1 would move the other into slot 1 and
    // the loop would pass it by.
    for (int index = layout->count() - 1; index >= 0; --index) {
        QLayoutItem* item = layout->itemAt(index);
        if (QLayout* nested = item->layout()) {
            takeSparedRowsOut(nested, spared);
        } else if (item->widget() != nullptr && spared.count(item->widget()) != 0) {
            // Deletes the layout item alone. A QWidgetItem does not own its widget, which stays a
            // child of the card and can be added to a layout again.
            delete layout->takeAt(index);
        }
    }
}

SpaceSaverSection withoutPaths(const SpaceSaverSection& section) {
    // Titles and the empty message are kept, and the findings stay in order, so the light section
    // still names the same ids when a section check box is toggled or tested.
    SpaceSaverSection light{section.id, section.title, {}, section.emptyMessage};
    light.findings.reserve(section.findings.size());
    for (const SpaceSaverFinding& finding : section.findings) light.findings.push_back(withoutPaths(finding));
    return light;
}

// "findingCheck" and the id "abc" give "findingCheck:abc". placeRow finds a row's check box
// through this name, so the code that names a widget and the code that looks for it must use the
// same prefix and id.
std::string objectNameFor(std::string_view prefix, std::string_view id) {
    std::string name(prefix);
    name += ':';
    name += id;
    return name;
}

// A card that shows a symbol and a text of several lines in a tint.
Card* bannerCard(const char* objectName, QWidget* parent) {
    auto* card = new Card(parent, 14);
    card->setObjectName(QString::fromLatin1(objectName));
    // setBanner casts the card's layout to QHBoxLayout without a check, so a card passed to it has
    // to come from here or carry the same kind of layout.
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    return card;
}

void setBanner(Card* card, std::string_view symbol, const QColor& tint, const QString& message) {
    // The symbol and label are made anew on each call rather than updated, so the old pair must
    // leave the row first or the messages would line up side by side.
    clearLayout(card->layout());
    auto* row = static_cast<QHBoxLayout*>(card->layout());
    auto* mark = new SymbolView(symbol, 14, tint, card);
    row->addWidget(mark, 0, Qt::AlignTop);
    // The message in the primary text colour: the tints are too light on the
    // card to carry text; the symbol carries the tint.
    auto* label = plainLabel(message, style::font(TextStyle::caption), Tone::primary, card);
    label->setWordWrap(true);
    label->setObjectName(QStringLiteral("bannerText"));
    row->addWidget(label, 1);
}

}  // namespace

QString SpaceSaversView::freedBasis(SizeMode mode) {
    const QString basis = QStringLiteral("Space deleting each item would free.");
    switch (mode) {
        case SizeMode::reclaimable:
            return basis;
        case SizeMode::apparent:
            return basis + QStringLiteral(" Shared clone blocks can make this less than apparent size.");
        case SizeMode::allocated:
            return basis + QStringLiteral(" Shared clone blocks can make this less than size on disk.");
    }
    // Reached only by a value outside the three enumerators, which then gets the plain sentence.
    // Leaving out a default case lets a compiler that checks switches point at a mode added later.
    return basis;
}

SpaceSaversView::SpaceSaversView(AppContext& context, SpaceSaversModel& model, ScanRoad& scanRoad,
                                 SettingsMirrors& mirrors, CleanupQueue& cleanup, QWidget* parent)
    : QWidget(parent),
      context_(context),
      scanRoad_(scanRoad),
      mirrors_(mirrors),
      cleanup_(cleanup),
      model_(&model) {
    // Builds both pages and the footer, connects the buttons and model signals, then fills the
    // cards. The pages come first because the connections below use the footer buttons that
    // makeListPage creates through makeFooter.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    stack_ = new ShownPageStack(this);
    outer->addWidget(stack_);

    // The loading page must go in first: rebuild and paintAhead reach it as widget 0 of the stack,
    // while the list page has its own pointer.
    stack_->addWidget(makeLoadingPage());
    stack_->addWidget(makeListPage());
    // Move to Trash's progress, once a request takes a while.
    auto* progress = new TrashProgressRow(model.trashActivity(), this);
    progress->setObjectName(QStringLiteral("trashProgress"));
    progress->setContentsMargins(16, 6, 16, 6);
    outer->addWidget(progress);

    connect(addToCleanup_, &QPushButton::clicked, this, [this] {
        if (!model_) return;
        // Every path of every selected finding, in order; the queue itself
        // finds the nodes and skips repeats. A large selection's URLs are
        // made on a worker, and reach the queue only while it exists.
        model_->selectedPathURLs([queue = QPointer<CleanupQueue>(&cleanup_)](std::vector<FileURL> urls) {
            if (queue) queue->enqueueURLs(std::move(urls));
        });
        // Comes after selectedPathURLs because it empties the selection that call reads. The URLs
        // may still reach the queue later, from the worker.
        model_->setSelectedIDs({});
    });
    connect(removeDownload_, &QPushButton::clicked, this, [this] {
        if (model_) model_->evictSelected();
    });
    connect(moveToTrash_, &QPushButton::clicked, this, [this] {
        // Passes the current scan along, which is null unless a scan is complete.
        if (model_) model_->trashSelected(currentScan());
    });

    if (model_) {
        // Each change makes again only the cards that show it: remaking the
        // rules card (with its path lists) for a change elsewhere, during a
        // refresh that changes something every few milliseconds, stalled the
        // screen.
        using Signal = void (SpaceSaversModel::*)();
        // Pairs each signal with the cards that read its data. A zero still brings a rebuild, but
        // one that refreshes only the page choice, header, banners, the "still looking" line and
        // the selection. findingsChanged also marks the snapshots card, because that card takes
        // its title and subtitle from timeMachineFinding.
        const std::pair<Signal, unsigned> changes[] = {
            {&SpaceSaversModel::stateChanged, 0},
            {&SpaceSaversModel::errorMessageChanged, 0},
            {&SpaceSaversModel::cloudBannerChanged, 0},
            {&SpaceSaversModel::findingsChanged, findingsPart | snapshotsPart},
            {&SpaceSaversModel::snapshotsChanged, snapshotsPart},
            {&SpaceSaversModel::isThinningSnapshotsChanged, snapshotsPart},
            {&SpaceSaversModel::cleanupRulesChanged, rulesPart},
            {&SpaceSaversModel::autopilotFindingsChanged, rulesPart},
            {&SpaceSaversModel::autopilotReadyChanged, rulesPart},
            {&SpaceSaversModel::autopilotScanAvailableChanged, rulesPart},
            {&SpaceSaversModel::cloudSummaryChanged, cloudPart},
            {&SpaceSaversModel::cloudRootsChanged, cloudPart},
            {&SpaceSaversModel::cloudReadyChanged, cloudPart},
            {&SpaceSaversModel::cloudScanAvailableChanged, cloudPart},
            {&SpaceSaversModel::hasSyncedRootsChanged, cloudPart},
        };
        // Matches landing also mark the rules card, through autopilotFindingsChanged, but leave
        // this flag alone. That difference lets fillRulesCard keep the list of rules while it
        // replaces the matches above it.
        connect(model_, &SpaceSaversModel::cleanupRulesChanged, this, [this] { ruleListStale_ = true; });
        for (const auto& [signal, parts] : changes) {
            // The init-capture gives the lambda its own copy of the bits; a structured binding
            // cannot be captured by plain name in C++17.
            connect(model_, signal, this, [this, parts = parts] { scheduleRebuild(parts); });
        }
        for (auto signal : {&SpaceSaversModel::selectedIDsChanged, &SpaceSaversModel::selectedCloudIDsChanged,
                            &SpaceSaversModel::isPerformingActionChanged}) {
            // Selection changes touch check boxes and the footer, not the content of a card, so
            // they take the shorter path through updateSelection.
            connect(model_, signal, this, &SpaceSaversView::scheduleSelectionUpdate);
        }
        connect(model_, &SpaceSaversModel::showThinSnapshotsAlertChanged, this, &SpaceSaversView::askToThin);
        // The unions of large findings land later: no card is remade.
        connect(model_, &SpaceSaversModel::totalsChanged, this, [this] { scheduleRebuild(0); });
    }
    connect(&mirrors_, &SettingsMirrors::sizeModeChanged, this, [this] { scheduleRebuild(); });
    connect(&scanRoad_, &ScanRoad::scanStateChanged, this, [this] {
        scheduleRebuild();
        // A hidden screen does not start a search when the scan changes. showEvent makes the same
        // check, so it catches up when it is next shown.
        if (isVisible()) refreshIfNeeded();
    });
    // The first fill runs directly instead of through the event queue, so the page choice, header
    // and footer are set from the model before the constructor returns.
    rebuild();
}

SpaceSaversView::~SpaceSaversView() {
    // The editor is a child of the window, not of this view, so destroying the view would leave
    // the dialog open. deleteLater puts the deletion off until the event loop runs, in case the
    // dialog is still on the call stack.
    if (editor_) editor_->deleteLater();
}

QWidget* SpaceSaversView::makeLoadingPage() {
    auto* loadingPage = new QWidget(stack_);
    auto* loadingColumn = new QVBoxLayout(loadingPage);
    loadingColumn->setContentsMargins(20, 20, 20, 20);
    // This stretch and the one below the card share the spare height, which centres the card
    // vertically. paintAhead later reads the card's geometry to draw just that area, so the card
    // has to stay a direct child of the page.
    loadingColumn->addStretch(1);
    loadingCard_ = new ProgressCard(tr("Analyzing reclaimable space\u2026"),
                                    tr("Looking through developer caches, Downloads and the current scan."),
                                    std::nullopt, std::nullopt, {}, loadingPage);
    loadingCard_->setObjectName(QStringLiteral("loadingCard"));
    loadingCard_->setMaximumWidth(520);
    loadingColumn->addWidget(loadingCard_, 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    return loadingPage;
}

QWidget* SpaceSaversView::makeListPage() {
    // Sets up the fixed skeleton of the list: header, banners, empty cards and footer. Cards are
    // made once and keep their place in this order; rebuild only fills, empties, shows or hides
    // them. The footer is added to the outer column, beside the scroll area, so it stays in view
    // while the cards scroll.
    loadedPage_ = new QWidget(stack_);
    auto* loadedColumn = new QVBoxLayout(loadedPage_);
    loadedColumn->setContentsMargins(0, 0, 0, 0);
    loadedColumn->setSpacing(0);
    scroll_ = new QScrollArea(loadedPage_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // A bar that is always present keeps the content's width steady. If it came and went as cards
    // filled up, word-wrapped labels would get a new width and wrap again.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget(scroll_);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 90);
    column->setSpacing(20);
    scroll_->setWidget(content);
    loadedColumn->addWidget(scroll_, 1);

    column->addWidget(makeHeader(content));

    cloudBanner_ = bannerCard("cloudBanner", content);
    errorBanner_ = bannerCard("errorBanner", content);
    column->addWidget(cloudBanner_);
    column->addWidget(errorBanner_);

    rulesCard_ = new Card(content, 14);
    rulesCard_->setObjectName(QStringLiteral("rulesCard"));
    column->addWidget(rulesCard_);

    stillLooking_ = new QWidget(content);
    stillLooking_->setObjectName(QStringLiteral("stillLooking"));
    auto* lookingRow = new QHBoxLayout(stillLooking_);
    lookingRow->setContentsMargins(0, 0, 0, 0);
    lookingRow->setSpacing(8);
    lookingRow->addWidget(new Spinner(14, stillLooking_));
    lookingRow->addWidget(new Label(tr("Still looking through caches and large files\u2026"),
                                    style::font(TextStyle::caption), Tone::secondary, stillLooking_));
    lookingRow->addStretch(1);
    column->addWidget(stillLooking_);

    auto makeCard = [content, column](const char* name) {
        auto* card = new Card(content, 14);
        card->setObjectName(QString::fromLatin1(name));
        column->addWidget(card);
        return card;
    };
    cachesCard_ = makeCard("cachesCard");
    artifactsCard_ = makeCard("buildArtifactsCard");
    largeFilesCard_ = makeCard("largeFilesCard");
    noScanCard_ = makeCard("noScanCard");
    // This card's content is fixed, so it is filled here once. A rebuild of the findings only
    // switches its visibility, opposite to the build artifact and large file cards.
    cardColumn(noScanCard_)->addWidget(new EmptyStateView("folder.badge.questionmark",
                                                          tr("Scan a folder to find build artifacts and large old files."),
                                                          std::nullopt, {}, noScanCard_));
    cloudCard_ = makeCard("cloudCard");
    timeMachineCard_ = makeCard("timeMachineCard");
    column->addStretch(1);

    loadedColumn->addWidget(makeFooter(loadedPage_));
    return loadedPage_;
}

QWidget* SpaceSaversView::makeHeader(QWidget* parent) {
    // Text that depends on the model starts empty or at zero here and is written by updateHeader.
    // The total is three widgets, words around a SizeText, aligned on the baseline so that they
    // read as one line.
    auto* header = new QWidget(parent);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(6);
    auto* totalRow = new QHBoxLayout;
    totalRow->setSpacing(6);
    const QFont titleFont = style::font(22, QFont::Bold);
    totalRow->addWidget(new Label(tr("Up to ~"), titleFont, Tone::primary, header), 0, Qt::AlignBaseline);
    headerTotal_ = new SizeText(0, SizeText::Style::large, header);
    headerTotal_->setObjectName(QStringLiteral("headerTotal"));
    QFont totalFont = headerTotal_->font();
    totalFont.setWeight(QFont::Bold);
    headerTotal_->setFont(totalFont);
    totalRow->addWidget(headerTotal_, 0, Qt::AlignBaseline);
    totalRow->addWidget(new Label(tr("reclaimable"), titleFont, Tone::primary, header), 0, Qt::AlignBaseline);
    totalRow->addStretch(1);
    headerColumn->addLayout(totalRow);
    headerColumn->addWidget(new Label(tr("Select items and move them to Trash. Nothing is deleted automatically."),
                                      style::font(TextStyle::subheadline), Tone::secondary, header));
    freedBasis_ = new Label(QString(), style::font(TextStyle::caption), Tone::secondary, header);
    freedBasis_->setObjectName(QStringLiteral("freedBasis"));
    freedBasis_->setWordWrap(true);
    headerColumn->addWidget(freedBasis_);
    QFont cloudFont = style::font(TextStyle::title3);
    cloudFont.setBold(true);
    cloudTotal_ = new Label(QString(), cloudFont, Tone::primary, header);
    cloudTotal_->setObjectName(QStringLiteral("cloudHeaderTotal"));
    headerColumn->addWidget(cloudTotal_);
    cloudNote_ = new Label(tr("Remove Download frees this local copy. The files stay in the cloud and download again "
                              "the next time they are opened."),
                           style::font(TextStyle::caption), Tone::secondary, header);
    cloudNote_->setWordWrap(true);
    cloudNote_->setObjectName(QStringLiteral("cloudHeaderNote"));
    headerColumn->addWidget(cloudNote_);
    auto* refreshRow = new QHBoxLayout;
    refreshRow->addStretch(1);
    refresh_ = new QPushButton(tr("Refresh"), header);
    refresh_->setObjectName(QStringLiteral("refreshButton"));
    // The icon is painted in a colour of the palette, so it has to be drawn again when the palette
    // changes; a pixmap would keep the old colour.
    style::followPalette(refresh_, [this] {
        refresh_->setIcon(Symbols::icon("arrow.clockwise", style::primary(refresh_->palette())));
    });
    refreshRow->addWidget(refresh_);
    headerColumn->addLayout(refreshRow);
    connect(refresh_, &QPushButton::clicked, this, [this] {
        if (model_) model_->refresh(currentScan());
    });
    return header;
}

QWidget* SpaceSaversView::makeFooter(QWidget* parent) {
    // Creates the buttons without connecting them; the constructor does that after both pages
    // exist. Their enabled state and the summary text come from updateFooter.
    auto* footer = new FooterBar(parent);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(20, 12, 20, 12);
    footerRow->setSpacing(8);
    footerSummary_ = new Label(QString(), style::font(TextStyle::body), Tone::primary, footer);
    footerSummary_->setObjectName(QStringLiteral("footerSummary"));
    footerRow->addWidget(footerSummary_);
    footerRow->addStretch(1);
    addToCleanup_ = new QPushButton(tr("Add to Cleanup"), footer);
    addToCleanup_->setObjectName(QStringLiteral("addToCleanupButton"));
    removeDownload_ = new QPushButton(tr("Remove Download"), footer);
    removeDownload_->setObjectName(QStringLiteral("removeDownloadButton"));
    removeDownload_->setToolTip(tr("Remove the local copy. The file stays in the cloud."));
    moveToTrash_ = new TintedButton(tr("Move to Trash"), Theme::accentStart(), footer);
    moveToTrash_->setObjectName(QStringLiteral("moveToTrashButton"));
    footerRow->addWidget(addToCleanup_);
    footerRow->addWidget(removeDownload_);
    footerRow->addWidget(moveToTrash_);
    return footer;
}


namespace {

// Draws `area` of `widget` (its layout still done whole) into the top left of
// `canvas`, an opaque image as a window's backing store is, so that text is
// drawn with the glyphs the window will draw it with. The canvas is made
// again only when the area does not fit in it.
void paintUnseen(QWidget& widget, const QRect& area, QImage& canvas) {
    const qreal ratio = widget.devicePixelRatioF();
    // The canvas is measured in device pixels: an area of 400 by 300 at a ratio of 2 needs 800 by
    // 600. A larger canvas from an earlier call with the same ratio is kept, so the drawn part may
    // cover only its top left corner.
    const QSize pixels = area.size() * ratio;
    if (canvas.width() < pixels.width() || canvas.height() < pixels.height() || canvas.devicePixelRatio() != ratio) {
        canvas = QImage(pixels, QImage::Format_RGB32);
        canvas.setDevicePixelRatio(ratio);
    }
    canvas.fill(Qt::white);
    widget.render(&canvas, QPoint(), QRegion(area));
}

// Lays `widget` out whole at its size, as a first paint would, drawing one
// pixel of it.
void layOutUnseen(QWidget& widget) {
    QImage pixel;
    paintUnseen(widget, QRect(0, 0, 1, 1), pixel);
}

// The `index`th of `count` bands of `size`, top to bottom.
QRect band(QSize size, int index, int count) {
    // Multiplying before dividing makes each band end where the next begins. A height of 100 in 3
    // bands gives the tops 0, 33 and 66 and the heights 33, 33 and 34, so no line is missed or
    // drawn twice.
    const int top = size.height() * index / count;
    const int bottom = size.height() * (index + 1) / count;
    return {0, top, size.width(), bottom - top};
}

}  // namespace

void SpaceSaversView::paintAhead(AheadStep step, int part) {
    // Does one slice of the drawing work for pages that may not have been shown yet, so that a
    // caller can spread it over several turns. `part` matters to paintListPart alone, which draws
    // one band of the page. The steps share aheadCanvas_, and paintSampleRow releases it, so a
    // step run after that one has to allocate it again.
    switch (step) {
        case AheadStep::paintProgressCard: {
            // The card alone: the page around it is its background.
            QWidget& page = *stack_->widget(0);
            // A page that is not current in the stack need not have this view's size, so it is
            // given that size before layout. The layout must also come before the card's geometry
            // is read on the next lines.
            page.resize(size());
            layOutUnseen(page);
            paintUnseen(page, loadingCard_->geometry(), aheadCanvas_);
            return;
        }
        case AheadStep::layOutList:
            // Lays the page out at full size while drawing one pixel, which keeps the cost of
            // layout apart from the cost of painting the bands.
            loadedPage_->resize(size());
            layOutUnseen(*loadedPage_);
            return;
        case AheadStep::paintListPart:
            loadedPage_->resize(size());
            // The clamp turns an out-of-range part into the first or last band: -1 draws band 0,
            // and kAheadListParts draws the last one.
            paintUnseen(*loadedPage_, band(size(), std::clamp(part, 0, kAheadListParts - 1), kAheadListParts),
                        aheadCanvas_);
            return;
        case AheadStep::paintSampleRow: {
            RowFace sample;
            // An invented finding with a broad set of letters and digits, so that drawing it uses
            // the fonts and widgets of a real row even when the model has no findings.
            sample.id = "paintAhead";
            sample.title = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789";
            sample.subtitle = sample.title + " .,:\u00b7()";
            sample.reclaimableSize = 123'456'789;
            // findingRow dereferences the list without a check, so it must be an empty vector and
            // not a null pointer. Being empty, it also leaves the reveal button disabled and adds
            // no unfold button.
            sample.paths.list = std::make_shared<const std::vector<std::string>>();
            // The row has no parent, so the unique_ptr owns it and removes it at the end of this
            // step. It never enters a layout or shownRows_.
            const std::unique_ptr<QWidget> row(findingRow(sample, nullptr));
            row->resize(std::max(width(), row->sizeHint().width()), row->sizeHint().height());
            paintUnseen(*row, row->rect(), aheadCanvas_);
            // The last step: the image goes.
            aheadCanvas_ = QImage();
            return;
        }
    }
}

std::shared_ptr<const ScanResult> SpaceSaversView::currentScan() const {
    // A null result stands for "no complete scan", whatever other state the scan is in. rebuild
    // uses that to hide the two cards that need a scan, and the model calls receive it as it is.
    return scanRoad_.scanState().kind() == ScanState::Kind::complete ? scanRoad_.scanState().result() : nullptr;
}

void SpaceSaversView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshIfNeeded();
}

void SpaceSaversView::refreshIfNeeded() {
    if (!model_) return;
    // The scan is read once, so the question whether a refresh is needed and the refresh itself
    // concern the same result.
    const auto scan = currentScan();
    if (model_->needsRefresh(scan)) model_->refresh(scan);
}

CleanupRuleEditor* SpaceSaversView::ruleEditor() const { return editor_; }

bool SpaceSaversView::isShowingList() const { return stack_->currentWidget() == loadedPage_; }

QString SpaceSaversView::footerText() const { return footerSummary_->text(); }

void SpaceSaversView::scheduleRebuild(unsigned parts) {
    // The bits are added before the early return, so a request made while a rebuild is waiting
    // still counts. cloudReadyChanged followed by cleanupRulesChanged in one turn gives a single
    // rebuild with cloudPart and rulesPart.
    dirtyParts_ |= parts;
    if (rebuildPending_) return;
    rebuildPending_ = true;
    // The flag is tested again when the call arrives, because syncNow may already have done the
    // rebuild; the queued call then does nothing.
    QMetaObject::invokeMethod(this, [this] { if (rebuildPending_) rebuild(); }, Qt::QueuedConnection);
}

void SpaceSaversView::scheduleSelectionUpdate() {
    // Works like scheduleRebuild but without parts, since updateSelection goes through the check
    // boxes of every card. Toggling a section that changes many ids costs one pass, not one per
    // signal.
    if (selectionPending_) return;
    selectionPending_ = true;
    QMetaObject::invokeMethod(this, [this] { if (selectionPending_) updateSelection(); }, Qt::QueuedConnection);
}

void SpaceSaversView::syncNow() {
    // Does the waiting work now instead of at the next turn of the loop. A rebuild ends with
    // updateSelection, which clears selectionPending_, so the second line normally acts only when
    // nothing but the selection was waiting.
    if (rebuildPending_) rebuild();
    if (selectionPending_) updateSelection();
}

void SpaceSaversView::forgetChecksIn(const QWidget* card) {
    // Must run while the old boxes are still children of the card, as isAncestorOf identifies
    // them. Boxes that are already gone are dropped as well. A row that is kept gets its box
    // registered again by placeRow; without this step it would be listed twice.
    auto inside = [card](const QPointer<QCheckBox>& box) { return !box || card->isAncestorOf(box); };
    std::erase_if(findingChecks_, [&inside](const auto& entry) { return inside(entry.first); });
    std::erase_if(sectionChecks_, [&inside](const auto& entry) { return inside(entry.first); });
}

void SpaceSaversView::rebuild() {
    // Both the flag and the dirty bits are reset before any card is filled. A signal that arrives
    // during the fill can then queue a new rebuild with its own bits, instead of being wiped out
    // at the end.
    rebuildPending_ = false;
    const unsigned parts = std::exchange(dirtyParts_, 0u);
    if (!model_) return;
    const SpaceSaversModel& model = *model_;
    // One kind of result is enough to leave the loading page: rule matches, other findings or a
    // finished cloud search. The list can therefore show while the model is still loading, and the
    // "still looking" line then says that more may come.
    const bool showList = model.state() == SpaceSaversModel::LoadState::loaded || !model.autopilotFindings().empty() ||
                          !model.findings().empty() || model.cloudReady();
    stack_->setCurrentWidget(showList ? loadedPage_ : stack_->widget(0));

    updateHeader();
    updateBanners();
    if ((parts & rulesPart) != 0) fillRulesCard();
    stillLooking_->setVisible(model.state() == SpaceSaversModel::LoadState::loading);

    if ((parts & findingsPart) != 0) {
        const bool hasScan = currentScan() != nullptr;
        artifactsCard_->setVisible(hasScan);
        largeFilesCard_->setVisible(hasScan);
        noScanCard_->setVisible(!hasScan);
        // Only the rows of findings that came or changed are made; the
        // others move into the card's new column as they are.
        const std::pair<Card*, SpaceSaverSection> cards[] = {{cachesCard_, model.cachesSection()},
                                                             {artifactsCard_, model.buildArtifactsSection()},
                                                             {largeFilesCard_, model.largeFilesSection()}};
        for (const auto& [card, section] : cards) {
            // The order matters: check boxes are forgotten while they are still in the card,
            // clearCard sets the old rows aside, fillSection takes back those that still match,
            // and the remainder is retired. unplacedRows_ holds one section at a time, so each
            // card finishes before the next begins.
            forgetChecksIn(card);
            QVBoxLayout* column = cardColumn(card);
            clearCard(column, section.id);
            const bool isCaches = card == cachesCard_;
            // Without a scan, the build artifact and large file cards are emptied but not
            // refilled, so they hold no old rows while hidden.
            if (isCaches || hasScan) fillSection(column, section, isCaches);
            retireUnplacedRows();
        }
    }

    if ((parts & cloudPart) != 0) fillCloudCard();
    if ((parts & snapshotsPart) != 0) fillTimeMachineCard();
    // New check boxes start unchecked, and kept ones may be out of date, so the selection is
    // copied in after the cards are filled, even if no selection signal came.
    updateSelection();
}

void SpaceSaversView::updateHeader() {
    const SpaceSaversModel& model = *model_;
    headerTotal_->setBytes(model.reclaimableTotal());
    freedBasis_->setText(freedBasis(mirrors_.sizeMode()));
    // The cloud lines need both synced folders and a finished search, so an unfinished sum is not
    // presented as a total. The text is still written while they are hidden.
    const bool cloudLines = model.hasSyncedRoots() && model.cloudReady();
    cloudTotal_->setVisible(cloudLines);
    cloudNote_->setVisible(cloudLines);
    cloudTotal_->setText(utf8Text(EvictionSummary::upperBoundLabel(model.cloudSummary().bytes)));
}

void SpaceSaversView::updateBanners() {
    const SpaceSaversModel& model = *model_;
    // Each banner is shown exactly while the model has a message for it. The cloud banner reports
    // success and failure alike, so its symbol and tint follow cloudBannerIsFailure; the error
    // banner has one look.
    cloudBanner_->setVisible(model.cloudBanner().has_value());
    if (model.cloudBanner()) {
        const bool failure = model.cloudBannerIsFailure();
        setBanner(cloudBanner_, failure ? "exclamationmark.triangle.fill" : "checkmark.circle.fill",
                  failure ? Theme::danger() : Theme::safe(), utf8Text(*model.cloudBanner()));
    }
    errorBanner_->setVisible(model.errorMessage().has_value());
    if (model.errorMessage()) {
        setBanner(errorBanner_, "exclamationmark.triangle.fill", Theme::danger(),
                  utf8Text(*model.errorMessage()));
    }
}

QCheckBox* SpaceSaversView::sectionCheck(const SpaceSaverSection& section, QWidget* parent) {
    auto* box = new QCheckBox(parent);
    box->setObjectName(QString::fromStdString(objectNameFor("sectionCheck", section.id)));
    box->setAccessibleName(tr("Select all"));
    // The click handler and sectionChecks_ each keep a copy of the section, so the paths are
    // dropped first. The handler copies `light` when it is connected; only after that may it be
    // moved into the list.
    SpaceSaverSection light = withoutPaths(section);
    connect(box, &QCheckBox::clicked, this, [this, light] {
        if (model_) model_->toggleSection(light);
        // A click has already flipped the box, but the model decides what is selected. The update
        // sets the box from the model again, even if the toggle changed no id and therefore sent
        // no signal.
        scheduleSelectionUpdate();
    });
    sectionChecks_.emplace_back(box, std::move(light));
    return box;
}

void SpaceSaversView::fillSection(QVBoxLayout* column, const SpaceSaverSection& section, bool trailingTrashRow) {
    // Adds a header and then either the empty message or the rows. The header must be the first
    // item of the column, because fillRulesCard reaches into item 0 to insert a check box.
    QWidget* card = column->parentWidget();
    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(8);
    // Findings with another action, such as a command to copy, have no check box of their own. A
    // section made up of those gets no "Select all" either.
    const bool selectable = std::any_of(section.findings.begin(), section.findings.end(), [](const SpaceSaverFinding& f) {
        return f.action.kind == SpaceSaverAction::Kind::trash;
    });
    if (selectable) headerRow->addWidget(sectionCheck(section, card));
    headerRow->addWidget(new SectionLabel(utf8Text(section.title), card));
    headerRow->addStretch(1);
    column->addLayout(headerRow);

    // The message takes the place of the rows, and nothing is added after it. An empty section
    // without a message, which is what fillRulesCard passes in, gets its header and an empty row
    // layout.
    if (section.findings.empty() && section.emptyMessage) {
        auto* message = plainLabel(utf8Text(*section.emptyMessage), style::font(TextStyle::callout),
                                   Tone::secondary, card);
        message->setContentsMargins(0, 8, 0, 8);
        message->setWordWrap(true);
        column->addWidget(message);
        return;
    }
    auto* rows = new QVBoxLayout;
    rows->setSpacing(1);
    column->addLayout(rows);
    for (const SpaceSaverFinding& finding : section.findings) {
        // The Trash finding is passed over here because it gets a different kind of row, placed
        // after the others with its own button.
        if (trailingTrashRow && finding.kind == SpaceSaverKind::trash) continue;
        placeRow(rows, section.id, rowFace(finding, false), card);
    }
    if (trailingTrashRow) {
        if (auto trash = model_->trashFinding()) placeRow(column, section.id, rowFace(*trash, false, true), card);
    }
}

SpaceSaversView::RowFace SpaceSaversView::rowFace(const SpaceSaverFinding& finding, bool showsPaths,
                                                  bool isTrashRow) const {
    // Gathers what a row draws into one comparable value. placeRow compares it with the face of
    // the old row and keeps the widget when they are equal, so a value that findingRow or trashRow
    // starts to show has to be added here too, or the old row stays on screen.
    RowFace face;
    face.id = finding.id;
    face.kind = finding.kind;
    face.title = finding.title;
    face.subtitle = finding.subtitle;
    face.action = finding.action;
    face.reclaimableSize = finding.reclaimableSize;
    face.sizeIsKnown = finding.sizeIsKnown;
    face.safety = finding.safety;
    face.isTrashRow = isTrashRow;
    // A Trash row shows no paths, so its list stays null. That is allowed because trashRow does
    // not read it, whereas findingRow does.
    if (isTrashRow) return face;
    face.showsPaths = showsPaths;
    // Rule findings always show their paths in a list, so the unfolded state applies only to the
    // others. It is part of the face, which makes toggling it rebuild that one row.
    face.expanded = !showsPaths && expandedIDs_.count(finding.id) != 0;
    // One shared copy of the paths for the reveal button and the path list;
    // a rule finding's comes from the model, made on its worker.
    if (model_) face.paths.list = model_->autopilotPaths(finding.id);
    // The model's shared list is used only if it has as many paths as the finding. If the model
    // holds 3 and the finding 5, or the model has no list, the finding's own paths are copied, so
    // the pointer is set whenever findingRow uses it.
    if (!face.paths.list || face.paths.list->size() != finding.paths.size()) {
        face.paths.list = std::make_shared<const std::vector<std::string>>(finding.paths);
    }
    return face;
}

void SpaceSaversView::clearCard(QVBoxLayout* column, const std::string& sectionId) {
    // Empties a column but keeps its old rows for placeRow. Rows left over from an earlier section
    // are retired first, because the next line overwrites the only record of them.
    retireUnplacedRows();
    unplacedRows_ = std::exchange(shownRows_[sectionId], {});
    std::set<const QWidget*> spared;
    for (const auto& [id, shown] : unplacedRows_) {
        spared.insert(shown.row.data());
        spared.insert(shown.divider.data());
    }
    // The spared rows have to leave the layout before clearLayout, which deletes the widgets it
    // still finds there. Until they are placed or retired they remain children of the card without
    // a position.
    takeSparedRowsOut(column, spared);
    clearLayout(column);
}

void SpaceSaversView::placeRow(QBoxLayout* rows, const std::string& sectionId, const RowFace& face, QWidget* card) {
    // Reuses the old row of the same id when its face is equal, otherwise builds a new one, and
    // adds it with its divider. A changed title or size is enough for a new row; its old version
    // stays in unplacedRows_ until retireUnplacedRows.
    ShownRows& placed = shownRows_[sectionId];
    ShownRow shown;
    if (const auto kept = unplacedRows_.find(face.id);
        kept != unplacedRows_.end() && kept->second.row && kept->second.face == face) {
        shown = std::move(kept->second);
        // Removing the entry keeps the row from being retired with the leftovers, and also from
        // being placed twice when two findings share an id.
        unplacedRows_.erase(kept);
        // forgetChecksIn dropped this box before the fill, so it is registered again here. For a
        // new row, findingRow does the same.
        if (shown.check) findingChecks_.emplace_back(shown.check, face.id);
        if (face.showsPaths) {
            if (auto* list = shown.row->findChild<FindingPathList*>(QStringLiteral("findingPaths"))) {
                // fillRulesCard moved the known lists to reusablePathLists_, so a kept row has to
                // record its list again. Otherwise the next fill could not carry the list over if
                // this row then changed.
                pathLists_[face.id] = list;
            }
        }
    } else {
        shown.face = face;
        shown.row = face.isTrashRow ? trashRow(face, card) : findingRow(face, card);
        shown.check = shown.row->findChild<QCheckBox*>(QString::fromStdString(objectNameFor("findingCheck", face.id)));
        // The Trash row stands last in its card and gets no divider. The pointer stays null, and
        // the code that places it tests for that.
        if (!face.isTrashRow) shown.divider = new Divider(card);
    }
    rows->addWidget(shown.row);
    if (shown.divider) rows->addWidget(shown.divider);
    // A second finding of one id keeps no row: the next fill makes it again.
    if (placed.count(face.id) == 0) placed.emplace(face.id, std::move(shown));
}

void SpaceSaversView::retireUnplacedRows() {
    // The map is emptied before the first widget is retired, so a second call finds nothing to do.
    // A row and its divider go together.
    for (auto& [id, shown] : std::exchange(unplacedRows_, {})) {
        retireWidget(shown.row);
        retireWidget(shown.divider);
    }
}

QWidget* SpaceSaversView::findingRow(const RowFace& face, QWidget* parent) {
    // Builds one row from its face: an optional check box, icon, texts, size and badge, buttons,
    // and below them the paths if they are shown. face.paths.list must not be null. The row is a
    // plain widget without a memory of its data; placeRow stores the face beside it.
    const std::vector<std::string>& paths = *face.paths.list;
    const bool showsPaths = face.showsPaths;
    auto* row = new QWidget(parent);
    row->setObjectName(QString::fromStdString(objectNameFor("findingRow", face.id)));
    auto* stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 8, 0, 8);
    stack->setSpacing(6);
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    line->setAlignment(Qt::AlignTop);

    if (face.action.kind == SpaceSaverAction::Kind::trash) {
        auto* check = new QCheckBox(row);
        check->setObjectName(QString::fromStdString(objectNameFor("findingCheck", face.id)));
        check->setAccessibleName(utf8Text(face.title));
        // The handler keeps id, kind and action instead of the whole finding, so a row does not
        // hold a second copy of its paths.
        connect(check, &QCheckBox::clicked, this, [this, light = lightFinding(face.id, face.kind, face.action)] {
            if (model_) model_->toggleSelection(light);
            scheduleSelectionUpdate();
        });
        findingChecks_.emplace_back(check, face.id);
        line->addWidget(check, 0, Qt::AlignTop);
    }
    // The first path supplies the icon for the whole finding. A finding without paths, such as one
    // that only offers a command, falls back to the root folder.
    const FileURL iconURL = paths.empty() ? FileURL{"/", true} : FileURL{paths.front(), false};
    auto* icon = new FileIconView(iconURL, 28, context_.icons, row);
    icon->setObjectName(QStringLiteral("findingIcon"));
    line->addWidget(icon, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        plainLabel(utf8Text(face.title), style::font(13, QFont::Medium), Tone::primary, row));
    auto* subtitle = plainLabel(utf8Text(face.subtitle), style::font(TextStyle::caption),
                                Tone::secondary, row);
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    if (face.action.kind == SpaceSaverAction::Kind::runCommand && !face.action.command.empty()) {
        auto* commandRow = new QHBoxLayout;
        commandRow->setSpacing(6);
        const QString command = utf8Text(face.action.command);
        auto* commandLabel = new PathText(face.action.command, PathText::Actions{}, row);
        commandLabel->setObjectName(QStringLiteral("commandText"));
        commandLabel->setContextMenuPolicy(Qt::NoContextMenu);
        commandRow->addWidget(commandLabel);
        auto* copy = symbolButton("doc.on.doc", tr("Copy command"), row);
        copy->setObjectName(QString::fromStdString(objectNameFor("copyCommandButton", face.id)));
        // Copies only: the command is text for the user, never run here.
        connect(copy, &QToolButton::clicked, this, [command] {
            if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(command);
        });
        commandRow->addWidget(copy);
        commandRow->addStretch(1);
        texts->addLayout(commandRow);
    }
    line->addLayout(texts, 1);

    auto* sizes = new QVBoxLayout;
    sizes->setSpacing(4);
    if (face.sizeIsKnown) {
        auto* size = new SizeText(face.reclaimableSize, SizeText::Style::regular, row);
        size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        sizes->addWidget(size, 0, Qt::AlignRight);
    } else {
        sizes->addWidget(new Label(tr("size unknown"), style::font(TextStyle::caption), Tone::secondary, row), 0,
                         Qt::AlignRight);
    }
    sizes->addWidget(new SafetyBadge(face.safety, row), 0, Qt::AlignRight);
    line->addLayout(sizes);

    auto* reveal = symbolButton("arrow.right.circle", tr("Show in File Manager"), row);
    reveal->setObjectName(QString::fromStdString(objectNameFor("revealButton", face.id)));
    reveal->setEnabled(!paths.empty());
    // Captures the shared pointer, so the button costs no copy of the paths and keeps them alive
    // while it exists. The URLs are made when it is clicked, not when the row is built.
    connect(reveal, &QToolButton::clicked, this, [this, shared = face.paths.list] {
        std::vector<FileURL> urls;
        for (const std::string& path : *shared) urls.push_back(FileURL{path, false});
        if (context_.fileActions) context_.fileActions->revealInFileManager(urls);
    });
    line->addWidget(reveal, 0, Qt::AlignTop);

    const bool expanded = face.expanded;
    // Two paths are the least worth unfolding. Rule rows have no such button, as their list is
    // always shown.
    if (!showsPaths && paths.size() >= 2) {
        auto* unfold = symbolButton(expanded ? "chevron.up" : "chevron.down", expanded ? tr("Hide items") : tr("Show items"), row);
        unfold->setObjectName(QString::fromStdString(objectNameFor("unfoldButton", face.id)));
        connect(unfold, &QToolButton::clicked, this, [this, id = face.id] { toggleExpanded(id); });
        line->addWidget(unfold, 0, Qt::AlignTop);
    }
    stack->addLayout(line);

    if (showsPaths || expanded) {
        FindingPathList::Actions actions;
        std::shared_ptr<FileActions> files = context_.fileActions;
        actions.copyPath = [files](const FileURL& url) {
            if (files) files->copyPath({url});
        };
        actions.showInFileManager = [files](const FileURL& url) {
            if (files) files->revealInFileManager({url});
        };
        if (showsPaths) {
            // A rule may match a hundred thousand items: one list over a model,
            // the one of the last rebuild while the paths are the same.
            FindingPathList* list = nullptr;
            if (const auto kept = reusablePathLists_.find(face.id); kept != reusablePathLists_.end()) {
                // Compares the pointers, not the strings: the same vector means the same paths,
                // without reading a hundred thousand of them. Equal paths in a new vector get a
                // new list. A match keeps the widget and with it the scroll position and the
                // finished layout.
                if (kept->second && kept->second->pathModel()->paths() == face.paths.list) list = kept->second;
                reusablePathLists_.erase(kept);
            }
            if (list != nullptr) {
                // Moves the list out of the old row, which is retired at the end of the fill and
                // would take its children with it.
                list->setParent(row);
            } else {
                list = new FindingPathList(face.paths.list, actions, 6, row);
                list->setObjectName(QStringLiteral("findingPaths"));
                list->setContentsMargins(0, 0, 0, 0);
            }
            // Recorded for the next fill, when fillRulesCard offers these lists for reuse.
            pathLists_[face.id] = list;
            auto* indent = new QHBoxLayout;
            indent->setContentsMargins(46, 2, 0, 0);
            indent->addWidget(list);
            stack->addLayout(indent);
        } else {
            auto* pathsColumn = new QVBoxLayout;
            pathsColumn->setContentsMargins(46, 2, 0, 0);
            pathsColumn->setSpacing(4);
            // Makes one widget per path, unlike the model-backed list above, so the cost grows
            // with the number of paths. It runs only for a finding the user has unfolded.
            for (const std::string& path : paths) {
                auto* pathText = new PathText(path, PathText::Actions{actions.copyPath, actions.showInFileManager}, row);
                pathText->setObjectName(QStringLiteral("findingPath"));
                pathsColumn->addWidget(pathText);
            }
            stack->addLayout(pathsColumn);
        }
    }
    return row;
}

void SpaceSaversView::toggleExpanded(const std::string& id) {
    // erase returns the number of ids removed. A zero means the finding was folded, and the id is
    // added; otherwise removing it has already folded the row. Ids stay in the set across
    // rebuilds, so a finding remains unfolded when its row is made again.
    if (!expandedIDs_.erase(id)) expandedIDs_.insert(id);
    // Only the probe's findings unfold; a rule finding always lists its paths.
    scheduleRebuild(findingsPart);
}

QWidget* SpaceSaversView::trashRow(const RowFace& face, QWidget* parent) {
    // Has no check box, so the Trash is not part of the selection, and its button goes straight to
    // the model.
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("trashRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 8);
    line->setSpacing(10);
    auto* symbol = new QLabel(row);
    symbol->setPixmap(categoryImage(FileCategory::other, 20, categoryColor(FileCategory::other)));
    symbol->setFixedWidth(28);
    symbol->setAlignment(Qt::AlignCenter);
    line->addWidget(symbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        plainLabel(utf8Text(face.title), style::font(13, QFont::Medium), Tone::primary, row));
    texts->addWidget(plainLabel(utf8Text(face.subtitle), style::font(TextStyle::caption),
                                Tone::secondary, row));
    line->addLayout(texts, 1);
    line->addWidget(new SizeText(face.reclaimableSize, SizeText::Style::regular, row));
    line->addWidget(new SafetyBadge(face.safety, row));
    auto* empty = new QPushButton(tr("Empty Trash"), row);
    empty->setObjectName(QStringLiteral("emptyTrashButton"));
    // Only the state at the time of building. A kept row is not rebuilt when an action starts or
    // ends, so updateSelection finds the button by its object name and sets it again.
    empty->setEnabled(!model_->isPerformingAction());
    connect(empty, &QPushButton::clicked, this, [this] {
        if (model_) model_->emptyTrash();
    });
    line->addWidget(empty);
    return row;
}

void SpaceSaversView::fillRulesCard() {
    // Fills the card in a fixed order: header, caption, matches or a message, then the list of
    // rules. Two things outlive the refill: match rows whose face is unchanged, through clearCard,
    // and path lists whose row changed, through reusablePathLists_. The old rows must stay until
    // the new ones are placed, because a list may still be inside one of them.
    QVBoxLayout* column = cardColumn(rulesCard_);
    // The old rows go away at the next turn of the loop; until then their
    // path lists can move into the new rows.
    reusablePathLists_ = std::exchange(pathLists_, {});
    forgetChecksIn(rulesCard_);
    // The findings are read in place and their paths shared: a rule may match
    // a hundred thousand items, too many to copy on every rebuild.
    const SpaceSaverSection section = model_->autopilotSectionWithoutPaths();
    if (ruleList_ != nullptr) takeSparedRowsOut(column, {ruleList_.data()});
    clearCard(column, section.id);
    const FindingList& findings = model_->autopilotFindings();
    QWidget* card = rulesCard_;
    // Passes an empty findings list, so that fillSection makes the header alone. The rows are
    // placed below instead, after the caption and with their paths shown.
    fillSection(column, SpaceSaverSection{section.id, section.title, {}, std::nullopt}, false);
    // The header built by fillSection has no check box without findings; add
    // it here when there are rule findings to select.
    if (!section.findings.empty()) {
        // Item 0 is the header row that fillSection added just before. The cast relies on that:
        // putting anything above the header would break it.
        auto* headerRow = static_cast<QHBoxLayout*>(column->itemAt(0)->layout());
        headerRow->insertWidget(0, sectionCheck(section, card));
    }
    auto* captionLabel = new Label(tr("Rules do not run on their own. Review the matches, then move the ones you "
                                      "select to the Trash."),
                                   style::font(TextStyle::caption), Tone::secondary, card);
    captionLabel->setWordWrap(true);
    column->addWidget(captionLabel);

    if (!section.findings.empty()) {
        auto* rows = new QVBoxLayout;
        rows->setSpacing(1);
        column->addLayout(rows);
        // Every match gets `showsPaths`, so its row carries a scrolling list instead of an unfold
        // button.
        for (const SpaceSaverFinding& finding : findings) placeRow(rows, section.id, rowFace(finding, true), card);
    } else if (section.emptyMessage) {
        auto* message = plainLabel(utf8Text(*section.emptyMessage), style::font(TextStyle::callout),
                                   Tone::secondary, card);
        message->setObjectName(QStringLiteral("rulesMessage"));
        message->setContentsMargins(0, 8, 0, 8);
        column->addWidget(message);
    }

    // The rules themselves change only with cleanupRulesChanged: their list
    // stays while matches land.
    if (ruleList_ == nullptr || ruleListStale_) {
        retireWidget(ruleList_);
        // The new list is built from the rules as they are now. Clearing the flag afterwards lets
        // later fills move this widget back into the column as it is.
        ruleList_ = makeRuleList(card);
        ruleListStale_ = false;
    }
    column->addWidget(ruleList_);
    // Lists no finding took go with their old rows.
    retireUnplacedRows();
    // Drops the remaining pointers. Their lists are children of rows that were just retired, so
    // they must not be offered to the next fill.
    reusablePathLists_.clear();
}

QWidget* SpaceSaversView::makeRuleList(QWidget* parent) {
    // Makes the rules with their switches and buttons, and the preset menu, as one widget, so that
    // fillRulesCard can keep or replace it as a whole. What it shows is a snapshot of the model's
    // rules, which is why cleanupRulesChanged marks it stale.
    auto* ruleList = new QWidget(parent);
    ruleList->setObjectName(QStringLiteral("ruleList"));
    QWidget* card = ruleList;
    auto* list = new QVBoxLayout(ruleList);
    list->setContentsMargins(0, 4, 0, 0);
    list->setSpacing(8);
    list->addWidget(new SectionLabel(tr("Rules"), card));
    const CleanupRuleList& rules = model_->cleanupRules();
    if (rules.empty()) {
        auto* none = new Label(tr("No rules yet. Add a preset or create one. Nothing runs until you review matches."),
                               style::font(TextStyle::caption), Tone::secondary, card);
        none->setObjectName(QStringLiteral("noRules"));
        list->addWidget(none);
    }
    for (const CleanupRule& rule : rules) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* enabled = new QCheckBox(card);
        enabled->setObjectName(QString::fromStdString(objectNameFor("ruleEnabled", rule.id)));
        enabled->setChecked(rule.isEnabled);
        enabled->setAccessibleName(utf8Text(rule.name));
        // Listens to clicked, which setChecked does not emit, so setting the box from the rule
        // above does not write back to the model. The id is captured because the loop's rule is a
        // reference into the model's list.
        connect(enabled, &QCheckBox::clicked, this, [this, id = rule.id](bool on) {
            if (model_) model_->setRuleEnabled(id, on, currentScan());
        });
        row->addWidget(enabled, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(
            plainLabel(utf8Text(rule.name), style::font(TextStyle::body), Tone::primary, card));
        auto* summary = new PathText(rule.conditionSummary(), PathText::Actions{}, card);
        summary->setObjectName(QStringLiteral("ruleSummary"));
        summary->setContextMenuPolicy(Qt::NoContextMenu);
        texts->addWidget(summary);
        if (rule.hasValueMatchingEveryFile()) {
            auto* note = plainLabel(utf8Text(std::string(CleanupRule::kMatchesEveryFileText)),
                                    style::font(TextStyle::caption), Tone::secondary, card);
            note->setObjectName(QStringLiteral("ruleNote"));
            note->setWordWrap(true);
            texts->addWidget(note);
        }
        row->addLayout(texts, 1);
        row->addSpacing(8);
        auto* edit = new QPushButton(tr("Edit"), card);
        edit->setObjectName(QString::fromStdString(objectNameFor("ruleEdit", rule.id)));
        // Captures the whole rule by value, because the model's list may change while this button
        // exists. The copy stays current since a change of the rules remakes the list.
        connect(edit, &QPushButton::clicked, this, [this, rule] { editRule(rule); });
        row->addWidget(edit, 0, Qt::AlignTop);
        auto* remove = symbolButton("minus.circle", tr("Remove rule"), card);
        remove->setObjectName(QString::fromStdString(objectNameFor("ruleRemove", rule.id)));
        connect(remove, &QToolButton::clicked, this, [this, id = rule.id] {
            if (model_) model_->removeRule(id, currentScan());
        });
        row->addWidget(remove, 0, Qt::AlignTop);
        list->addLayout(row);
    }

    auto* bottom = new QHBoxLayout;
    auto* presets = new QToolButton(card);
    presets->setObjectName(QStringLiteral("addPresetButton"));
    presets->setText(tr("Add Preset"));
    presets->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(presets);
    bool anyPreset = false;
    for (const CleanupRule& preset : CleanupRule::presets()) {
        // Presets are matched by id, so one that the user has renamed or edited still counts as
        // added and is not offered again. Removing the rule brings the preset back when the list
        // is remade.
        const bool present = std::any_of(rules.begin(), rules.end(), [&preset](const CleanupRule& r) { return r.id == preset.id; });
        if (present) continue;
        anyPreset = true;
        menu->addAction(literalText(utf8Text(preset.name)), this, [this, id = preset.id] {
            if (model_) model_->addPreset(id, currentScan());
        });
    }
    // A disabled line keeps the menu from being empty, since an empty one would give the button
    // nothing to open.
    if (!anyPreset) menu->addAction(tr("All presets added"))->setEnabled(false);
    presets->setMenu(menu);
    bottom->addWidget(presets);
    auto* newRule = new QPushButton(tr("New Rule"), card);
    newRule->setObjectName(QStringLiteral("newRuleButton"));
    // The draft is made at the click, not when the list is built, so each click starts from a new
    // one. It goes through the same editor as an existing rule and reaches the model only through
    // Save.
    connect(newRule, &QPushButton::clicked, this, [this] { editRule(CleanupRule::makeDraft()); });
    bottom->addWidget(newRule);
    bottom->addStretch(1);
    list->addLayout(bottom);
    return ruleList;
}

void SpaceSaversView::editRule(const CleanupRule& rule) {
    // At most one editor is wanted, so an earlier one is dropped before the pointer is replaced.
    // The new one belongs to the window, because it is modal to the window and not just to this
    // view.
    if (editor_) editor_->deleteLater();
    editor_ = new CleanupRuleEditor(rule, context_.presenter, window());
    // The handler below uses this local pointer rather than editor_, so it reads the dialog that
    // was accepted even if editor_ points to another by then.
    CleanupRuleEditor* editor = editor_;
    // The dialog deletes itself when closed, but Qt defers that to the event loop, so the accepted
    // handler can still call makeRule on it.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    connect(editor, &QDialog::accepted, this, [this, editor] {
        // The dialog closes first; the model stores and evaluates afterwards.
        const CleanupRule saved = editor->makeRule();
        if (model_) model_->saveRule(saved, currentScan());
    });
    // open returns at once and blocks only the window, so the result arrives through the accepted
    // signal. Cancelling emits no such signal, and the rule is left as it was.
    editor->open();
}

void SpaceSaversView::fillCloudCard() {
    QVBoxLayout* column = cardColumn(cloudCard_);
    clearLayout(column);
    // clearLayout has removed the widgets behind these pointers, so they are reset before any
    // return. updateSelection tests them and leaves out what this fill does not make again.
    cloudChecks_.clear();
    cloudSectionCheck_ = nullptr;
    cloudSelectedCount_ = nullptr;
    // Linux has no synced folders: the card shows only where roots exist.
    cloudCard_->setVisible(model_->hasSyncedRoots());
    if (!model_->hasSyncedRoots()) return;
    const CloudDownloadSection section = model_->cloudSection();
    QWidget* card = cloudCard_;
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    if (!section.items.empty()) {
        cloudSectionCheck_ = new QCheckBox(card);
        cloudSectionCheck_->setObjectName(QStringLiteral("cloudSectionCheck"));
        connect(cloudSectionCheck_, &QCheckBox::clicked, this, [this] {
            if (model_) model_->toggleCloudSection();
            scheduleSelectionUpdate();
        });
        header->addWidget(cloudSectionCheck_);
    }
    header->addWidget(new SectionLabel(utf8Text(section.title), card));
    header->addStretch(1);
    cloudSelectedCount_ = new Label(QString(), style::font(TextStyle::caption), Tone::secondary, card);
    cloudSelectedCount_->setObjectName(QStringLiteral("cloudSelectedCount"));
    header->addWidget(cloudSelectedCount_);
    // The amount is an upper bound and appears once there is at least one item; with none, the
    // header shows the title and no zero.
    if (section.itemCount >= 1) {
        auto* total = new Label(utf8Text(EvictionSummary::upperBoundAmount(section.bytes)),
                                style::font(13), Tone::primary, card);
        total->setObjectName(QStringLiteral("cloudSectionTotal"));
        header->addWidget(total);
    }
    column->addLayout(header);
    auto* explanation = new Label(tr("Removing a download leaves the file in the cloud. It downloads again the next time "
                                     "you open it. Nothing is deleted."),
                                  style::font(TextStyle::caption), Tone::secondary, card);
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    // The body has three forms: a spinner until the search is finished, then rows if there are
    // items, else the message. While the search runs, items already in the section bring a check
    // box and a total in the header but no rows yet.
    if (!model_->cloudReady()) {
        auto* progress = new QWidget(card);
        progress->setObjectName(QStringLiteral("cloudProgress"));
        auto* row = new QHBoxLayout(progress);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(new Spinner(14, progress));
        row->addWidget(new Label(tr("Looking for downloaded cloud files\u2026"), style::font(TextStyle::caption),
                                 Tone::secondary, progress));
        row->addStretch(1);
        column->addWidget(progress);
    } else if (!section.items.empty()) {
        auto* rows = new QVBoxLayout;
        rows->setSpacing(1);
        for (const EvictableItem& item : section.items) {
            auto* rowWidget = new QWidget(card);
            rowWidget->setObjectName(QStringLiteral("cloudRow"));
            auto* row = new QHBoxLayout(rowWidget);
            row->setContentsMargins(0, 8, 0, 8);
            row->setSpacing(10);
            auto* check = new QCheckBox(rowWidget);
            check->setObjectName(QString::fromStdString(objectNameFor("cloudCheck", item.path)));
            check->setAccessibleName(utf8Text(item.name));
            // Captures the item by value, as `section` is a local copy that ends with this
            // function while the box lives on.
            connect(check, &QCheckBox::clicked, this, [this, item] {
                if (model_) model_->toggleCloudSelection(item);
                scheduleSelectionUpdate();
            });
            cloudChecks_.emplace_back(check, item.path);
            row->addWidget(check, 0, Qt::AlignTop);
            auto* symbol = new SymbolView("icloud.and.arrow.down", 18, Tone::secondary, rowWidget);
            symbol->setFixedWidth(28);
            symbol->setAlignment(Qt::AlignCenter);
            row->addWidget(symbol, 0, Qt::AlignTop);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(plainLabel(utf8Text(item.name), style::font(13, QFont::Medium),
                                        Tone::primary, rowWidget));
            // The provider's name and the path are joined into one string with a dot between them,
            // so both share a single line of PathText.
            auto* where = new PathText(std::string(displayName(item.provider)) + " \u00b7 " + item.path,
                                       PathText::Actions{}, rowWidget);
            where->setContextMenuPolicy(Qt::NoContextMenu);
            texts->addWidget(where);
            row->addLayout(texts, 1);
            row->addWidget(new SizeText(item.allocatedSize, SizeText::Style::regular, rowWidget));
            rows->addWidget(rowWidget);
            rows->addWidget(new Divider(card));
        }
        column->addLayout(rows);
    } else if (section.emptyMessage) {
        auto* message = plainLabel(utf8Text(*section.emptyMessage), style::font(TextStyle::callout),
                                   Tone::secondary, card);
        message->setObjectName(QStringLiteral("cloudMessage"));
        message->setContentsMargins(0, 8, 0, 8);
        column->addWidget(message);
    }
}

void SpaceSaversView::fillTimeMachineCard() {
    QVBoxLayout* column = cardColumn(timeMachineCard_);
    // This card is emptied and filled from scratch each time: it has one row, so there is nothing
    // worth keeping.
    clearLayout(column);
    const auto finding = model_->timeMachineFinding();
    // Without local snapshots (always, on Linux) the whole card stays hidden.
    const bool shown = finding && !model_->snapshots().empty();
    timeMachineCard_->setVisible(shown);
    if (!shown) return;
    QWidget* card = timeMachineCard_;
    column->addWidget(new SectionLabel(tr("Time Machine local snapshots"), card));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(10);
    auto* symbol = new SymbolView("clock.arrow.circlepath", 20, categoryColor(FileCategory::backups), card);
    symbol->setFixedWidth(28);
    symbol->setAlignment(Qt::AlignCenter);
    row->addWidget(symbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        plainLabel(utf8Text(finding->title), style::font(13, QFont::Medium), Tone::primary, card));
    texts->addWidget(plainLabel(utf8Text(finding->subtitle), style::font(TextStyle::caption),
                                Tone::secondary, card));
    row->addLayout(texts, 1);
    row->addWidget(new SafetyBadge(finding->safety, card));
    // The spinner takes the button's place while thinning runs, so a second run cannot be started
    // from here. isThinningSnapshotsChanged marks this card again and brings the button back.
    if (model_->isThinningSnapshots()) {
        row->addWidget(new Spinner(16, card));
    } else {
        auto* thin = new QPushButton(tr("Thin Snapshots\u2026"), card);
        thin->setObjectName(QStringLiteral("thinSnapshotsButton"));
        connect(thin, &QPushButton::clicked, this, [this] {
            // Sets a flag in the model instead of asking directly. The flag's change signal leads
            // to askToThin, so any other code that sets it gets the same question.
            if (model_) model_->setShowThinSnapshotsAlert(true);
        });
        row->addWidget(thin);
    }
    column->addLayout(row);
}

void SpaceSaversView::askToThin() {
    // Runs on each change of the flag, also when it is cleared, and then returns here. asking_
    // stops a second dialog when the flag is set again while the first question is still open.
    if (!model_ || !model_->showThinSnapshotsAlert() || asking_) return;
    if (!context_.presenter) {
        // With nobody to ask, the request counts as declined. Clearing the flag matters: were it
        // to stay set, setting it again would be no change.
        model_->setShowThinSnapshotsAlert(false);
        return;
    }
    asking_ = true;
    Confirmation question;
    question.title = tr("Thin Time Machine Snapshots?");
    question.message = QStringLiteral(
        "This runs:\n\n    tmutil thinlocalsnapshots / 100000000000 4\n\nwhich asks Linux to purge about 100 GB of "
        "local Time Machine snapshot data on the startup disk at the highest urgency. Snapshots are recent restore "
        "points \u2014 thinning them does not touch your Time Machine backup volume, but it does remove local points "
        "you could otherwise restore from.");
    // The numbers below are positions in this list: 0 is "Thin Snapshots", 1 is "Cancel".
    // Reordering the buttons means changing them and the test for answer 0 in the callback.
    question.buttons = {tr("Thin Snapshots"), tr("Cancel")};
    // The destructive button keeps its place, but Return answers Cancel.
    question.defaultButton = 1;
    question.cancelButton = 1;
    question.destructiveButton = 0;
    question.style = AlertStyle::critical;
    // The answer may come after this view has been destroyed, so the callback holds a pointer that
    // turns null instead of a plain `this`.
    QPointer<SpaceSaversView> self(this);
    context_.presenter->confirm(question, [self](int answer) {
        if (!self) return;
        // Reset before the model is touched, so that a new request can be asked about. Clearing
        // the flag then calls askToThin again, which returns at once because nothing is to be
        // shown.
        self->asking_ = false;
        if (!self->model_) return;
        self->model_->setShowThinSnapshotsAlert(false);
        // Answer 0 alone starts the thinning; Cancel and any other value just close the question.
        if (answer == 0) self->model_->thinSnapshots(self->currentScan());
    });
}

void SpaceSaversView::updateSelection() {
    // Copies the model's selection into the boxes, one way only. Lists may hold pointers to boxes
    // that are gone, so each is tested. The signals are blocked while a box is set, so that
    // writing the state does not look like a change by the user.
    selectionPending_ = false;
    if (!model_) return;
    const SpaceSaversModel& model = *model_;
    for (auto& [box, id] : findingChecks_) {
        if (!box) continue;
        const QSignalBlocker blocker(box);
        box->setChecked(model.selectedIDs().count(id) != 0);
    }
    for (auto& [box, section] : sectionChecks_) {
        if (!box) continue;
        const QSignalBlocker blocker(box);
        box->setChecked(model.isSectionFullySelected(section));
    }
    int cloudSelected = 0;
    for (auto& [box, id] : cloudChecks_) {
        if (!box) continue;
        const QSignalBlocker blocker(box);
        const bool on = model.selectedCloudIDs().count(id) != 0;
        // Counts the selected rows that are on the card at this moment, which is the number shown
        // beside the section title. A selected id without a row does not count.
        cloudSelected += on ? 1 : 0;
        box->setChecked(on);
        box->setEnabled(!model.isPerformingAction());
    }
    if (cloudSectionCheck_) {
        const QSignalBlocker blocker(cloudSectionCheck_);
        cloudSectionCheck_->setChecked(model.isCloudSectionFullySelected());
        cloudSectionCheck_->setEnabled(!model.isPerformingAction());
    }
    if (cloudSelectedCount_) {
        // Hidden at zero, so the header does not read "0 selected".
        cloudSelectedCount_->setVisible(cloudSelected >= 1);
        cloudSelectedCount_->setText(tr("%1 selected").arg(cloudSelected));
    }
    // Looked up by name on each update, because the Trash row may have been replaced since or may
    // not exist; then there is nothing to set.
    if (auto* empty = findChild<QPushButton*>(QStringLiteral("emptyTrashButton"))) {
        empty->setEnabled(!model.isPerformingAction());
    }
    updateFooter();
}

void SpaceSaversView::updateFooter() {
    const SpaceSaversModel& model = *model_;
    // Read in place: a selected rule finding may carry a hundred thousand paths.
    const SpaceSaversModel::SelectionTotals selected = model.selectionTotals();
    footerSummary_->setText(QString::number(selected.count) + QStringLiteral(" selected \u00b7 ") +
                            utf8Text(ByteFormatter::string(selected.reclaimableSize, "0 bytes")));
    addToCleanup_->setEnabled(selected.count != 0);
    // The button appears only where synced folders exist, and it needs a cloud selection with no
    // action running. Add to Cleanup needs just a selected finding, while the rule for Move to
    // Trash is left to the model.
    removeDownload_->setVisible(model.hasSyncedRoots());
    removeDownload_->setEnabled(!model.isPerformingAction() && !model.selectedCloudItems().empty());
    moveToTrash_->setEnabled(model.canMoveSelectionToTrash());
}

}  // namespace tarnwick
