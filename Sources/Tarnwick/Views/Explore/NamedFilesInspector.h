// NamedFilesInspector: the inspector of a folder's entry for the files whose
// names all lie in it (in the reclaimable mode, the one row, cell or bar
// that shows them): what the folder frees through them, and each file with
// its names.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

#include "TarnwickCore/Scan/RemovedNodes.h"
#include "TarnwickCore/Scan/ScanTypes.h"

namespace tarnwick {

class NamedFilesInspector : public QWidget {
    Q_OBJECT
  public:
    // Files listed at most; further ones are counted in one line.
    static constexpr std::size_t kListedFiles = 200;

    // `folder`'s entry as shown with `removed` (a file one of whose names is
    // removed is left out).
    NamedFilesInspector(NodeRef folder, const RemovedNodes& removed, QWidget* parent = nullptr);

    const NodeRef& folder() const { return folder_; }
    // The title, "N files with all their names here".
    QString title() const { return title_; }
    // The listed files: each file's names, below the folder, one line each.
    const std::vector<QStringList>& files() const { return files_; }

  private:
    NodeRef folder_;
    QString title_;
    std::vector<QStringList> files_;
};

}  // namespace tarnwick
