// HighlightIndex: which nodes the enabled highlight filters mark, with the
// per-node answers remembered.
#pragma once

#include <set>
#include <string>

namespace tarnwick {

// GUI thread only.
class HighlightIndex {
  public:
    // Makes the filters with these ids the active ones; drops the remembered
    // answers when the active filters changed.
    void update(const std::set<std::string>& enabledIDs) {
        if (enabledIDs == active_) return;
        active_ = enabledIDs;
        clearCache();
    }
    // Forgets every remembered answer.
    void clearCache() { ++cacheClears_; }
    int cacheClears() const { return cacheClears_; }

  private:
    std::set<std::string> active_;
    int cacheClears_ = 0;
};

}  // namespace tarnwick
