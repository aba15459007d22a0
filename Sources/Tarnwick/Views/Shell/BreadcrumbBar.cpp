/*
 * Shows the path to the focused node as clickable crumbs, moving the leading ones into a menu when
 * space runs out. A change of focus or boot volume runs reload, which refills the nodes and names;
 * fit then picks the largest row that the width allows and buildRow creates its widgets. Clicking
 * a crumb or menu entry sets the focus in the navigation model, whose change signal leads back to
 * reload. Measuring and drawing share the same font helpers, which the fitting relies on.
 */
#include "Tarnwick/Views/Shell/BreadcrumbBar.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "Tarnwick/Models/EnvironmentModel.h"
#include "Tarnwick/Models/NavigationModel.h"
#include "Tarnwick/Models/NodeMeasure.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/LiteralText.h"
#include "Tarnwick/Views/Components/MenuButton.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/WidgetLifetime.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {
namespace {

constexpr int kSeparatorSize = 8;
// Room around the "…" of the menu button.
constexpr int kMenuButtonPadding = 10;

QFont crumbFont(bool isFocus) { return style::font(12, isFocus ? QFont::DemiBold : QFont::Normal); }
QFont menuFont() { return style::font(12, QFont::DemiBold); }

// The width a crumb's text takes, rounded up (a rounded-down width would
// elide a text that fits), at most the crumb's limit.
int crumbWidth(const QString& text, const QFont& font) {
    // An advance of 57.2 gives 58 + 1 = 59 pixels; one of 130 gives 131 and is cut to the limit of
    // 120.
    const qreal advance = QFontMetricsF(font).horizontalAdvance(text);
    return std::min(static_cast<int>(std::ceil(advance)) + 1, CrumbButton::kMaximumTextWidth);
}

}  // namespace

// ---------------------------------------------------------------------------
// CrumbButton

CrumbButton::CrumbButton(const QString& text, bool isFocus, QWidget* parent)
    : QAbstractButton(parent), text_(text), isFocus_(isFocus) {
    // Set on the widget so that the size hint, the elided text and the painting all measure with
    // one font.
    setFont(crumbFont(isFocus));
    setCursor(Qt::PointingHandCursor);
    // Crumbs can be reached with the Tab key, while a click leaves the keyboard focus where it
    // was.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(text);
}

QString CrumbButton::shownText() const {
    return QFontMetrics(font()).elidedText(text_, Qt::ElideMiddle, kMaximumTextWidth);
}

QSize CrumbButton::sizeHint() const {
    return {crumbWidth(text_, font()), QFontMetrics(font()).height()};
}

void CrumbButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    QColor color = isFocus_ ? style::primary(palette()) : style::secondary(palette());
    if (isDown()) color = style::tertiary(palette());
    painter.setPen(color);
    // Elides to the actual width rather than the maximum, because the layout may squeeze the crumb
    // below its size hint.
    painter.drawText(rect(), Qt::AlignLeading | Qt::AlignVCenter,
                     QFontMetrics(font()).elidedText(text_, Qt::ElideMiddle, width()));
}

// ---------------------------------------------------------------------------
// BreadcrumbBar

