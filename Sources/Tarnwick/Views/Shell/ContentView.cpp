#include "Tarnwick/Views/Shell/ContentView.h"

#include <QAbstractEventDispatcher>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Services/UpdaterService.h"
#include "Tarnwick/Views/Components/BannerView.h"
#include "Tarnwick/Views/Components/Divider.h"
#include "Tarnwick/Views/Components/ShownPageStack.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/TintedButton.h"
#include "Tarnwick/Views/Components/UpdateBanner.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Shell/MainToolbar.h"
#include "Tarnwick/Views/Shell/MainWindow.h"
#include "TarnwickCore/Support/ByteFormatter.h"

namespace tarnwick {

// ---------------------------------------------------------------------------
// MessageBanner

MessageBanner::MessageBanner(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("MessageBanner"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    row_ = new QWidget(this);
    auto* row = new QHBoxLayout(row_);
    row->setContentsMargins(14, 7, 14, 7);
    row->setSpacing(8);
    symbol_ = new QLabel(row_);
    row->addWidget(symbol_);
    // Plain text: a banner is shown verbatim, never read as markup.
    text_ = new style::Label(QString(), style::font(11.5), style::Tone::primary, row_);
    text_->setTextFormat(Qt::PlainText);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long message ("Could not trash <long name>: <reason>") wraps onto more
    // lines rather than losing its end; its width never widens the window.
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text_->setWordWrap(true);
    row->addWidget(text_, 1);
    rescan_ = new QPushButton(QStringLiteral("Rescan"), row_);
    rescan_->setFont(style::font(11));
    connect(rescan_, &QPushButton::clicked, &model_.scanRoad(), &ScanRoad::rescan);
    row->addWidget(rescan_);
    close_ = new QToolButton(row_);
    close_->setAutoRaise(true);
    close_->setIconSize(QSize(9, 9));
    close_->setToolTip(QStringLiteral("Close"));
    close_->setAccessibleName(QStringLiteral("Close"));
    connect(close_, &QToolButton::clicked, this, [this] { model_.cleanup().setBanner(std::nullopt); });
    row->addWidget(close_);
    column->addWidget(row_);
    column->addWidget(new Divider(this));
    style::followPalette(this, [this] { applyIcons(); });

    connect(&model_.cleanup(), &CleanupQueue::bannerChanged, this, &MessageBanner::sync);
    connect(&model_.scanRoad(), &ScanRoad::needsRescanChanged, this, &MessageBanner::sync);
    sync();
}

void MessageBanner::sync() {
    const OptionalText& banner = model_.cleanup().banner();
    text_->setText(banner ? QString::fromStdString(*banner) : QString());
    // A single word longer than the row (a long file name) is cut at the
    // edge: the whole text stays in the help text, and selectable.
    text_->setToolTip(text_->text());
    rescan_->setVisible(model_.scanRoad().needsRescan());
    setVisible(banner.has_value());
}

void MessageBanner::applyIcons() {
    symbol_->setPixmap(Symbols::pixmap("info.circle.fill", 14, Theme::info(), devicePixelRatioF()));
    close_->setIcon(Symbols::icon("xmark", style::secondary(palette())));
}

void MessageBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(row_->geometry(), withOpacity(Theme::info(), 0.1));
}

// ---------------------------------------------------------------------------
// QuickSearchLayer

QuickSearchLayer::QuickSearchLayer(AppContext& context, PageFactory makePanel, QWidget* parent)
    : QWidget(parent), context_(context), model_(*context.model), makePanel_(std::move(makePanel)) {
    setObjectName(QStringLiteral("QuickSearchOverlay"));
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    connect(&model_.navigation(), &NavigationModel::showQuickSearchChanged, this, &QuickSearchLayer::sync);
    sync();
}

QRect QuickSearchLayer::panelRect(QSize size) {
    const int width = std::max(0, std::min(size.width() - 80, 700));
    // As high as the window allows up to 620, so that the four chip rows
    // leave room for at least five results on a laptop screen.
    const int height = std::max(0, std::min(size.height() - 120, kQuickSearchMaximumHeight));
    const int top = qRound(size.height() * 0.09);
    return {(size.width() - width) / 2, top, width, height};
}

void QuickSearchLayer::sync() {
    const bool open = model_.navigation().showQuickSearch();
    if (open && panel_ == nullptr) {
        panel_ = makePanel_ ? makePanel_(context_, this) : nullptr;
        if (panel_ != nullptr) {
            panel_->setGeometry(panelRect(size()));
            panel_->show();
        }
    } else if (!open && panel_ != nullptr) {
        // The panel starts afresh at every opening.
        panel_->deleteLater();
        panel_ = nullptr;
    }
    setVisible(open);
    if (open) {
        raise();
        if (panel_ != nullptr) panel_->setFocus();
    }
}

bool QuickSearchLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void QuickSearchLayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (panel_ != nullptr) panel_->setGeometry(panelRect(size()));
}

