// ShellFixture: a quiet model with a chosen Full Disk Access status and a
// Trash action that answers at once, in a main window filled with its content.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Tarnwick/Intents/AppCommands.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Views/Shell/ContentView.h"
#include "Tarnwick/Views/Shell/MainWindow.h"
#include "TarnwickCore/Store/SettingsStore.h"

namespace tarnwick::testing {

class ShellFixture : public ::testing::Test {
  protected:
    ShellFixture();
    ~ShellFixture() override;

    // Builds the model and the window, after tearing down those of an earlier
    // call; `status` is what the probe answers.
    void build(FullDiskAccessStatus status = FullDiskAccessStatus::granted);
    // Shows a hand-built tree: a root folder `rootPath` with "a/b/file" of
    // `bytes` logical bytes (8192 more on disk) and "other.bin" of 10 bytes.
    void showTree(const std::string& rootPath = "/scans/Downloads", std::int64_t bytes = 1'230'000'000);
    // The node at `relative` below the shown root.
    NodeRef node(const std::string& relative) const;

    std::shared_ptr<SettingsStore> store;
    std::shared_ptr<FullDiskAccessStatus> probeAnswer = std::make_shared<FullDiskAccessStatus>();
    std::shared_ptr<int> probeCalls = std::make_shared<int>(0);
    std::shared_ptr<int> appearanceCalls = std::make_shared<int>(0);
    // The file actions the window and its content are built with; null:
    // none (a test sets them before `build`).
    std::shared_ptr<FileActions> fileActions;
    // The screens the content is built with (a test sets them before
    // `build`).
    WorkspacePages pages = WorkspacePages::standard();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<DefaultsChanges> defaults;
    // What the window was built with: the model, the defaults, the file
    // actions and the commands.
    AppContext context;
    // The command table over `context`, made as the composition root makes it.
    std::unique_ptr<AppCommands> commands;
    std::unique_ptr<MainWindow> window;
    MainContent content;

  private:
    // Destroys the window, the commands, the defaults and the model, in that
    // order.
    void tearDown();
};

}  // namespace tarnwick::testing
