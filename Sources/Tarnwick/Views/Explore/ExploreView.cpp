/*
 * Chooses what the Explore screen shows: the start page, a running scan, a failed one, or the
 * result with its inspector and cleanup bar. ExploreView maps the scan state and the presence of a
 * focus node to one face; the first three are built once, while the result exists only as long as
 * it is shown. Buttons call the scan road, and the face follows when its signals come back.
 * Widgets that may be sending the current signal are retired for later, but the result is deleted
 * at once so that it lets go of the scan's tree.
 */
#include "Tarnwick/Views/Explore/ExploreView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/CleanupQueue.h"
#include "Tarnwick/Models/EnvironmentModel.h"
#include "Tarnwick/Models/NavigationModel.h"
#include "Tarnwick/Models/ScanRoad.h"
#include "Tarnwick/Models/SettingsMirrors.h"
#include "Tarnwick/Support/ApplicationIcon.h"
#include "Tarnwick/Support/FileURL.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/Divider.h"
#include "Tarnwick/Views/Components/EmptyStateView.h"
#include "Tarnwick/Views/Components/LiteralText.h"
#include "Tarnwick/Views/Components/Popover.h"
#include "Tarnwick/Views/Components/ProgressCard.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/SymbolView.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Components/TintedButton.h"
#include "Tarnwick/Views/Components/WidgetLifetime.h"
#include "Tarnwick/Views/Explore/CleanupBar.h"
#include "Tarnwick/Views/Explore/ExploreParts.h"
#include "Tarnwick/Views/Explore/InspectorView.h"
#include "Tarnwick/Views/Visualizations/VisualizationHost.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Support/DateFormatting.h"

