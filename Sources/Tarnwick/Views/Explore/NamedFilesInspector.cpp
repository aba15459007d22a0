/*
 * Builds, once and in its constructor, a top-to-bottom column of widgets about the multi-name
 * files that one folder wholly holds. The folder is asked first for its totals, which feed the
 * title and the reclaimable figure; the file list then comes from the tree's link index, one label
 * per link group. The two meet again at the end, where the total less the listed files gives the
 * closing count. Nothing updates afterwards, so other removals need a new widget.
 */
#include "Tarnwick/Views/Explore/NamedFilesInspector.h"

#include <QVBoxLayout>

#include <span>
#include <string>

#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/SectionLabel.h"
#include "Tarnwick/Views/Components/StatRow.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Visualizations/NodeRows.h"
#include "TarnwickCore/Layout/TreemapLayout.h"
#include "TarnwickCore/Scan/LinkIndex.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {

namespace {

// `path` below `folder`'s path: the part people need beside the folder's name.
std::string belowFolder(const std::string& folderPath, const std::string& path) {
    // The strict size test also guards the read of `path[folderPath.size()]` below. A path that
    // does not start with the folder's comes back whole.
    if (path.size() > folderPath.size() && path.compare(0, folderPath.size(), folderPath) == 0) {
        // For folder "/a/b" and path "/a/b/c.txt" the character at 4 is the slash, so the name
        // starts at 5 and "c.txt" is left. For folder "/" the slash is already part of the prefix:
        // the character at 1 belongs to the name, which starts there.
        const std::size_t start =
            path[folderPath.size()] == '/' ? folderPath.size() + 1 : folderPath.size();
        return path.substr(start);
    }
    return path;
}

}  // namespace

NamedFilesInspector::NamedFilesInspector(NodeRef folder, const RemovedNodes& removed,
                                         QWidget* parent)
    : QWidget(parent), folder_(std::move(folder)) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    // The parameter has been moved from by now, so only `folder_` may be read. A null folder gives
    // a null tree and empty totals.
    const FileTree* tree = folder_ ? folder_->tree() : nullptr;
    const FileTree::NamedFilesHere here =
        folder_ ? namedFilesShown(*folder_, removed) : FileTree::NamedFilesHere{};
    title_ = utf8Text(namedFilesTitle(here.fileCount));
    auto* title =
        new style::Label(title_, style::font(15, QFont::DemiBold), style::Tone::primary, this);
    title->setWordWrap(true);
    box->addWidget(title);
    if (folder_) {
        auto* where = new style::Label(utf8Text(utf8Lossy(folder_->path())), style::font(11),
                                       style::Tone::secondary, this);
        where->setWordWrap(true);
        box->addWidget(where);
    }
    box->addWidget(new StatRow(QStringLiteral("Reclaimable"),
                               utf8Text(ByteFormatter::string(here.reclaimable, "0 bytes")),
                               std::nullopt, this));
    auto* note =
        new style::Label(QStringLiteral("Deleting any one name frees nothing: the folder frees "
                                        "these files, as all their names go with it."),
                         style::font(11), style::Tone::secondary, this);
    note->setWordWrap(true);
    box->addWidget(note);
    // `tree` is null whenever `folder_` is, so past this line both can be dereferenced.
    if (tree == nullptr || here.fileCount == 0) return;

    box->addWidget(new SectionLabel(QStringLiteral("Files"), this));
    const std::string folderPath = folder_->path();
    // Asked once for the whole folder: when nothing under it is removed, the loop skips the look
    // at every name of every group.
    const bool checkRemoved = !removed.isEmpty() && removed.intersectsSubtree(*folder_);
    // Only the listed files' paths are made: a folder may hold a hundred
    // thousand such files, whose paths take tens of milliseconds to build.
    // The others are counted from the entry's own figure.
    const std::span<const FileTree::LinkGroup> groups = tree->linkGroups();
    for (const std::uint32_t index : tree->linkIndex().groupsHeldBy(folder_.get())) {
        if (files_.size() >= kListedFiles) break;
        const FileTree::LinkGroup& group = groups[index];
        if (checkRemoved) {
            bool gone = false;
            // One gone name is enough to leave the file out, so the loop stops at the first.
            for (std::uint32_t i = 0; i < group.nameCount && !gone; ++i) {
                // A name inside a collapsed folder goes with that folder.
                const FileNode* name = tree->linkName(group.firstName + i).node;
                gone = name == nullptr || removed.contains(*name);
            }
            if (gone) continue;
        }
        const std::vector<std::string> names = tree->linkGroupPaths(group);
        QStringList lines;
        for (const std::string& path : names)
            lines.push_back(utf8Text(utf8Lossy(belowFolder(folderPath, path))));
        auto* file = new style::Label(lines.join(QLatin1Char('\n')), style::font(12),
                                      style::Tone::primary, this);
        file->setWordWrap(true);
        QStringList full;
        for (const std::string& path : names) full.push_back(utf8Text(utf8Lossy(path)));
        file->setToolTip(full.join(QLatin1Char('\n')));
        box->addWidget(file);
        // Moves `lines` away, so it has to follow the join that fills the label.
        files_.push_back(std::move(lines));
    }
    // With 250 files and 200 listed this is 50, shown as "and 50 more". Both sides are signed, so
    // a smaller total gives a negative number and no line, not a huge one.
    const std::int64_t more = here.fileCount - static_cast<std::int64_t>(files_.size());
    if (more > 0) {
        box->addWidget(new style::Label(QStringLiteral("and %1 more").arg(more), style::font(12),
                                        style::Tone::secondary, this));
    }
}

}  // namespace tarnwick
