/*
 * Builds and refreshes the sidebar's volume rows and its storage summary. Both constructors create
 * their child widgets with empty texts and then call the same setters that later updates use, so
 * first showing and refresh follow one path. Values flow one way, from the given volume or Trash
 * summary into the widgets; the text getters read them back from there. A press on Empty just
 * emits a signal, and the button's state changes when the owner calls setEmptying or setTrash.
 */
#include "Tarnwick/Views/Shell/SidebarStorage.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/Divider.h"
#include "Tarnwick/Views/Components/LiteralText.h"
#include "Tarnwick/Views/Components/DonutGauge.h"
#include "Tarnwick/Views/Components/MiniBar.h"
#include "Tarnwick/Views/Components/Pill.h"
#include "Tarnwick/Views/Components/StatRow.h"
#include "Tarnwick/Views/Components/SymbolView.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "TarnwickCore/Support/ByteFormatter.h"

namespace tarnwick {

namespace {

// The volume texts, the Trash caption and the four figures all format their sizes through here, so
// they share one notation.
QString compact(std::int64_t bytes) { return utf8Text(ByteFormatter::compact(bytes)); }

}  // namespace

QColor volumeBarColor(const VolumeInfo& volume, const QPalette& palette) {
    // Tested before the fraction, so a nearly full network share never takes a warning colour.
    if (volume.isNetwork) return withOpacity(style::secondary(palette), 0.55);
    return DonutGauge::storageColor(volume.usedFraction());
}

QString volumeUsageText(const VolumeInfo& volume) {
    return compact(volume.usedCapacity()) + QStringLiteral(" of ") + compact(volume.totalCapacity) +
           QStringLiteral(" used");
}

QString volumeToolTip(const VolumeInfo& volume) {
    QString tip = utf8Text(volume.path);
    if (volume.isNetwork)
        tip += QStringLiteral(" \u2014 network share (") + utf8Text(volume.fileSystemType) + QLatin1Char(')');
    return tip;
}

QString trashCaption(const TrashSummary& summary) {
    // Plain digits: the count is not grouped by the locale. The size is what
    // emptying frees, as the Trash card says.
    return QString::number(summary.itemCount) +
           (summary.itemCount == 1 ? QStringLiteral(" item") : QStringLiteral(" items")) +
           QStringLiteral(" \u00B7 ") + compact(summary.reclaimableSize);
}

// ---------------------------------------------------------------------------
// VolumeRow

VolumeRow::VolumeRow(const VolumeInfo& volume, QWidget* parent) : SidebarRow(parent), volume_(volume) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(6, 2 + 2, 6, 2 + 2);
    stack->setSpacing(4);

    top_ = new QHBoxLayout;
    top_->setSpacing(6);
    symbol_ = new SymbolView(volume.symbolName(), 11, style::Tone::secondary, this);
    name_ = new style::Label(QString(), style::font(12), style::Tone::primary, this);
    name_->setTextFormat(Qt::PlainText);
    name_->setMinimumWidth(0);
    // With the Ignored policy the name's own length does not count towards the row's width, so a
    // long name cannot widen the sidebar. The stretch of 1 below gives it the room that the symbol
    // and the pill leave.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top_->addWidget(symbol_);
    top_->addWidget(name_, 1);
    top_->addSpacing(2);
    stack->addLayout(top_);

    bar_ = new MiniBar(volume.usedFraction(), volumeBarColor(volume, palette()), 4, this);
    stack->addWidget(bar_);

    usage_ = new style::Label(QString(), style::font(9.5), style::Tone::tertiary, this);
    stack->addWidget(usage_);
    // Must come after the symbol, name, bar and usage label exist, because setVolume writes
    // through those pointers without a check.
    setVolume(volume);
    // A network volume's bar colour is a label colour, which follows the palette.
    style::followPalette(this, [this] { bar_->setColor(volumeBarColor(volume_, palette())); });
}

