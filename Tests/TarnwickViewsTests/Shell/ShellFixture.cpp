#include "TarnwickViewsTests/Shell/ShellFixture.h"

#include "AppSupport/QuietModel.h"
#include "Support/TreeBuilder.h"
#include "Tarnwick/App/AppStartup.h"
#include "Tarnwick/Services/DefaultsChanges.h"
#include "Tarnwick/Services/UpdaterService.h"
#include "Tarnwick/Support/GuiThread.h"
#include "Tarnwick/Views/Shell/AppMenus.h"

namespace tarnwick::testing {

ShellFixture::ShellFixture() = default;

ShellFixture::~ShellFixture() { tearDown(); }

void ShellFixture::tearDown() {
    // The window points at the model and the defaults: it goes first, the
    // model last.
    window.reset();
    content = {};
    commands.reset();
    context = {};
    defaults.reset();
    if (model) model->shutDown();
    model.reset();
}

void ShellFixture::build(FullDiskAccessStatus status) {
    tearDown();
    *probeAnswer = status;
    AppModel::Services services = quietServices();
    store = services.settingsStore;
    services.fullDiskAccessProbe = [answer = probeAnswer, calls = probeCalls] {
        ++*calls;
        return *answer;
    };
    services.appearanceHook = [calls = appearanceCalls](AppTheme) { ++*calls; };
    // Every item moves; as with the real action, the answer comes later,
    // through the event loop.
    services.trashAction = [](std::vector<FileURL> urls, bool, std::function<void(TrashResult)> done) {
        TrashResult result;
        result.succeeded = std::move(urls);
        postToGuiThread([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
    };
    model = std::make_unique<AppModel>(std::move(services));
    defaults = std::make_unique<DefaultsChanges>(store);
    context = {};
    context.model = model.get();
    context.defaultsChanges = defaults.get();
    context.settingsStore = store;
    context.clock = model->clock();
    context.fileActions = fileActions;
    // As the composition root does: the commands over the context, handed to
    // the window.
    CommandContext commandContext;
    commandContext.app = &context;
    editFocusedWidget(commandContext);
    commands = std::make_unique<AppCommands>(std::move(commandContext));
    context.commands = commands.get();
    window = std::make_unique<MainWindow>(commands.get());
    // As the entry does: the system's inert update service, held only here.
    ContentView::Services contentServices;
    contentServices.updater = std::make_shared<InertUpdaterService>(store);
    contentServices.pages = pages;
    content = installMainContent(*window, context, std::move(contentServices));
    connectSession(*window, *model, defaults.get());
}

void ShellFixture::showTree(const std::string& rootPath, std::int64_t bytes) {
    TreeBuilder builder(rootPath);
    builder.file("a/b/file", bytes, {.allocatedSize = bytes + 8192});
    builder.file("other.bin", 10);
    model->scanRoad().adopt(std::make_shared<const ScanResult>(builder.buildResult()));
}

NodeRef ShellFixture::node(const std::string& relative) const {
    return nodeAt(model->scanRoad().scanRoot(), relative);
}

}  // namespace tarnwick::testing
