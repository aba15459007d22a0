#include "TarnwickCore/Reclaim/CleanupRuleEvaluator.h"

#include <optional>
#include <unordered_set>

#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick::RuleEvaluator {

namespace {

struct Prepared {
    const CleanupRule* rule = nullptr;
    std::optional<std::string> locationPrefix;  // expanded and normalized
    std::unordered_set<FileCategory> categories;
    std::unordered_set<std::string> extensions;
};

struct Frame {
    const FileNode* node = nullptr;
    // One flag per prepared rule: true when that rule already matched this
    // node or an ancestor, so it is not tested below.
    std::vector<bool> suppressed;
};

// Whether `days` whole days of 86,400 s lie strictly before the interval
// from `seconds` to `nowSeconds`; never for an unknown time.
bool olderThan(double seconds, std::int64_t days, double nowSeconds) {
    if (seconds == FileNode::missingTime) return false;
    return static_cast<double>(days) * 86'400.0 < nowSeconds - seconds;
}

// `path` is the node's path, built on first need and shared by the rules
// tested against the same node.
bool matches(const Prepared& prepared, const FileNode& node, double nowSeconds,
             std::optional<std::string>& path) {
    const CleanupRule& rule = *prepared.rule;
    if (prepared.locationPrefix) {
        if (!path) path = node.path();
        if (!PathUtil::isAtOrUnder(*path, *prepared.locationPrefix)) return false;
    }
    if (!prepared.categories.empty() && !prepared.categories.contains(node.category())) {
        return false;
    }
    if (!prepared.extensions.empty()) {
        const std::string extension = PathUtil::fileExtension(node.name());
        if (extension.empty() || !prepared.extensions.contains(extension)) return false;
    }
    if (rule.minimumSize && node.size() < *rule.minimumSize) return false;
    if (rule.olderThanDays &&
        !olderThan(node.modificationSeconds(), *rule.olderThanDays, nowSeconds)) {
        return false;
    }
    if (rule.lastOpenedBeforeDays &&
        !olderThan(node.accessSeconds(), *rule.lastOpenedBeforeDays, nowSeconds)) {
        return false;
    }
    return true;
}

}  // namespace

std::vector<RuleMatch> evaluate(const std::vector<CleanupRule>& rules, const NodeRef& root,
                                Date now, std::string_view homePath, std::stop_token stop,
                                const VisitedCallback& visited) {
    std::vector<Prepared> prepared;
    for (const CleanupRule& rule : rules) {
        if (rule.isEnabled) prepared.push_back({&rule, {}, {}, {}});
    }
    if (prepared.empty() || !root) return {};

    const std::string home = PathUtil::normalizedPathKey(homePath);
    for (Prepared& entry : prepared) {
        const CleanupRule& rule = *entry.rule;
        if (rule.locationPrefix) {
            entry.locationPrefix =
                PathUtil::normalizedPathKey(PathUtil::expand(*rule.locationPrefix, home));
        }
        entry.categories.insert(rule.categories.begin(), rule.categories.end());
        entry.extensions.insert(rule.extensions.begin(), rule.extensions.end());
    }

    const double nowSeconds = secondsSinceReferenceDate(now);
    std::vector<std::vector<const FileNode*>> found(prepared.size());
    std::vector<Frame> stack;
    stack.push_back({root.get(), std::vector<bool>(prepared.size(), false)});
    std::int64_t visitedCount = 0;
    while (!stack.empty()) {
        if (++visitedCount % kVisitedReportInterval == 0) {
            if (stop.stop_requested()) break;
            if (visited) visited(visitedCount);
        }
        Frame frame = std::move(stack.back());
        stack.pop_back();
        bool allSuppressed = true;
        std::optional<std::string> path;
        for (std::size_t i = 0; i < prepared.size(); ++i) {
            if (!frame.suppressed[i] && matches(prepared[i], *frame.node, nowSeconds, path)) {
                found[i].push_back(frame.node);
                frame.suppressed[i] = true;
            }
            allSuppressed = allSuppressed && frame.suppressed[i];
        }
        if (allSuppressed) continue;
        // Last child pushed first, so that children come off the stack in
        // their stored order and the matches are in pre-order.
        const auto children = frame.node->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            stack.push_back({*it, frame.suppressed});
        }
    }

    std::vector<RuleMatch> matchesOut;
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        if (found[i].empty()) continue;
        RuleMatch match;
        match.rule = *prepared[i].rule;
        match.nodes.reserve(found[i].size());
        for (const FileNode* node : found[i]) {
            match.nodes.emplace_back(root, node);  // shares ownership of the tree
            match.totalSize += node->size();
            match.reclaimableSize += node->reclaimableSize();
        }
        match.itemCount = static_cast<std::int64_t>(found[i].size());
        matchesOut.push_back(std::move(match));
    }
    return matchesOut;
}

std::shared_ptr<RuleEvaluationJob> start(std::vector<CleanupRule> rules, NodeRef root, Date now,
                                         std::string homePath, JobCompletion completion) {
    return RuleEvaluationJob::start(
        [rules = std::move(rules), root = std::move(root), now,
         homePath = std::move(homePath)](RuleEvaluationJob::State& state) {
            const std::stop_token stop = state.stopToken();
            auto matches = evaluate(rules, root, now, homePath, stop,
                                    [&state](std::int64_t count) { state.publishProgress(count); });
            if (stop.stop_requested()) return JobOutcome::cancelled();
            state.setValue(std::make_shared<const std::vector<RuleMatch>>(std::move(matches)));
            return JobOutcome::succeeded();
        },
        std::move(completion));
}

}  // namespace tarnwick::RuleEvaluator
