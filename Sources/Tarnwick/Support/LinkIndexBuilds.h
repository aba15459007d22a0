// LinkIndexBuilds: the link index of a scan's tree built on the pool, and the
// interface told when it is ready.
//
// A tree's link index (`FileTree::linkIndex`) is built by its first reader,
// and a reader that comes during the build waits for it: tenths of a second
// on a tree with a hundred thousand linked files. The readers on the GUI
// thread never ask for it that way: they ask here (`ensureBuilt`), which
// never waits and starts the build on the pool when it is not under way,
// show what they know without the index while the answer is no, and update
// on `built`. The session makes one and hands it to every reader of its
// trees (`AppModel::linkIndexBuilds`); a test makes its own. GUI thread only.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

#include "TarnwickCore/Scan/FileNode.h"

namespace tarnwick {

class LinkIndexBuilds : public QObject {
    Q_OBJECT

  public:
    // Runs a build's work (`build`, which reports `built` itself) somewhere
    // off the GUI thread.
    using Starter = std::function<void(std::function<void()> build)>;

    // No build under way; builds run on the pool. GUI thread.
    explicit LinkIndexBuilds(QObject* parent = nullptr) : QObject(parent) {}

    // Whether `tree`'s link index may be read now without waiting: it is
    // built, or the tree (or null) has no link groups. When not, the build
    // is started unless it is under way, and `built` follows on the GUI
    // thread. Never waits.
    bool ensureBuilt(const FileTree* tree);

    // Where builds run from now on: the pool (`runInBackground`), or, for a
    // test that holds a build until it lets it go, `starter` (null: the pool
    // again).
    void setStarter(Starter starter) { starter_ = std::move(starter); }

  signals:
    // `tree`'s link index is built. Compare the address only: the tree may
    // be gone by the time this arrives.
    void built(const FileTree* tree);

  private:
    void reportBuilt(const FileTree* tree);

    // The trees whose build was started and has not reported yet.
    std::vector<std::weak_ptr<const FileTree>> building_;
    Starter starter_;
};

}  // namespace tarnwick
