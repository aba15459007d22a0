/*
 * Picks the fill colour of a laid-out item and sorts equal colours into shared groups.
 * NodeColor::color settles aggregates first, then goes by mode to the category colour or to a
 * palette entry whose index is clamped to the palette. NodeColorGroups::slot reduces a colour to
 * its bucketKey and hands out group numbers, remembering both in its maps, so one object serves
 * one picture.
 */
#include "Tarnwick/Views/Visualizations/NodeColor.h"

#include <QPalette>

#include <algorithm>
#include <cmath>

#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Theme.h"

namespace tarnwick {

const std::array<QColor, 8>& NodeColor::depthPalette() {
    // Built on the first call; C++ makes that initialisation thread-safe, so pictures built on a
    // worker can share the palette.
    static const std::array<QColor, 8> palette = {
        QColor::fromRgbF(0.231f, 0.165f, 1.0f),   QColor::fromRgbF(0.541f, 0.169f, 0.886f),
        QColor::fromRgbF(0.753f, 0.149f, 0.827f), QColor::fromRgbF(0.925f, 0.282f, 0.6f),
        QColor::fromRgbF(0.976f, 0.451f, 0.086f), QColor::fromRgbF(0.918f, 0.702f, 0.031f),
        QColor::fromRgbF(0.133f, 0.773f, 0.369f), QColor::fromRgbF(0.024f, 0.714f, 0.831f),
    };
    return palette;
}

const std::array<QColor, 6>& NodeColor::sizePalette() {
    static const std::array<QColor, 6> palette = {
        QColor::fromRgbF(0.298f, 0.686f, 0.741f), QColor::fromRgbF(0.259f, 0.741f, 0.612f),
        QColor::fromRgbF(0.514f, 0.78f, 0.353f),  QColor::fromRgbF(0.925f, 0.741f, 0.259f),
        QColor::fromRgbF(0.949f, 0.545f, 0.208f), QColor::fromRgbF(0.937f, 0.325f, 0.314f),
    };
    return palette;
}

QColor NodeColor::categoryColor(const FileNode& node) {
    if (node.isDirectory() && !node.isPackage()) return Theme::dirColor(node.name());
    // The qualifier is needed: the bare name would find this member function instead of the free
    // one.
    return tarnwick::categoryColor(node.category());
}

QColor NodeColor::aggregateColor(const QPalette& palette) {
    return withOpacity(style::secondary(palette), 0.25);
}

int NodeColor::sizeIndex(double fraction) {
    // NaN is caught first because clamp would pass it through, and converting it to int is
    // undefined. A share of 0.01 becomes about 0.2, times 5 is 1.0, index 1; a share of 0.5
    // becomes about 0.78, then 3.9, index 4.
    double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    const double t = std::pow(f, kSizeExponent);
    const int last = static_cast<int>(sizePalette().size()) - 1;
    const int index = static_cast<int>(t * last + 0.5);
    return std::clamp(index, 0, last);
}

int NodeColor::depthIndex(std::int64_t level) {
    const auto last = static_cast<std::int64_t>(depthPalette().size()) - 1;
    // Clamped before narrowing, so a huge level cannot wrap. Level -1, which the icicle's focus
    // row passes, gives 0, and 12 gives 7.
    return static_cast<int>(std::clamp<std::int64_t>(level, 0, last));
}

QColor NodeColor::color(const FileNode* node, std::int64_t level, double fraction, ColorMode mode,
                        const QPalette& palette) {
    if (node == nullptr) return aggregateColor(palette);
    switch (mode) {
        case ColorMode::category: return categoryColor(*node);
        case ColorMode::depth: return depthPalette()[static_cast<std::size_t>(depthIndex(level))];
        case ColorMode::size: return sizePalette()[static_cast<std::size_t>(sizeIndex(fraction))];
    }
    return categoryColor(*node);
}

std::uint32_t NodeColor::bucketKey(const QColor& color) {
    // Converting first gives an HSV colour the key of its RGB equivalent. An invalid colour is
    // keyed as gray.
    QColor rgb = color.toRgb();
    if (!rgb.isValid()) rgb = QColor(Qt::gray);
    auto byte = [](float component) {
        return static_cast<std::uint32_t>(std::clamp(static_cast<double>(component), 0.0, 1.0) * 255.0);
    };
    return (byte(rgb.alphaF()) << 24) | (byte(rgb.redF()) << 16) | (byte(rgb.greenF()) << 8) |
           byte(rgb.blueF());
}

std::pair<std::size_t, bool> NodeColorGroups::slot(const QColor& color, std::int64_t depth) {
    const QRgb rgba = color.rgba();
    auto cached = keys_.find(rgba);
    const std::uint32_t key =
        cached != keys_.end() ? cached->second : keys_.emplace(rgba, NodeColor::bucketKey(color)).first->second;
    const std::int64_t level = split_ == Split::byDepthAndKey ? depth : 0;
    // The size is read before the insertion, so the first key gets 0 and the next new one 1; for a
    // known key it is ignored and opened is false.
    auto [entry, opened] = index_.try_emplace({level, key}, index_.size());
    return {entry->second, opened};
}

}  // namespace tarnwick