namespace {

// One pass of a box blur of `radius` over the alpha of `image` (Alpha8), along
// its rows or its columns. Three passes come close to a Gaussian blur.
void boxBlur(QImage& image, int radius, bool rows) {
    const int lines = rows ? image.height() : image.width();
    const int length = rows ? image.width() : image.height();
    const int window = 2 * radius + 1;
    std::vector<int> source(static_cast<std::size_t>(length));
    for (int line = 0; line < lines; ++line) {
        const auto at = [&](int i) -> uchar& {
            return rows ? image.scanLine(line)[i] : image.scanLine(i)[line];
        };
        for (int i = 0; i < length; ++i) source[static_cast<std::size_t>(i)] = at(i);
        int sum = 0;
        for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < length) ? source[static_cast<std::size_t>(i)] : 0;
        for (int i = 0; i < length; ++i) {
            at(i) = static_cast<uchar>((sum + window / 2) / window);
            const int leaving = i - radius;
            const int entering = i + radius + 1;
            if (leaving >= 0) sum -= source[static_cast<std::size_t>(leaving)];
            if (entering < length) sum += source[static_cast<std::size_t>(entering)];
        }
    }
}

QPainterPath panelShape(const QRectF& rect) {
    QPainterPath shape;
    shape.addRoundedRect(rect, 14, 14);
    return shape;
}

}  // namespace

QImage QuickSearchLayer::panelShadow(QSize size) {
    const int reach = kShadowReach;
    QImage alpha(size + QSize(2 * reach, 2 * reach), QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter painter(&alpha);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(panelShape(QRectF(reach, reach, size.width(), size.height())), QColor(0, 0, 0, 255));
    }
    // A blur radius of 32 is a Gaussian of deviation 16: three boxes of
    // radius 16 come close to it.
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(alpha, kShadowBlur / 2, true);
        boxBlur(alpha, kShadowBlur / 2, false);
    }
    QImage shadow(alpha.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < alpha.height(); ++y) {
        const uchar* from = alpha.constScanLine(y);
        auto* to = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < alpha.width(); ++x) to[x] = qRgba(0, 0, 0, qRound(from[x] * kShadowOpacity));
    }
    // The panel is translucent: its own area shows no shadow through it.
    QPainter painter(&shadow);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(panelShape(QRectF(reach, reach - kShadowOffset, size.width(), size.height())), Qt::black);
    return shadow;
}

void QuickSearchLayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * 0.35)));
    if (panel_ == nullptr || panel_->size().isEmpty()) return;
    const QSize shadowSize = panel_->size() + QSize(2 * kShadowReach, 2 * kShadowReach);
    if (shadow_.size() != shadowSize) shadow_ = panelShadow(panel_->size());
    painter.drawImage(panel_->pos() + QPoint(-kShadowReach, kShadowOffset - kShadowReach), shadow_);
}

void QuickSearchLayer::mousePressEvent(QMouseEvent* event) {
    // A click the panel left unhandled is still a click on the panel.
    const bool onPanel = panel_ != nullptr && panel_->geometry().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton && !onPanel) model_.navigation().setShowQuickSearch(false);
    event->accept();
}

// ---------------------------------------------------------------------------
// ContentView

