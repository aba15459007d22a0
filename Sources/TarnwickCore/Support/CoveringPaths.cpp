#include "TarnwickCore/Support/CoveringPaths.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_map>

namespace tarnwick {

std::vector<std::size_t> coveringPathIndexes(std::span<const std::string> paths) {
    std::vector<std::size_t> order(paths.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // A path sorts after every path above it, so the covering path of each
    // is accepted before it is looked at.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return paths[a] < paths[b]; });
    // Views into `paths`, which stays as it is: no copy per path.
    std::unordered_map<std::string_view, std::size_t> accepted;
    accepted.reserve(paths.size());
    std::vector<std::size_t> covering(paths.size());
    for (const std::size_t index : order) {
        const std::string_view path = paths[index];
        auto found = accepted.find(path);
        for (std::size_t i = 0; i < path.size() && found == accepted.end(); ++i) {
            if (path[i] == '/') found = accepted.find(path.substr(0, i));
        }
        if (found != accepted.end()) {
            covering[index] = found->second;
        } else {
            accepted.emplace(path, index);
            covering[index] = index;
        }
    }
    return covering;
}

}  // namespace tarnwick