void VolumeRow::setVolume(const VolumeInfo& volume) {
    // The stored copy is what the palette callback reads, so a later theme change colours the bar
    // for the volume shown now, not for the one the row was made with.
    volume_ = volume;
    setToolTip(volumeToolTip(volume));
    setText(literalText(utf8Text(volume.name)));
    symbol_->setSymbol(volume.symbolName());
    // A network volume's symbol takes the secondary tone, any other the accent.
    symbol_->setColor(volume.isNetwork ? std::nullopt : std::optional<QColor>(Theme::accentEnd()));
    name_->setText(utf8Text(volume.name));
    showCaption(volume.connectionCaption());
    bar_->setFraction(volume.usedFraction());
    // Set on each update, since the colour depends on both the fraction and the network flag, and
    // either may have changed.
    bar_->setColor(volumeBarColor(volume, palette()));
    usage_->setText(volumeUsageText(volume));
}

// Brings the pill in line with the caption: removes it, creates it or changes its text. The pill
// exists just while there is a caption, so a pointer taken from captionPill() must not be kept
// across setVolume.
void VolumeRow::showCaption(const std::optional<std::string_view>& caption) {
    if (!caption) {
        // Deleting the widget also takes it out of the row's layout, and deleting null does
        // nothing, so repeated calls without a caption are harmless. The pointer must be cleared,
        // or the next caption would be written to a destroyed pill.
        delete caption_;
        caption_ = nullptr;
        return;
    }
    // An existing pill is reused, so a changed caption alters its text without a second pill being
    // added after the name.
    if (caption_ == nullptr) {
        PillLook look;
        look.font = style::font(9, QFont::Medium);
        look.padding = QMarginsF(5, 1.5, 5, 1.5);
        look.tone = style::Tone::secondary;
        look.fillOpacity = 0.07;
        caption_ = new Pill(QString(), look, {}, this);
        top_->addWidget(caption_);
    }
    caption_->setText(utf8Text(*caption));
}

QString VolumeRow::usageText() const { return usage_->text(); }

// ---------------------------------------------------------------------------
// StorageSummary

StorageSummary::StorageSummary(const VolumeInfo& volume, QWidget* parent) : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 4, 0, 4);
    stack->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    auto* center = new QWidget;
    auto* centerStack = new QVBoxLayout(center);
    centerStack->setContentsMargins(0, 0, 0, 0);
    centerStack->setSpacing(0);
    percent_ = new style::Label(QString(), style::font(13, QFont::Bold), style::Tone::primary, center);
    auto* used = new style::Label(QStringLiteral("used"), style::font(8), style::Tone::secondary, center);
    percent_->setAlignment(Qt::AlignCenter);
    used->setAlignment(Qt::AlignCenter);
    centerStack->addWidget(percent_);
    centerStack->addWidget(used);
    // Made at the volume's fraction: the arc animates only on later changes.
    gauge_ = new DonutGauge(volume.usedFraction(), 8, DonutGauge::storageColor(volume.usedFraction()), center,
                            this);
    gauge_->setFixedSize(72, 72);
    top->addWidget(gauge_, 0, Qt::AlignVCenter);

    auto* figures = new QVBoxLayout;
    figures->setSpacing(3);
    used_ = new StatRow(QStringLiteral("Used"), QString(), std::nullopt, this);
    available_ = new StatRow(QStringLiteral("Available"), QString(), std::nullopt, this);
    purgeable_ = new StatRow(QStringLiteral("Purgeable"), QString(), std::nullopt, this);
    total_ = new StatRow(QStringLiteral("Total"), QString(), std::nullopt, this);
    // The same list of rows stands in shownFigures() and figure(); a new row has to be added in
    // each place, or it is displayed but cannot be found by label.
    for (StatRow* row : {used_, available_, purgeable_, total_}) figures->addWidget(row);
    // Hiding the row does not stop setVolume from filling it, so setShowsPurgeable(true) can
    // reveal a current value at once.
    purgeable_->setVisible(kPlatformHasPurgeableSpace);
    top->addLayout(figures, 1);
    stack->addLayout(top);

    stack->addWidget(new Divider(this));

    auto* trashRow = new QHBoxLayout;
    trashRow->setSpacing(6);
    trashRow->addWidget(new SymbolView("trash.fill", 10, style::Tone::secondary, this), 0, Qt::AlignVCenter);
    auto* trashText = new QVBoxLayout;
    trashText->setSpacing(0);
    trashText->addWidget(new style::Label(QStringLiteral("Trash"), style::font(11, QFont::Medium),
                                          style::Tone::primary, this));
    trash_ = new style::Label(QString(), style::font(9.5), style::Tone::tertiary, this);
    trashText->addWidget(trash_);
    trashRow->addLayout(trashText);
    trashRow->addStretch(1);
    trashRow->addSpacing(2);
    empty_ = new QPushButton(QStringLiteral("Empty"), this);
    empty_->setFont(style::font(11));
    empty_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // In a dialog, Qt makes push buttons auto-default, so Enter could press a focused one. That is
    // turned off here because the button starts emptying the Trash.
    empty_->setAutoDefault(false);
    trashRow->addWidget(empty_, 0, Qt::AlignVCenter);
    stack->addLayout(trashRow);

    // Signal to signal: nothing is emptied here and emptying_ stays as it is. Until the owner
    // calls setEmptying(true), the button can be pressed again.
    connect(empty_, &QPushButton::clicked, this, &StorageSummary::emptyRequested);
    setVolume(volume);
    setTrash(TrashSummary::empty());
}