BreadcrumbBar::BreadcrumbBar(NavigationModel& navigation, EnvironmentModel& environment, QWidget* parent)
    : QWidget(parent), navigation_(navigation), environment_(environment) {
    setFixedHeight(kHeight);
    setMinimumWidth(kMinimumWidth);
    setMaximumWidth(kMaximumWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The model references are kept for the bar's whole life, so both models have to outlive it.
    connect(&navigation_, &NavigationModel::focusChanged, this, &BreadcrumbBar::reload);
    connect(&environment_, &EnvironmentModel::bootVolumeChanged, this, &BreadcrumbBar::reload);
    reload();
}

void BreadcrumbBar::reload() {
    // Both lists are filled in step: names_[i] is the name of crumbs_[i]. Without a focus they
    // stay empty, and so does the row.
    crumbs_.clear();
    names_.clear();
    if (const NodeRef& focus = navigation_.focus()) {
        for (const FileNode* node : focus->breadcrumb()) {
            // Shares the focus's ownership of the tree.
            crumbs_.emplace_back(focus, node);
            names_.push_back(utf8Text(NodeMeasure::displayName(environment_, *node)));
        }
    }
    // Forces a rebuild even when the number of visible crumbs stays the same, since their names or
    // nodes may differ.
    built_ = false;
    fit();
}

int BreadcrumbBar::menuButtonWidth() const {
    return QFontMetrics(menuFont()).horizontalAdvance(QStringLiteral("…")) + kMenuButtonPadding;
}

int BreadcrumbBar::separatorWidth() const { return kSeparatorSize; }

// With 6 crumbs and a count of 4, the row holds the menu button, its separator, 4 crumbs and 3
// separators: 9 items with 8 gaps. That is the button and crumb widths plus 4 x 8 pixels of
// separators and 8 x 2 of spacing. It has to match what buildRow lays out, or fit would choose a
// wrong row.
int BreadcrumbBar::rowWidth(int visibleCount) const {
    const int k = static_cast<int>(crumbs_.size());
    const int shown = std::min(visibleCount, k);
    int width = 0;
    int items = 0;
    if (visibleCount < k) {
        width += menuButtonWidth() + separatorWidth();
        items += 2;
    }
    for (int i = k - shown; i < k; ++i) {
        const bool isFocus = i == k - 1;
        width += crumbWidth(names_[i], crumbFont(isFocus));
        ++items;
        if (i > k - shown) {
            width += separatorWidth();
            ++items;
        }
    }
    // The max keeps an empty row at 0 instead of a negative width.
    return width + std::max(0, items - 1) * kSpacing;
}

void BreadcrumbBar::fit() {
    // The first of the rows of 4, 3, 2 and 1 crumbs that fits; the last one
    // when none does.
    int chosen = 1;
    // Tries the longest row first. When the path is shorter than the count, rowWidth measures the
    // whole path without a menu button.
    for (int count : {4, 3, 2, 1}) {
        if (rowWidth(count) <= width()) {
            chosen = count;
            break;
        }
    }
    // A path of 2 crumbs in a wide bar chooses 4 but shows 2, and that real number is what
    // visibleCount_ holds.
    const int visible = std::min<int>(chosen, static_cast<int>(crumbs_.size()));
    // Most resizes do not change the count, so the existing widgets stay and need no rebuild.
    if (built_ && visible == visibleCount_) return;
    buildRow(chosen);
}

QWidget* BreadcrumbBar::separator() {
    auto* label = new QLabel(row_);
    style::followPalette(label, [label] {
        label->setPixmap(Symbols::pixmap("chevron.right", kSeparatorSize, style::tertiary(label->palette()),
                                         label->devicePixelRatioF()));
    });
    label->setFixedSize(kSeparatorSize, kSeparatorSize);
    return label;
}

void BreadcrumbBar::buildRow(int visibleCount) {
    // A crumb's click rebuilds the row it sits in: the old row goes later.
    retireWidget(row_);
    // The old menu belongs to the retired row, and the new row may have none.
    overflowMenu_ = nullptr;
    row_ = new QWidget(this);
    layout_ = new QHBoxLayout(row_);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(kSpacing);
    const int k = static_cast<int>(crumbs_.size());
    const int shown = std::min(visibleCount, k);
    if (visibleCount < k) {
        auto* button = new MenuButton(nullptr, row_);
        button->setObjectName(QStringLiteral("breadcrumbMenuButton"));
        button->setText(QStringLiteral("…"));
        button->setFont(menuFont());
        button->setFixedWidth(menuButtonWidth());
        overflowMenu_ = new QMenu(button);
        // The leading crumbs go in the menu, root first: with 6 crumbs and 4 shown, entries 0 and
        // 1.
        for (int i = 0; i < k - shown; ++i) {
            QAction* entry = overflowMenu_->addAction(literalText(names_[i]));
            // Holds its own copy of the node, because setting the focus can run reload, which
            // clears crumbs_ while this handler is still active.
            connect(entry, &QAction::triggered, this, [this, node = crumbs_[i]] { navigation_.setFocus(node); });
        }
        button->setMenu(overflowMenu_);
        layout_->addWidget(button, 0, Qt::AlignVCenter);
        layout_->addWidget(separator(), 0, Qt::AlignVCenter);
    }
    for (int i = k - shown; i < k; ++i) {
        if (i > k - shown) layout_->addWidget(separator(), 0, Qt::AlignVCenter);
        auto* crumb = new CrumbButton(names_[i], i == k - 1, row_);
        crumb->setToolTip(utf8Text(utf8Lossy(crumbs_[i]->path())));
        connect(crumb, &QAbstractButton::clicked, this, [this, node = crumbs_[i]] { navigation_.setFocus(node); });
        layout_->addWidget(crumb, 0, Qt::AlignVCenter);
    }
    layout_->addStretch(1);
    // The row sits in no layout of the bar, so its geometry is set by hand here and again on
    // resize. The explicit show is needed because a child created under a visible parent starts
    // hidden.
    row_->setGeometry(rect());
    row_->show();
    visibleCount_ = shown;
    built_ = true;
}

std::vector<CrumbButton*> BreadcrumbBar::crumbButtons() const {
    std::vector<CrumbButton*> buttons;
    if (row_ == nullptr) return buttons;
    for (int i = 0; i < layout_->count(); ++i) {
        // Separators, the menu button and the trailing stretch fail the cast and are skipped.
        if (auto* crumb = qobject_cast<CrumbButton*>(layout_->itemAt(i)->widget())) buttons.push_back(crumb);
    }
    return buttons;
}

void BreadcrumbBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fit();
    // When fit keeps the current row, that row still has to take the new size.
    if (row_ != nullptr) row_->setGeometry(rect());
}

void BreadcrumbBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The separators hold pictures in the palette's colour.
    if (event->type() == QEvent::PaletteChange) {
        // The count does not change with the palette, so without this reset fit would return early
        // and keep the old row.
        built_ = false;
        fit();
    }
}

}  // namespace tarnwick