namespace tarnwick {

namespace {

// Every label under `widget` shows its text as written: a message or a path
// that holds "<" is never read as markup.
void plainTextLabels(QWidget* widget) {
    // QLabel's default format guesses whether a text is rich. The search is recursive but finds
    // only labels that exist now, so this must run after the widget has built its children.
    for (QLabel* label : widget->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
}

// The product's tile: the application's icon (its rounded square 108 points
// across) over a soft shadow.
class AppTile final : public QWidget {
  public:
    explicit AppTile(QWidget* parent) : QWidget(parent) {
        // The margin holds the shadow: its widest copy grows by 6 * 3 = 18 and sits 8 lower,
        // reaching 26 below the tile, exactly kMargin. The widget is 108 + 52 = 160 on each side.
        setFixedSize(kSide + 2 * kMargin, kSide + 2 * kMargin);
    }

    static constexpr int kSide = 108;
    static constexpr int kMargin = 26;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF tile(kMargin, kMargin, kSide, kSide);
        // The icon's square fills 112 of its 128 units, with corners of 24.
        const qreal scale = tile.width() / 112.0;
        // The scale is 108 / 112, about 0.964, which makes the corner radius about 23.1.
        const qreal radius = 24 * scale;
        // The shadow: a few widening, fading copies of the tile below it.
        for (int step = 6; step >= 1; --step) {
            QPainterPath shadow;
            const qreal grow = step * 3.0;
            shadow.addRoundedRect(tile.translated(0, 8).adjusted(-grow, -grow, grow, grow),
                                  radius + grow, radius + grow);
            // Each copy adds an opacity of only 0.035. All six overlap next to the tile and just
            // the widest reaches the rim, so the shadow fades outwards.
            painter.fillPath(shadow, withOpacity(Theme::accentEnd(), 0.35 / 10.0));
        }
        // The whole icon is larger than its square: 128 * 0.964 is about 123.4. Centred on the
        // tile, its inner square lands on the tile and the shadow lines up with it.
        const qreal side = 128 * scale;
        const QRectF picture(tile.center().x() - side / 2, tile.center().y() - side / 2, side, side);
        // The source rectangle is counted in the pixmap's own pixels, hence the size times the
        // pixel ratio.
        painter.drawPixmap(picture, icon_.pixmap(picture.size().toSize(), devicePixelRatioF()),
                           QRectF(QPointF(0, 0), picture.size() * devicePixelRatioF()));
    }

  private:
    QIcon icon_ = applicationIcon();
};

// The gap between the tile and the title below it.
constexpr int kTitleGap = 22;

// The primary scan button: symbol and text in white on an accent capsule.
class AccentCapsuleButton final : public QPushButton {
  public:
    AccentCapsuleButton(const QString& text, std::string_view symbol, QWidget* parent)
        : QPushButton(text, parent), symbol_(symbol) {
        setFont(style::font(13, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
        setAutoDefault(false);
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // Padding 16, symbol 14, gap 6, the text, padding 16: a text 120 wide gives 172.
        // paintEvent places its parts with the same numbers, so the two must change together.
        return {16 + 14 + 6 + metrics.horizontalAdvance(text()) + 16, metrics.height() + 18};
    }
    // With the minimum equal to the hint, a layout cannot squeeze the button and cut off its
    // title, which paintEvent does not shorten.
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        QPainterPath capsule;
        // A radius of half the height turns both ends into half circles at any height.
        capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(capsule, Theme::accentGradient(box));
        if (isDown()) painter.fillPath(capsule, QColor(0, 0, 0, 40));
        if (hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
            painter.drawPath(capsule);
        }
        const QPixmap symbol = Symbols::pixmap(symbol_, 14, Qt::white, devicePixelRatioF());
        painter.drawPixmap(QRectF(16, (height() - 14) / 2.0, 14, 14), symbol,
                           QRectF(symbol.rect()));
        painter.setPen(Qt::white);
        painter.setFont(font());
        painter.drawText(QRectF(16 + 14 + 6, 0, width() - 36 - 16, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
    }

  private:
    // An owned copy, because the view given to the constructor may be gone by the time the button
    // is painted.
    std::string symbol_;
};

// A standard button in the large control size.
QPushButton* largeButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFont(style::font(13));
    button->setMinimumHeight(30);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

QWidget* makeVisualizationSlot(AppContext& context, const VisualizationParts& parts, QWidget* parent) {
    return new VisualizationHost(context, parts, parent);
}

// ---------------------------------------------------------------------------
// VolumeCard

VolumeCard::VolumeCard(const VolumeInfo& volume, QWidget* parent)
    : QPushButton(parent), volume_(volume) {
    // paintEvent and sizeHint use the volume's raw name, not this text; the button's text remains
    // for what Qt itself reads from it, such as accessibility.
    setText(literalText(utf8Text(volume_.name)));
    setToolTip(utf8Text(volume_.path));
    setFont(style::font(11, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(false);
    // Cards keep the size they ask for, so too many of them make the row scroll instead of
    // shrinking each card.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString VolumeCard::usedText() const {
    return utf8Text(ByteFormatter::compact(volume_.usedCapacity()));
}

QSize VolumeCard::sizeHint() const {
    const QFontMetrics name(font());
    const QFontMetrics used(style::font(10));
    // Padding 10, symbol 10, gap 6, the name, gap 6, the used size, padding 10: a name of 60 and a
    // size of 40 give 142. paintEvent steps through the same offsets, so a change to one needs the
    // other.
    const int width = 10 + 10 + 6 + name.horizontalAdvance(utf8Text(volume_.name)) + 6 +
                      used.horizontalAdvance(usedText()) + 10;
    return {width, std::max(name.height(), used.height()) + 12};
}

void VolumeCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    QPainterPath capsule;
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    const QColor primary = style::primary(palette());
    // Pressed is tested before hovered, since a pressed card is normally under the pointer too and
    // must show the stronger fill.
    painter.fillPath(capsule, withOpacity(primary, isDown() ? 0.14 : underMouse() ? 0.10 : 0.06));
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.drawPath(capsule);
    }
    qreal x = 10;
    const QPixmap symbol = Symbols::pixmap(volume_.symbolName(), 10, primary, devicePixelRatioF());
    painter.drawPixmap(QRectF(x, (height() - 10) / 2.0, 10, 10), symbol, QRectF(symbol.rect()));
    x += 10 + 6;
    const QString name = utf8Text(volume_.name);
    painter.setPen(primary);
    painter.setFont(font());
    const int nameWidth = QFontMetrics(font()).horizontalAdvance(name);
    // The box is one pixel wider than the measured name, but x moves on by the measured width
    // alone, which keeps the positions in step with sizeHint.
    painter.drawText(QRectF(x, 0, nameWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    x += nameWidth + 6;
    painter.setPen(style::secondary(palette()));
    painter.setFont(style::font(10));
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     usedText());
}

// ---------------------------------------------------------------------------
// IdleHeroView

IdleHeroView::IdleHeroView(ScanRoad& scanRoad, EnvironmentModel& environment, QWidget* parent)
    : QWidget(parent), scanRoad_(scanRoad), environment_(environment) {
    setObjectName(QStringLiteral("idleHero"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content then fills the viewport, and the stretches at its top and bottom centre it
    // vertically; in a window too low for it, it scrolls.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(16, 0, 16, 0);
    stack->setSpacing(0);
    stack->addStretch(1);
    stack->addSpacing(48);
    // The stack's own spacing is zero, so "above" is the whole gap between a widget and the one
    // before it.
    auto centred = [&](QWidget* widget, int above) {
        stack->addSpacing(above);
        stack->addWidget(widget, 0, Qt::AlignHCenter);
    };
    // The tile's shadow needs room around it; the margin counts into the gaps.
    // The title stands 22 below the tile itself, over the foot of the
    // shadow's margin: the tile spans the title's row too.
    auto* head = new QWidget(content);
    auto* headGrid = new QGridLayout(head);
    headGrid->setContentsMargins(0, 0, 0, 0);
    headGrid->setSpacing(0);
    tile_ = new AppTile(head);
    // Row 0 is 26 + 108 + 22 = 156 high. The tile widget, 160 high, spans both rows, so its last 4
    // pixels lie behind the title's row and the title stands 22 below the visible square.
    headGrid->addItem(new QSpacerItem(0, AppTile::kMargin + AppTile::kSide + kTitleGap, QSizePolicy::Minimum,
                                      QSizePolicy::Fixed),
                      0, 0);
    headGrid->addWidget(tile_, 0, 0, 2, 1, Qt::AlignHCenter | Qt::AlignTop);
    // Created after the tile, so it is stacked above it where the two overlap.
    title_ = new style::Label(QStringLiteral("Tarnwick"), style::font(30, QFont::Bold), style::Tone::primary, head);
    headGrid->addWidget(title_, 1, 0, Qt::AlignHCenter | Qt::AlignTop);
    centred(head, 0);
    centred(new style::Label(QStringLiteral("See exactly where your storage went."),
                             style::font(14), style::Tone::secondary, content),
            4);
    centred(new style::Label(QStringLiteral("Every byte, mapped. Nothing leaves this computer."),
                             style::font(11.5), style::Tone::tertiary, content),
            2);

    auto* buttons = new QWidget(content);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(10);
    home_ = new AccentCapsuleButton(QStringLiteral("Scan Home Folder"), "house.fill", buttons);
    choose_ = largeButton(QStringLiteral("Choose Folder"), buttons);
    full_ = largeButton(QStringLiteral("Scan Full Computer"), buttons);
    for (QPushButton* button : {home_, choose_, full_})
        buttonRow->addWidget(button, 0, Qt::AlignVCenter);
    centred(buttons, 26);

    volumesBlock_ = new QWidget(content);
    auto* block = new QVBoxLayout(volumesBlock_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(8);
    block->addWidget(new style::Label(QStringLiteral("VOLUMES"), style::font(10, QFont::DemiBold),
                                      style::Tone::tertiary, volumesBlock_),
                     0, Qt::AlignHCenter);
    // One line of cards whatever their number: a frameless scroll area, so
    // that many mounts never widen the window.
    auto* cardScroll = new QScrollArea(volumesBlock_);
    cardScroll->setObjectName(QStringLiteral("volumeCards"));
    cardScroll->setFrameShape(QFrame::NoFrame);
    cardScroll->setWidgetResizable(true);
    cardScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cardScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    cardScroll->viewport()->setAutoFillBackground(false);
    auto* cards = new QWidget;
    cards->setAutoFillBackground(false);
    cardRow_ = new QHBoxLayout(cards);
    cardRow_->setContentsMargins(0, 0, 0, 0);
    cardRow_->setSpacing(8);
    // cards was made without a parent; the scroll area takes ownership here.
    cardScroll->setWidget(cards);
    block->addWidget(cardScroll);
    network_ = new style::Label(QString(), style::font(10), style::Tone::tertiary, volumesBlock_);
    block->addWidget(network_, 0, Qt::AlignHCenter);
    stack->addSpacing(34);
    stack->addWidget(volumesBlock_);
    stack->addSpacing(48);
    stack->addStretch(1);
    // The scroll area becomes the owner of content. It is handed over with its layout already
    // installed, which setWidget needs in order to size it.
    scroll->setWidget(content);

    connect(home_, &QPushButton::clicked, this, [this] { scanRoad_.scan(ScanTarget::home()); });
    connect(choose_, &QPushButton::clicked, this, [this] { scanRoad_.chooseFolder(); });
    connect(full_, &QPushButton::clicked, this, [this] { scanRoad_.scan(ScanTarget::fullMac()); });
    // The signal reports later changes only, so the direct call after it fills the block for the
    // first time.
    connect(&environment_, &EnvironmentModel::volumesChanged, this, &IdleHeroView::updateVolumes);
    updateVolumes();
}

QString IdleHeroView::networkText(std::size_t count) {
    // 1 gives "1 network share mounted", 3 gives "3 network shares mounted". updateVolumes does
    // not ask for 0 but leaves the line empty and hidden.
    return QString::number(count) +
           (count == 1
                ? QStringLiteral(" network share mounted \u2014 scan one from the sidebar.")
                : QStringLiteral(" network shares mounted \u2014 scan one from the sidebar."));
}

void IdleHeroView::updateVolumes() {
    // A card may be the sender (a press that ended in a volume change), so the
    // old ones go once control returns to the event loop.
    for (VolumeCard* card : cards_) retireWidget(card);
    // The loop below empties the row. takeAt hands over the layout item and not its widget, so
    // deleting it drops the slots and both stretches, while the cards themselves go through
    // retireWidget.
    cards_.clear();
    while (QLayoutItem* item = cardRow_->takeAt(0)) delete item;
    const VolumeList local = environment_.localVolumes();
    const VolumeList network = environment_.networkVolumes();
    volumesBlock_->setVisible(!local.empty());
    // One stretch on each side centres the cards while they fit. Both are added again on each
    // update because the loop above removed them.
    cardRow_->addStretch(1);
    for (const VolumeInfo& volume : local) {
        auto* card = new VolumeCard(volume, cardRow_->parentWidget());
        // The path is copied into the handler: "volume" refers to a list that is gone by the time
        // of a click.
        connect(card, &QPushButton::clicked, this,
                [this, path = volume.path] { scanRoad_.scan(ScanTarget::volume(path)); });
        cardRow_->addWidget(card, 0, Qt::AlignVCenter);
        cards_.push_back(card);
    }
    cardRow_->addStretch(1);
    // The strip is as tall as a card plus room for its scroll bar when the
    // cards overflow the width.
    if (auto* strip = volumesBlock_->findChild<QScrollArea*>(QStringLiteral("volumeCards"))) {
        // The first card can stand for the others: the height comes from the two fonts, which the
        // cards share, and not from the name or the size.
        const int cardHeight = cards_.empty() ? 0 : cards_.front()->sizeHint().height();
        strip->setFixedHeight(cardHeight + strip->horizontalScrollBar()->sizeHint().height() + 2);
    }
    // The line sits inside volumesBlock_, so with no local volume it stays unseen even when shares
    // are mounted. networkLine tests both conditions for this reason.
    network_->setVisible(!network.empty());
    network_->setText(network.empty() ? QString() : networkText(network.size()));
}

QRect IdleHeroView::tileSquare() const {
    // The square starts one margin inside the tile widget. Being mapped to this view, it moves as
    // the page scrolls and is meaningful only after the layout has run.
    const QPoint origin = tile_->mapTo(this, QPoint(AppTile::kMargin, AppTile::kMargin));
    return {origin, QSize(AppTile::kSide, AppTile::kSide)};
}

QRect IdleHeroView::titleBox() const {
    return {title_->mapTo(this, QPoint(0, 0)), title_->size()};
}

bool IdleHeroView::showsVolumes() const {
    // isHidden looks at the block's own flag, so the answer is right even before the view itself
    // is on screen, when isVisible would be false.
    return !volumesBlock_->isHidden();
}

QString IdleHeroView::networkLine() const {
    return showsVolumes() && !network_->isHidden() ? network_->text() : QString();
}

// ---------------------------------------------------------------------------
// ScanningView

namespace {

// A figure's value, asking for the width of the widest text it is expected
// to show (so that it keeps its place as it grows) but giving way below it
// in a view too narrow for the row.
class FigureValue final : public style::Label {
  public:
    FigureValue(const QFont& font, QWidget* parent) : style::Label(QString(), font, style::Tone::primary, parent) {}
    void reserve(int width) {
        reserved_ = width;
        // Tells the layout that the hint has changed, so that it asks for it again.
        updateGeometry();
    }
    QSize sizeHint() const override {
        const QSize hint = style::Label::sizeHint();
        // The reserved width acts as a floor: a text wider than expected still gets the room it
        // asks for.
        return {std::max(hint.width(), reserved_), hint.height()};
    }

  private:
    int reserved_ = 0;
};

}  // namespace

ScanningView::ScanningView(ScanRoad& scanRoad, SettingsMirrors& mirrors, QWidget* parent)
    : QWidget(parent), scanRoad_(scanRoad), mirrors_(mirrors) {
    setObjectName(QStringLiteral("scanningView"));
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(18);
    stack->addStretch(1);
    card_ = new ProgressCard(
        QStringLiteral("Scanning\u2026"), QStringLiteral("Analyzing your storage\u2026"),
        std::nullopt, std::nullopt, [this] { scanRoad_.cancelScan(); }, this);
    // The card takes its whole width whatever the path (which it shortens
    // on one line), so it never changes size as the scan moves on; in a
    // narrower view it takes the view's width, centred.
    card_->setMaximumWidth(kCardWidth);
    // The height stays at the hint, so the stretches above and below absorb spare height, not the
    // card.
    card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    card_->setDetailOnOneLine(true);
    plainTextLabels(card_);
    stack->addWidget(card_, 0, Qt::AlignHCenter);

    auto* figures = new QHBoxLayout;
    figures->setSpacing(26);
    figures->addStretch(1);
    // Each value is as wide as the widest text it is expected to show, so
    // that growing figures do not push each other sideways.
    const QLocale locale;
    // Written in the locale, so the group separators are measured too: "88,888,888" in an English
    // one.
    const QString count = locale.toString(88'888'888LL);
    // Where the unit changes with the value, several texts are listed, because which is widest
    // depends on the font. The loop below measures each and keeps the largest.
    const struct {
        const char* label;
        QStringList widest;
    } kFigures[] = {
        {"Files", {count}},
        {"Folders", {count}},
        {"Size", {QStringLiteral("888 bytes"), QStringLiteral("1000 MB"), QStringLiteral("88.8 GB")}},
        {"Elapsed", {QStringLiteral("888 ms"), QStringLiteral("88.88 s"), QStringLiteral("88 m 88 s")}},
        {"Rate", {locale.toString(888'888LL) + QStringLiteral("/s")}},
    };
    for (const auto& [label, widest] : kFigures) {
        auto* figure = new QVBoxLayout;
        figure->setSpacing(3);
        auto* value = new FigureValue(style::font(15, QFont::DemiBold), this);
        value->setAlignment(Qt::AlignCenter);
        int width = 0;
        for (const QString& text : widest) width = std::max(width, value->fontMetrics().horizontalAdvance(text));
        value->reserve(width + 2);
        auto* caption = new style::Label(QString::fromLatin1(label), style::font(10),
                                         style::Tone::secondary, this);
        caption->setAlignment(Qt::AlignCenter);
        figure->addWidget(value);
        figure->addWidget(caption);
        figures->addLayout(figure);
        // Position and name both matter: refresh fills the values by index, figure() finds them by
        // name.
        figures_.emplace_back(QString::fromLatin1(label), value);
    }
    figures->addStretch(1);
    stack->addSpacing(2);
    stack->addLayout(figures);
    stack->addStretch(1);

    // The figures follow the progress, the size figure also the chosen size mode, and the detail
    // line the target until a path is known, so all three signals lead to refresh.
    connect(scanRoad_.scanProgress(), &ScanProgressModel::progressChanged, this,
            &ScanningView::refresh);
    connect(&mirrors_, &SettingsMirrors::sizeModeChanged, this, &ScanningView::refresh);
    connect(&scanRoad_, &ScanRoad::scanTargetChanged, this, &ScanningView::refresh);
    refresh();
}

void ScanningView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QMargins margins = layout()->contentsMargins();
    // An item added with a horizontal alignment gets its hint instead of the full width, so the
    // width is set here. A view 400 wide with side margins of 11 gives 378, unless kCardWidth is
    // smaller; a view narrower than its margins gives 0.
    card_->setFixedWidth(std::max(0, std::min(kCardWidth, width() - margins.left() - margins.right())));
}

QString ScanningView::rateText(double filesPerSecond) {
    // Converting NaN or infinity to an integer is undefined, so these become 0 before the cast, as
    // do negative rates. 12.9 gives "12/s": the rate is rounded down.
    const double whole =
        std::isfinite(filesPerSecond) && filesPerSecond > 0 ? std::floor(filesPerSecond) : 0;
    return QLocale().toString(static_cast<qlonglong>(whole)) + QStringLiteral("/s");
}

void ScanningView::refresh() {
    const ScanProgress& progress = scanRoad_.scanProgress()->progress();
    std::optional<QString> detail;
    // The path being read wins. Before there is one, the target's root stands in, and with neither
    // the card gets no detail at all.
    if (!progress.currentPath.empty()) {
        detail = utf8Text(progress.currentPath);
    } else if (const OptionalScanTarget& target = scanRoad_.scanTarget()) {
        detail = utf8Text(FileURL{ScanRoad::rootPath(*target), true}.standardizedPath());
    }
    card_->setDetail(detail);
    const QLocale locale;
    // Same order and number as kFigures in the constructor, because the loop below pairs them by
    // index. An entry added there alone would read past the end of this array.
    const QString values[] = {
        locale.toString(static_cast<qlonglong>(progress.fileCount)),
        locale.toString(static_cast<qlonglong>(progress.directoryCount)),
        utf8Text(ByteFormatter::string(progress.bytes(mirrors_.sizeMode()), "0 bytes")),
        utf8Text(DateFormatting::durationString(progress.elapsed)),
        rateText(progress.filesPerSecond()),
    };
    for (std::size_t i = 0; i < figures_.size(); ++i) figures_[i].second->setText(values[i]);
}

// Looks a figure up by its caption, such as "Files"; an unknown caption gives a null string.
QString ScanningView::figure(const QString& label) const {
    for (const auto& [name, value] : figures_) {
        if (name == label) return value->text();
    }
    return {};
}

// ---------------------------------------------------------------------------
// ScanFailedView

ScanFailedView::ScanFailedView(ScanRoad& scanRoad, QWidget* parent) : QWidget(parent), scanRoad_(scanRoad) {
    setObjectName(QStringLiteral("scanFailedView"));
    tryAgain_ = new TintedButton(QStringLiteral("Try Again"), Theme::accentEnd());
    choose_ = new QPushButton(QStringLiteral("Choose Folder"));
    tryAgain_->setAutoDefault(false);
    choose_->setAutoDefault(false);
    auto* box = new QVBoxLayout(this);
    box->addStretch(1);
    state_ = new EmptyStateView("exclamationmark.triangle.fill", QStringLiteral("Scan Failed"),
                                QString(), {tryAgain_, choose_}, this);
    plainTextLabels(state_);
    box->addWidget(state_);
    box->addStretch(1);
    connect(tryAgain_, &QPushButton::clicked, this, [this] { scanRoad_.rescan(); });
    connect(choose_, &QPushButton::clicked, this, [this] { scanRoad_.chooseFolder(); });
}

void ScanFailedView::setMessage(const QString& message) {
    state_->setSubtitle(message);
}

QString ScanFailedView::message() const {
    // No subtitle reads as an empty message, so callers need not tell the two apart.
    return state_->subtitle().value_or(QString());
}

// ---------------------------------------------------------------------------
// ResultLayout

ResultLayout::ResultLayout(AppContext& context, const VisualizationParts& parts, QWidget* parent)
    : QWidget(parent), context_(context), navigation_(parts.navigation), cleanup_(parts.cleanup) {
    setObjectName(QStringLiteral("resultLayout"));
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    visualization_ = makeVisualizationSlot(context_, parts, this);
    visualization_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    visualization_->setMinimumSize(0, 0);
    // Only the visualization has a stretch factor, so it takes the width that the inspector leaves
    // and all of it while the inspector is hidden.
    row->addWidget(visualization_, 1);
    // A vertical line: the shared divider turned on its side.
    inspectorLine_ = new Divider(this);
    inspectorLine_->setMinimumHeight(0);
    // Lifts any height limit the divider carries, so that the line can run the full height of the
    // row.
    inspectorLine_->setMaximumHeight(QWIDGETSIZE_MAX);
    inspectorLine_->setFixedWidth(1);
    inspectorLine_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    row->addWidget(inspectorLine_);
    inspector_ = new InspectorView(context_, this);
    row->addWidget(inspector_);
    // With the stretch on the row, a cleanup bar appended below takes just its own height.
    stack_->addLayout(row, 1);

    connect(&navigation_, &NavigationModel::inspectorVisibleChanged, this, &ResultLayout::updateInspector);
    // updateBar reads the deduplicated paths, which a change of the queue or of the waiting paths
    // can fill or empty.
    connect(&cleanup_, &CleanupQueue::queueChanged, this, &ResultLayout::updateBar);
    connect(&cleanup_, &CleanupQueue::pendingURLsChanged, this, &ResultLayout::updateBar);
    // Signals report only later changes, so both parts are brought to the current state once by
    // hand.
    updateInspector();
    updateBar();
}

CleanupBar* ResultLayout::cleanupBar() const { return bar_; }

InspectorView* ResultLayout::inspector() const {
    // Tests the flag that updateInspector sets, so the answer holds even before the layout is on
    // screen.
    return inspector_->isHidden() ? nullptr : inspector_;
}

void ResultLayout::updateInspector() {
    const bool visible = navigation_.inspectorVisible();
    inspectorLine_->setVisible(visible);
    inspector_->setVisible(visible);
}

void ResultLayout::updateBar() {
    // Only the change between empty and not empty matters here. While a bar is up, further signals
    // leave it alone, since it follows the queue itself.
    const bool wanted = !cleanup_.deduplicatedQueuePaths().empty();
    if (wanted && !bar_) {
        // A new bar each time one is shown, so both of its flags start false.
        barLine_ = new Divider(this);
        bar_ = new CleanupBar(*context_.model, context_.icons, this);
        stack_->addWidget(barLine_);
        stack_->addWidget(bar_);
    } else if (!wanted && bar_) {
        // The queue may have emptied from a click inside the bar or its
        // popover: both go once control returns to the event loop.
        if (Popover* popover = bar_->popover()) popover->hide();
        // retireWidget is used instead of delete because the bar or one of its children may be on
        // the call stack right now.
        retireWidget(bar_);
        retireWidget(barLine_);
        // Cleared at once, so that a queue filled again before the old bar is gone gets a new one.
        bar_ = nullptr;
        barLine_ = nullptr;
    }
}

// ---------------------------------------------------------------------------
// ExploreView

ExploreView::ExploreView(AppContext& context, Parts parts, QWidget* parent)
    : QWidget(parent), context_(context), parts_(parts) {
    setObjectName(QStringLiteral("exploreView"));
    faces_ = new QStackedLayout(this);
    faces_->setContentsMargins(0, 0, 0, 0);
    idle_ = new IdleHeroView(parts_.scanRoad, parts_.environment, this);
    scanning_ = new ScanningView(parts_.scanRoad, parts_.mirrors, this);
    failed_ = new ScanFailedView(parts_.scanRoad, this);
    faces_->addWidget(idle_);
    faces_->addWidget(scanning_);
    faces_->addWidget(failed_);
    // A finished scan and its focus are announced by separate signals. Listening to both gives the
    // right face in whichever order they come.
    connect(&parts_.scanRoad, &ScanRoad::scanStateChanged, this, &ExploreView::updateFace);
    connect(&parts_.navigation, &NavigationModel::focusChanged, this, &ExploreView::updateFace);
    updateFace();
}

ExploreView::Face ExploreView::faceFor(const ScanState& state, bool hasFocus) {
    switch (state.kind()) {
        case ScanState::Kind::idle:
            return Face::idle;
        case ScanState::Kind::scanning:
            return Face::scanning;
        case ScanState::Kind::failed:
            return Face::failed;
        case ScanState::Kind::complete:
            // A finished scan without a focus node has nothing to show in the result layout, so
            // the start page is used.
            return hasFocus ? Face::result : Face::idle;
    }
    // Reached only by a value outside the listed kinds; it keeps each path returning a face.
    return Face::idle;
}

void ExploreView::updateFace() {
    const ScanState& state = parts_.scanRoad.scanState();
    const Face face = faceFor(state, parts_.navigation.focus() != nullptr);
    if (face != Face::result && result_) {
        // Destroyed here and now, not later: the model lets the retired scan go
        // right after this signal, and the tree is freed only when nothing in
        // this layout holds it any more.
        faces_->removeWidget(result_);
        // result_ is already null when the destructor runs, so anything that reads it during
        // destruction does not see a half-destroyed widget.
        delete std::exchange(result_, nullptr);
    }
    // Set before the switch below, so the failed face never appears with an earlier message.
    if (face == Face::failed) failed_->setMessage(utf8Text(state.message()));
    // An existing result is kept when the focus only moves to another node; a new one is built on
    // arrival from another face.
    if (face == Face::result && !result_) {
        const VisualizationParts visualization{parts_.navigation, parts_.mirrors, parts_.cleanup, parts_.scanRoad,
                                               parts_.environment,
                                               NodeMeasure(parts_.mirrors, parts_.cleanup, parts_.environment),
                                               context_.clock, parts_.trash, parts_.linkIndexBuilds};
        result_ = new ResultLayout(context_, visualization, this);
        faces_->addWidget(result_);
    }
    // Stored before the switch, so code that runs during it already reads the new face.
    face_ = face;
    switch (face) {
        case Face::idle:
            faces_->setCurrentWidget(idle_);
            break;
        case Face::scanning:
            faces_->setCurrentWidget(scanning_);
            break;
        case Face::failed:
            faces_->setCurrentWidget(failed_);
            break;
        case Face::result:
            // Never null here: the branch above has built it if there was none.
            faces_->setCurrentWidget(result_);
            break;
    }
}

}  // namespace tarnwick