void StorageSummary::setVolume(const VolumeInfo& volume) {
    // Read once, so the arc's length and its colour come from the same value.
    const double fraction = volume.usedFraction();
    // Kept as a member for gaugeColor(), and renewed together with the gauge's own colour so that
    // the two agree.
    gaugeColor_ = DonutGauge::storageColor(fraction);
    gauge_->setFraction(fraction);
    gauge_->setColor(gaugeColor_);
    // Rounded up to a whole percent, as df prints Use%; the gauge keeps the
    // exact fraction.
    percent_->setText(QString::number(volume.usedPercent()) + QLatin1Char('%'));
    used_->setValue(compact(volume.usedCapacity()));
    available_->setValue(compact(volume.availableForImportantUsage));
    purgeable_->setValue(compact(volume.purgeableCapacity()));
    total_->setValue(compact(volume.totalCapacity));
}

void StorageSummary::setTrash(const TrashSummary& summary) {
    trash_->setText(trashCaption(summary));
    // The count is remembered because setEmptying may come later and must decide on the button
    // without a new summary.
    trashItems_ = summary.itemCount;
    updateEmptyButton();
}

// Independent of setTrash: each stores its own part and the button is worked out from both, so the
// two calls may come in either order.
void StorageSummary::setEmptying(bool emptying) {
    emptying_ = emptying;
    updateEmptyButton();
}

void StorageSummary::setShowsPurgeable(bool shown) { purgeable_->setVisible(shown); }

QStringList StorageSummary::shownFigures() const {
    QStringList labels;
    for (StatRow* row : {used_, available_, purgeable_, total_}) {
        // isHidden() tells whether the row itself was hidden. isVisible() would also be false
        // while the window is not yet shown, and the list would then come out empty.
        if (!row->isHidden()) labels << row->label();
    }
    return labels;
}

QString StorageSummary::percentText() const { return percent_->text(); }

QString StorageSummary::figure(const QString& label) const {
    for (StatRow* row : {used_, available_, purgeable_, total_}) {
        // The match is exact, case included: "Used" finds its row, "used" gives an empty string.
        if (row->label() == label) return row->value();
    }
    return {};
}

QString StorageSummary::trashText() const { return trash_->text(); }

void StorageSummary::updateEmptyButton() {
    empty_->setText(emptying_ ? QStringLiteral("Emptying\u2026") : QStringLiteral("Empty"));
    // With 3 items the button is enabled; setEmptying(true) disables it. If the Trash then reports
    // 0 items, setEmptying(false) restores the text "Empty" but leaves it disabled.
    empty_->setEnabled(!emptying_ && trashItems_ > 0);
}

}  // namespace tarnwick