ContentView::ContentView(AppContext& context, Services services, QWidget* parent)
    : QWidget(parent), context_(context), model_(*context.model), services_(std::move(services)) {
    setObjectName(QStringLiteral("ContentView"));
    // No minimum of its own: the window's minimum holds the menus and the
    // toolbar too (MainWindow::kMinimumSize), and below it the sidebar
    // collapses and the panes scroll.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    outer->addWidget(splitter_);

    sidebar_ = services_.pages.sidebar ? services_.pages.sidebar(context_, splitter_) : new QWidget(splitter_);
    sidebar_->setMinimumWidth(kSidebarMinimumWidth);
    sidebar_->setMaximumWidth(kSidebarMaximumWidth);
    splitter_->addWidget(sidebar_);

    auto* detail = new QWidget(splitter_);
    detail->setObjectName(QStringLiteral("DetailPane"));
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The update banner takes no room while nothing is pending (always, with
    // the system's inert updater).
    if (services_.updater) {
        updateBanner_ = new UpdateBanner(services_.updater, detail);
        column->addWidget(updateBanner_);
    }

    fdaBanner_ = new QWidget(detail);
    auto* fdaColumn = new QVBoxLayout(fdaBanner_);
    fdaColumn->setContentsMargins(0, 0, 0, 0);
    fdaColumn->setSpacing(0);
    auto* fdaView = new BannerView(
        "lock.fill", QStringLiteral("Grant Full Disk Access for a complete scan"),
        QStringLiteral("Tarnwick cannot read protected folders like Mail and Safari data until you do."),
        Theme::warning(), QStringLiteral("Open Settings"), [this] {
            if (context_.fileActions) context_.fileActions->showFullDiskAccessHelp();
        },
        [this] { model_.environment().setFdaBannerDismissed(true); }, fdaBanner_);
    fdaButton_ = fdaView->primaryButton();
    fdaClose_ = fdaView->dismissButton();
    fdaColumn->addWidget(fdaView);
    fdaColumn->addWidget(new Divider(fdaBanner_));
    column->addWidget(fdaBanner_);

    messageBanner_ = new MessageBanner(model_, detail);
    column->addWidget(messageBanner_);

    // Only the screen shown is asked for its size: the window's own minimum
    // is fixed (MainWindow::kMinimumSize), so a hidden screen's never mattered.
    workspace_ = new ShownPageStack(detail);
    column->addWidget(workspace_, 1);
    splitter_->addWidget(detail);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({kSidebarIdealWidth, 1000});
    // Dragging the sidebar closed hides it; the detail pane never collapses.
    splitter_->setCollapsible(0, true);
    splitter_->setCollapsible(1, false);

    connect(&model_.navigation(), &NavigationModel::tabChanged, this, &ContentView::showTab);
    connect(&model_.navigation(), &NavigationModel::tabChanged, this, &ContentView::updateTitle);
    connect(&model_.navigation(), &NavigationModel::focusChanged, this, &ContentView::updateTitle);
    connect(&model_.mirrors(), &SettingsMirrors::sizeModeChanged, this, &ContentView::updateTitle);
    connect(&model_.cleanup(), &CleanupQueue::removedNodesChanged, this, &ContentView::updateTitle);
    connect(&model_.environment(), &EnvironmentModel::bootVolumeChanged, this, &ContentView::updateTitle);
    connect(&model_.environment(), &EnvironmentModel::fullDiskAccessChanged, this,
            &ContentView::updateFullDiskAccessBanner);
    connect(&model_.environment(), &EnvironmentModel::fdaBannerDismissedChanged, this,
            &ContentView::updateFullDiskAccessBanner);
    showTab();
    updateTitle();
    updateFullDiskAccessBanner();
}

ContentView::~ContentView() {
    for (QWidget*& page : ahead_) delete std::exchange(page, nullptr);
}

void ContentView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (aheadStarted_) return;
    aheadStarted_ = true;
    // Only after the window's first paint, so that start-up shows no later
    // for it; then each step waits for a turn in which the event loop has
    // nothing else to do (it is about to sleep), and runs in the next one.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread());
    if (isDoneMakingAhead() || dispatcher == nullptr) return;
    idleTurns_ = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
        if (aheadQueued_) return;
        aheadQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                aheadQueued_ = false;
                makeAheadStep();
            },
            Qt::QueuedConnection);
    });
}

