/*
 * Turns counts per category into sorted entries with shares, and shows them as a segmented bar
 * above rows of dot, name, size and percentage. New data comes in through setBreakdown(), which
 * replaces the entries first, then brings the rows up to date and asks the bar to repaint. The bar
 * keeps no copy but reads the legend's entries when it paints, so both parts follow the same
 * order. The rows stop at the eight largest entries; the bar is given all of them.
 */
#include "Tarnwick/Views/Components/CategoryLegend.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/CategoryDot.h"
#include "Tarnwick/Views/Components/SizeText.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "TarnwickCore/Support/ByteFormatter.h"

namespace tarnwick {

namespace {

constexpr int kBarHeight = 8;
constexpr qreal kSegmentGap = 1;
// Keeps a tiny share visible; in exchange the segments can add up to more than the bar's width.
constexpr qreal kMinimumSegment = 1;
constexpr qreal kBarRadius = 4;
constexpr std::size_t kMaxRows = 8;

}  // namespace

// Counts of zero or less are left out. Shares are of `total`, not of the sum of the counts: 600
// and 200 of 1000 give 0.6 and 0.2, and no entry stands for the rest. A total below 1 gives shares
// of 0 instead of a division by zero.
std::vector<LegendEntry> legendEntries(const CategoryBreakdown& breakdown, std::int64_t total) {
    std::vector<LegendEntry> entries;
    for (const auto& [category, count] : breakdown) {
        if (count <= 0) continue;
        const double share = total < 1 ? 0.0 : static_cast<double>(count) / static_cast<double>(total);
        entries.push_back({category, count, share});
    }
    // Ties go by category number, so equal counts keep one order on every run.
    std::sort(entries.begin(), entries.end(), [](const LegendEntry& a, const LegendEntry& b) {
        if (a.count != b.count) return a.count > b.count;
        return rawValue(a.category) < rawValue(b.category);
    });
    return entries;
}

// Gives one rectangle per entry in the same order, empty ones included, so that an index fits both
// lists. In a bar from 0 to 100, shares 0.6 and 0.4 give 0 to 60 and, after the gap, 61 to 100:
// the second is cut from 40 to 39.
std::vector<QRectF> legendSegments(const std::vector<LegendEntry>& entries, const QRectF& bar) {
    std::vector<QRectF> rects;
    rects.reserve(entries.size());
    qreal x = bar.left();
    for (const LegendEntry& entry : entries) {
        const qreal width = std::max(entry.share * bar.width(), kMinimumSegment);
        // Shares may add up to more than 1; whatever runs past the bar's edge
        // is cut off rather than drawn over the bar's neighbours.
        const qreal left = std::min(x, bar.right());
        const qreal right = std::min(x + width, bar.right());
        rects.emplace_back(left, bar.top(), right - left, bar.height());
        // Moves on by the uncut width, so once the edge is passed the later segments come out with
        // no width.
        x += width + kSegmentGap;
    }
    return rects;
}

void paintLegendBar(QPainter& painter, const QRectF& bar, const std::vector<LegendEntry>& entries) {
    const std::vector<QRectF> rects = legendSegments(entries, bar);
    if (rects.empty()) return;
    // The rounded clip ends with the last segment, not with the bar: a lone share of 0.5 in a bar
    // 200 wide is rounded off at 100.
    const qreal rowRight = std::min(rects.back().right(), bar.right());
    QPainterPath clip;
    clip.addRoundedRect(QRectF(bar.left(), bar.top(), rowRight - bar.left(), bar.height()), kBarRadius, kBarRadius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        if (rects[i].width() > 0) painter.fillRect(rects[i], categoryColor(entries[i].category));
    }
    painter.restore();
}

class CategoryLegend::Bar : public QWidget {
  public:
    explicit Bar(const CategoryLegend& legend) : legend_(legend) {
        setFixedHeight(kBarHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintLegendBar(painter, QRectF(rect()), legend_.entries_);
    }

  private:
    const CategoryLegend& legend_;
};

CategoryLegend::CategoryLegend(CategoryBreakdown breakdown, std::int64_t total, QWidget* parent)
    : QWidget(parent), bar_(new Bar(*this)), rows_(new QVBoxLayout) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addWidget(bar_);
    rows_->setSpacing(6);
    rows_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(rows_);
    // Comes last, because it fills the row layout and updates the bar, which must both be in
    // place.
    setBreakdown(std::move(breakdown), total);
}

void CategoryLegend::setBreakdown(CategoryBreakdown breakdown, std::int64_t total) {
    entries_ = legendEntries(breakdown, total);
    rebuildRows();
    bar_->update();
}

void CategoryLegend::rebuildRows() {
    // The rows that stay are given their new texts in place (a label whose
    // text is unchanged is not repainted); only the count's difference is
    // built or deleted.
    const std::size_t shown = std::min(entries_.size(), kMaxRows);
    while (rowWidgets_.size() > shown) {
        // Deleting the row's widget also deletes its dot and labels, so the record holding their
        // pointers has to go right after it.
        delete rowWidgets_.back().widget;
        rowWidgets_.pop_back();
    }
    for (std::size_t i = 0; i < shown; ++i) {
        const LegendEntry& entry = entries_[i];
        const QString name = utf8Text(displayName(entry.category));
        const QString size = sizeTextString(entry.count, SizeTextStyle::regular);
        const QString percent = QString::fromStdString(ByteFormatter::percent(entry.share, 1));
        // Row i shows entry i. Going from 3 entries to 5 refreshes rows 0 to 2 here and builds
        // rows 3 and 4 below.
        if (i < rowWidgets_.size()) {
            Row& row = rowWidgets_[i];
            row.dot->setCategory(entry.category);
            row.name->setText(name);
            row.size->setText(size);
            row.percent->setText(percent);
            continue;
        }
        Row row;
        row.widget = new QWidget;
        auto* line = new QHBoxLayout(row.widget);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        row.dot = new CategoryDot(entry.category, 8);
        line->addWidget(row.dot, 0, Qt::AlignVCenter);
        row.name = new style::Label(name, style::font(12), style::Tone::primary);
        line->addWidget(row.name, 0, Qt::AlignVCenter);
        line->addStretch(1);
        row.size = new style::Label(size, style::font(12), style::Tone::secondary);
        line->addWidget(row.size, 0, Qt::AlignVCenter);
        row.percent = new style::Label(percent, style::font(11), style::Tone::tertiary);
        // A fixed width lines up the percentages, and the sizes before them, from row to row.
        row.percent->setFixedWidth(46);
        row.percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(row.percent, 0, Qt::AlignVCenter);
        rows_->addWidget(row.widget);
        rowWidgets_.push_back(row);
    }
}

// Reads the texts back from the widgets, not from the entries. Labels come in the order they were
// added to the row: name, size, percentage; the dot is no label and is passed over.
std::vector<QStringList> CategoryLegend::rowTexts() const {
    std::vector<QStringList> out;
    for (int i = 0; i < rows_->count(); ++i) {
        QWidget* row = rows_->itemAt(i)->widget();
        QStringList texts;
        for (QLabel* label : row->findChildren<style::Label*>(Qt::FindDirectChildrenOnly)) texts << label->text();
        out.push_back(texts);
    }
    return out;
}

// In the bar's own coordinates and for its present size, so the result changes when the layout
// resizes the bar.
std::vector<QRectF> CategoryLegend::segmentRects() const { return legendSegments(entries_, QRectF(bar_->rect())); }

}  // namespace tarnwick
