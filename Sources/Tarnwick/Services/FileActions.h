// FileActions: the application's file operations that every screen shares:
// the one road by which items go to the Trash (de-duplication, refusals,
// grades, confirmation, the move, the files-changed signal), emptying the
// Trash, showing items in the file manager, opening them, opening a terminal
// in a folder, the Preview, copying paths, and URL de-duplication.
//
// A FileActions takes its seams (presenter, desktop services, home folder,
// Trash service, files-changed signal, Preview) from the composition root;
// tests make their own with fakes. Paths stay raw bytes throughout.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "Tarnwick/Support/FileURL.h"
#include "Tarnwick/Support/TrashResult.h"
#include "Tarnwick/Services/Presenter.h"
#include "Tarnwick/Services/TrashPolicy.h"
#include "TarnwickCore/Platform/FileInspection.h"
#include "TarnwickCore/Platform/KnownFolder.h"
#include "TarnwickCore/Reclaim/TrashService.h"

namespace tarnwick {

class DesktopServices;
class FileChanges;

class FileActions {
  public:
    // The time emptying the Trash may take.
    static constexpr double kEmptyTrashTimeout = 120.0;
    // The items a Trash request screens or moves between two looks at its
    // progress's cancel switch.
    static constexpr std::size_t kTrashChunk = 256;

    struct Services {
        // Confirmations. Null: every confirmation answers as declined.
        std::shared_ptr<Presenter> presenter;
        // The desktop. Null: showing, opening and terminals do nothing.
        std::shared_ptr<DesktopServices> desktop;
        // The home folder (raw bytes). Empty: `platform::currentUserHome()`.
        std::string home;
        // Makes the Trash service; called off the GUI thread. Empty:
        // `TrashService(home)`.
        std::function<TrashService()> trashService;
        // Empties the Trash through the service; called off the GUI thread
        // after the user confirmed. Empty: `emptyTrash(kEmptyTrashTimeout)`.
        std::function<EmptyTrashOutcome(const TrashService&)> emptyOperation;
        // The mount table read for the refused mount points.
        std::string mountInfoPath = "/proc/self/mountinfo";
        // Puts text on the clipboard. Empty: the application's clipboard.
        std::function<void(const QString&)> clipboard;
        // Toggles the Preview with the items (the composition root hands the
        // Preview window's controller here). Empty: the Preview does nothing.
        std::function<void(const std::vector<FileURL>&)> preview;
        // Told when items moved to the Trash or the Trash was emptied (or
        // an emptying that timed out or failed removed some items). Null:
        // nobody is told. It must outlive
        // this object or be deleted on the GUI thread (a late post is then
        // dropped).
        FileChanges* fileChanges = nullptr;
        // Helps the user grant Full Disk Access. Empty: does nothing, as on
        // Linux, where access is always granted and no control asks for it.
        std::function<void()> fullDiskAccessHelp;
        // Examines an item, a final symbolic link followed (whether it is a
        // folder, a program); called off the GUI thread. Empty:
        // `platform::inspectEntry(path, true)`.
        std::function<std::optional<platform::EntryFacts>(const std::string& path)> inspect;
    };

    explicit FileActions(Services services);

    // The desktop services these actions use; may be null.
    const std::shared_ptr<DesktopServices>& desktop() const { return services_.desktop; }

    // --- The Trash -------------------------------------------------------------

    // Moves the items to the Trash: drops repeated paths, refuses protected
    // applications, critical system locations and the home folder (into
    // `failed`, without an alert), grades the rest, asks when `confirm` or any
    // item is not safe, moves them in order, and posts the files-changed
    // signal when something moved. Each item is graded and moved as the same
    // path: its folder resolved (symbolic links followed) when the request
    // is screened, its last name as written. `done` runs exactly once, later, on the GUI thread; `succeeded`
    // holds the URLs as passed. Returns at once; GUI thread.
    //
    // When `done` carries a progress, the request counts there the items
    // screened, then the items moved, and checks it between chunks of
    // `kTrashChunk` items: cancelled before the move, nothing moves and the
    // result is `cancelled`; cancelled during the move, it stops after the
    // chunk under way and reports what moved (`notTried` counts the rest).
    void moveToTrash(std::vector<FileURL> urls, bool confirm, TrashCompletion done);
    // The same with a guard per URL (`guards[i]` for `urls[i]`; missing
    // entries are none): a guarded item moves only while its guard holds at
    // its rename (`platform::TrashGuard`), else it fails with the guard's
    // reason. A repeated path keeps the guard of its first URL.
    void moveToTrash(std::vector<FileURL> urls, TrashGuards guards, bool confirm, TrashCompletion done);
    // Asks, counts the Trash items, then empties the Trash (bounded by
    // `kEmptyTrashTimeout`), off the GUI thread; posts the files-changed signal
    // when it emptied, or when it timed out or failed after removing items
    // (the Trash holds fewer than before, or cannot be counted). `done` runs
    // once, later, on the GUI thread.
    void emptyTrash(std::function<void(EmptyTrashResult)> done);

    // The confirmation of a Trash request for `urls` with their plan: with a
    // critical item the "System File Warning" with the plan's reason lines, a
    // blank line and the names as the plain question lists them (the items
    // with a personal reason first); else the plain question. The list names
    // 8 items at most; with more, the detailed text lists every item, one a
    // line by its whole path, with `home` (either of its forms) as "~".
    // Names and paths are `utf8NameInLine`. Reads nothing.
    static Confirmation trashConfirmation(const std::vector<FileURL>& urls, const TrashPlan& plan,
                                          const KnownFolder& home = {});
    // The confirmation of emptying the Trash.
    static Confirmation emptyTrashConfirmation();

    // --- Other actions ---------------------------------------------------------

    // Shows the items in the file manager; an empty list does nothing.
    void revealInFileManager(const std::vector<FileURL>& urls);
    // Opens the item with its default application. An executable regular file
    // or a ".desktop" file opens only after the user confirms. Returns at
    // once: the item is examined off the GUI thread, and nothing opens when
    // this object is gone by then.
    void open(const FileURL& url);
    // The confirmation asked before opening a program.
    static Confirmation openProgramConfirmation(const FileURL& url);
    // Opens a terminal in `terminalFolder(url)`; a failed launch says nothing.
    // Returns at once, like `open`.
    void openInTerminal(const FileURL& url);
    // Whether a terminal can be opened: desktop services with a terminal
    // installed.
    bool canOpenTerminal() const;
    // The URL itself when it is an existing folder, else its parent. Reads
    // the file system; any thread.
    static std::string terminalFolder(const FileURL& url);
    // Toggles the Preview with these items; an empty list does nothing.
    void preview(const std::vector<FileURL>& urls);
    // Puts the paths, one per line, on the clipboard; an empty list does
    // nothing. Non-UTF-8 bytes are replaced.
    void copyPath(const std::vector<FileURL>& urls);
    // Helps the user grant Full Disk Access through the installed hook;
    // without one it does nothing. GUI thread.
    void showFullDiskAccessHelp();

    // The URLs without later ones of an already seen standardized path; the
    // kept URLs are unchanged. Pure; any thread.
    static std::vector<FileURL> uniqueURLs(const std::vector<FileURL>& urls);

  private:
    Services services_;
    // Expires with this object: an examination that answers later then
    // changes nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tarnwick