void ContentView::makeAheadStep() {
    const std::vector<AheadPage>& ahead = services_.pages.madeAhead;
    while (!isDoneMakingAhead()) {
        const std::size_t rowIndex = aheadRow_;
        const AheadPage& row = ahead[rowIndex];
        const std::size_t step = aheadStep_++;
        if (aheadStep_ > row.paintSteps.size()) {
            ++aheadRow_;
            aheadStep_ = 0;
        }
        const std::size_t index = caseIndex(row.tab);
        if (step == 0) {
            // A tab shown already made its page on demand: the row is done.
            const PageFactory& make = services_.pages.page(row.tab);
            if (pages_[index] != nullptr || !make) {
                aheadRow_ = rowIndex + 1;
                aheadStep_ = 0;
                continue;
            }
            model_.screens().model(row.tab);
            // Without a parent until it shows: it joins the window's keyboard
            // order then, where a page made on demand would. At the size it
            // will show at, so that what is laid out ahead holds.
            ahead_[index] = make(context_, nullptr);
            ahead_[index]->resize(workspace_->size());
            return;
        }
        if (ahead_[index] == nullptr) continue;
        ahead_[index]->resize(workspace_->size());
        row.paintSteps[step - 1](*ahead_[index]);
        return;
    }
    disconnect(idleTurns_);
}

QString ContentView::title() const { return utf8Text(tarnwick::title(model_.navigation().tab())); }

QString ContentView::subtitle() const {
    const NodeRef& focus = model_.navigation().focus();
    if (!focus) return {};
    return QString::fromStdString(model_.displayName(*focus)) + QStringLiteral(" · ") +
           QString::fromStdString(ByteFormatter::string(model_.size(*focus), "0 bytes"));
}

QString ContentView::windowTitleText() const { return windowTitle_; }

QWidget* ContentView::currentPage() const { return workspace_->currentWidget(); }

void ContentView::updateTitle() {
    const QString subtitleText = subtitle();
    QString text = title();
    if (!subtitleText.isEmpty()) text += QStringLiteral(" — ") + subtitleText;
    if (text == windowTitle_) return;
    windowTitle_ = text;
    emit windowTitleChanged(windowTitle_);
}

void ContentView::updateFullDiskAccessBanner() {
    const EnvironmentModel& environment = model_.environment();
    fdaBanner_->setVisible(environment.fullDiskAccess() != FullDiskAccessStatus::granted &&
                           !environment.fdaBannerDismissed());
}

void ContentView::showTab() {
    const WorkspaceTab tab = model_.navigation().tab();
    // A tab's screen model comes into being on the tab's first display and
    // stays with the application model for good.
    model_.screens().model(tab);
    QWidget*& page = pages_[caseIndex(tab)];
    if (page == nullptr) {
        page = std::exchange(ahead_[caseIndex(tab)], nullptr);
        if (page == nullptr) {
            const PageFactory& make = services_.pages.page(tab);
            page = make ? make(context_, workspace_) : new QWidget(workspace_);
        }
        workspace_->addWidget(page);
    }
    // The page shown before is hidden, which ends its screen's work.
    workspace_->setCurrentWidget(page);
}

// ---------------------------------------------------------------------------
// installMainContent

MainContent installMainContent(MainWindow& window, AppContext& context, ContentView::Services services) {
    AppModel& model = *context.model;
    MainContent made;
    QWidget* slot = window.contentSlot();
    auto* layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    const PageFactory quickSearch = services.pages.quickSearch;
    made.content = new ContentView(context, std::move(services), slot);
    layout->addWidget(made.content);

    made.toolbar = new MainToolbar(model.navigation(), model.mirrors(), model.scanRoad(), model.environment(),
                                   *context.commands, &window);
    window.addToolBar(Qt::TopToolBarArea, made.toolbar);

    made.quickSearch = new QuickSearchLayer(context, quickSearch, &window);

    auto applyTitle = [&window](const QString& title) { window.setWindowTitle(title); };
    QObject::connect(made.content, &ContentView::windowTitleChanged, &window, applyTitle);
    applyTitle(made.content->windowTitleText());

    return made;
}

}  // namespace tarnwick
