// NodeColor: the one colour rule of the visualizations. An item is coloured by
// its file category (folders by their name), by its level below the focused
// folder or by its share of size; an aggregate ("smaller items") is always
// the palette's secondary label colour at 25 %. Also the colour key under
// which the canvases merge shapes of one colour into one fill.
#pragma once

#include <QColor>

#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Tarnwick/Models/ModelTypes.h"
#include "TarnwickCore/Scan/FileNode.h"

class QPalette;

namespace tarnwick {

struct NodeColor {
    NodeColor() = delete;

    // Colouring by depth: index 0 for the shallowest level.
    static const std::array<QColor, 8>& depthPalette();
    // Colouring by size: index 0 for the smallest share.
    static const std::array<QColor, 6>& sizePalette();
    // The exponent that spreads small shares over the size palette.
    static constexpr double kSizeExponent = 0.35;

    // The category colour of a node: a folder that is not a package takes the
    // colour of its raw name (`Theme::dirColor`), anything else (files,
    // links, packages) its category's colour.
    static QColor categoryColor(const FileNode& node);
    // The colour of an aggregate item: the secondary label colour at 25 %.
    static QColor aggregateColor(const QPalette& palette);
    // The size palette's index of a share: the share clamped to 0-1 (NaN
    // counts as 0), raised to 0.35, times 5, rounded half up.
    static int sizeIndex(double fraction);
    // The depth palette's index of a level: min(level, 7), at least 0.
    static int depthIndex(std::int64_t level);

    // The colour of one laid-out item: `node` null for an aggregate, `level`
    // its level below the focus (0 for the focus's children), `fraction` its
    // share as the view measures it.
    static QColor color(const FileNode* node, std::int64_t level, double fraction, ColorMode mode,
                        const QPalette& palette);

    // The key of a colour for merging fills: its 8-bit sRGB alpha, red, green
    // and blue (components × 255, truncated) as 0xAARRGGBB. The alpha is part
    // of the key, so a translucent colour never shares a fill with an opaque
    // one of the same red, green and blue.
    static std::uint32_t bucketKey(const QColor& color);
};

// The fills of one picture: which group each shape's colour goes to. Groups
// are numbered in order of first use; a colour's key (`NodeColor::bucketKey`)
// is computed once per distinct RGBA value. Grouping by depth as well keeps
// the fills of one level together, so a picture can paint the levels in
// order (the treemap does); otherwise one key is one group.
class NodeColorGroups {
  public:
    enum class Split { byKey, byDepthAndKey };
    explicit NodeColorGroups(Split split) : split_(split) {}

    // The group of `color` (at `depth`, which counts only when grouping by
    // depth): its number, and whether this call opened it.
    std::pair<std::size_t, bool> slot(const QColor& color, std::int64_t depth = 0);

    // The group of `color` in `groups`, appending `make()` when this call
    // opens it; `groups` is the vector the numbers index.
    template <class Group, class Make>
    Group& in(std::vector<Group>& groups, const QColor& color, std::int64_t depth, Make&& make) {
        const auto [index, opened] = slot(color, depth);
        if (opened) groups.push_back(make());
        return groups[index];
    }

  private:
    Split split_;
    std::unordered_map<QRgb, std::uint32_t> keys_;
    std::map<std::pair<std::int64_t, std::uint32_t>, std::size_t> index_;
};

}  // namespace tarnwick
