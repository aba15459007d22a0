// LinkedFiles: a file of the user's whose name is a symbolic link, as dotfile
// managers make them, for the tests of the stores that write such files: the
// shapes of link they make, the check that a write went through the link,
// and the look-alikes of a write's temporary files that a write must leave.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "Support/TempDir.h"

namespace tarnwick::testing {

// How the name leads to the file.
enum class LinkShape {
    plain,     // no link: the name is the file itself
    absolute,  // name -> /…/dotfiles/<name>
    relative,  // name -> ../dotfiles/<name>, read from the link's folder
    chain,     // name -> ../dotfiles/<name> -> real/<name>: the second target read from its own link's folder
    dangling,  // name -> ../dotfiles/missing: no file at the end
};

// A name in a fixture that leads to a file elsewhere.
struct LinkedFile {
    std::string link;      // the name the program writes (the first link)
    std::string linkText;  // what that link holds (empty for `plain`)
    std::string target;    // the regular file at the end of the chain (absent for `dangling`)
};

// Makes, under `root`, the link `linkFolder`/`name` (`linkFolder` relative to
// the root) of the shape `shape`, leading into the folder "dotfiles" beside
// `linkFolder`, and (but for `dangling`) the file at its end with `contents`
// and the permission bits `mode`. Aborts the test process on failure.
LinkedFile makeLinkedFile(const TempDir& root, const std::string& linkFolder, const std::string& name,
                          LinkShape shape, const std::string& contents, mode_t mode);

// The empty text when `file`'s link still holds what it held (for `plain`:
// the name is still the file) and, unless it dangles, leads to a regular file
// of permission bits `mode` holding `contents`, with no other file left
// beside that file but the stores' lock file (the name + ".lock"); else what
// differs.
std::string checkWrittenThroughLink(const LinkedFile& file, const std::string& contents, mode_t mode);

// How the user left a file, for the rows of a file that may not be replaced.
struct UserFileMode {
    const char* what;
    mode_t mode;          // the file's permission bits
    bool readOnlyFolder;  // whether the folder it lies in is made read-only (0555) too
    bool written;         // whether a write replaces it
};
inline constexpr UserFileMode kUserFileModes[] = {
    {"a file of mode 0640", 0640, false, true},
    {"a file of mode 0444", 0444, false, false},
    {"a file of mode 0640 in a folder of mode 0555", 0640, true, false},
};

// While it lives, and when `close` is true, the folder of `file`'s target has
// the mode 0555; the stores' lock file (the name + ".lock") is made before,
// so that only the write meets the closed folder. The mode is given back
// at the end, so that the fixture can be removed.
class ReadOnlyFolder {
  public:
    ReadOnlyFolder(const LinkedFile& file, bool close);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  private:
    std::string folder_;  // empty when nothing was closed
};

// Files of the shape of a write's temporary files (".", a name, ".tmp-", 12
// lower-case hex digits), last written long enough ago to count as left
// behind, planted beside `file`'s target, where its writes go.
struct PlantedTemporaries {
    std::string own;                  // one of the file's own name: a write's leftover, to be swept
    std::vector<std::string> others;  // the user's files that only look like temporaries, to be kept
};
PlantedTemporaries plantStaleTemporaries(const LinkedFile& file);

// The empty text when `planted.own` is gone and every one of `others` is
// still there with what it held; else what differs. Then removes the others,
// so that `checkWrittenThroughLink` may look at the folder.
std::string checkOnlyOwnTemporarySwept(const PlantedTemporaries& planted);

// The whole content of `path` (links followed), or the empty text.
std::string readWhole(const std::string& path);

}  // namespace tarnwick::testing
