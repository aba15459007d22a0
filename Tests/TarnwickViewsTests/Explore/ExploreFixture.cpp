/*
 * Builds an application model over fakes and keeps each Trash request unanswered until a test
 * answers it. The constructor runs build(), which first tears down what an earlier build left,
 * then wires the services, the file actions and the context to the fixture's own members. Tests
 * then adopt a tree, act on the model or a view, and call answerTrash() or settle() to let the
 * results arrive. Views hold references into the model, so they must be gone before build() runs
 * again.
 */
#include "TarnwickViewsTests/Explore/ExploreFixture.h"

#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>

#include "AppSupport/QuietModel.h"
#include "Tarnwick/Support/BackgroundTask.h"

namespace tarnwick::testing {

ExploreFixture::ExploreFixture() {
    build();
}

ExploreFixture::~ExploreFixture() {
    tearDown();
}

// The order matters. The context goes first because it points at the model and its file actions
// point at the preview. The model is then shut down before it is destroyed, waiting answers are
// dropped, and pool work and queued calls are drained. Recorded requests, clipboard texts and help
// calls are kept across a rebuild.
void ExploreFixture::tearDown() {
    context = {};
    // The first build() comes here with no model yet.
    if (model) model->shutDown();
    model.reset();
    trashAnswers.clear();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    preview.reset();
}

void ExploreFixture::build(FullDiskAccessStatus status) {
    tearDown();
    *access = status;
    model = makeQuietModel(
        [list = volumes] {
            // The list is read through the shared pointer on each call, so setVolumes() can change
            // it after the model exists.
            return VolumeReading{*list, std::nullopt};
        },
        {},
        [this](AppModel::Services& services) {
            services.clock = clock;
            services.presenter = presenter;
            services.fullDiskAccessProbe = [answer = access] { return *answer; };
            services.trashAction = [this](std::vector<FileURL> urls, bool,
                                          std::function<void(TrashResult)> done) {
                trashRequests.push_back(urls);
                // The answer carries a copy of the URLs. Unless the result is cancelled, it
                // reports them all as moved, replacing whatever list the test passed in; no file
                // is touched.
                trashAnswers.push_back([urls, done = std::move(done)](TrashResult result) {
                    if (!result.cancelled) result.succeeded = urls;
                    done(std::move(result));
                });
            };
        });
    // Made before the file actions, which capture its raw pointer.
    preview = std::make_unique<PreviewController>();
    FileActions::Services actions;
    actions.presenter = presenter;
    actions.desktop = desktop;
    actions.clipboard = [this](const QString& text) { clipboard.push_back(text); };
    actions.preview = [preview = preview.get()](const std::vector<FileURL>& urls) { preview->toggle(urls); };
    actions.fullDiskAccessHelp = [this] { ++accessHelpCalls; };
    context = {};
    context.model = model.get();
    context.fileActions = std::make_shared<FileActions>(std::move(actions));
    context.clock = clock;
    context.presenter = presenter;
    context.desktop = desktop;
    settle();
}

NodeRef ExploreFixture::adopt(TreeBuilder& builder) {
    model->scanRoad().adopt(std::make_shared<const ScanResult>(builder.buildResult()));
    return model->scanRoad().scanRoot();
}

NodeRef ExploreFixture::node(const std::string& relative) const {
    return nodeAt(model->scanRoad().scanRoot(), relative);
}

void ExploreFixture::setVolumes(std::vector<VolumeInfo> list) {
    *volumes = list;
    model->environment().refreshVolumes();
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->environment().volumes() == list; }, 5000));
}

void ExploreFixture::answerTrash(bool declined) {
    // A request whose items may lie in a home scanned by another path is
    // sent once those folders are looked for on a worker.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !trashAnswers.empty(); }, 5000));
    // Taken out of the vector before it is called, so a new request made during the answer can be
    // stored without disturbing the running one.
    auto answer = std::move(trashAnswers.front());
    trashAnswers.erase(trashAnswers.begin());
    TrashResult result;
    result.cancelled = declined;
    answer(std::move(result));
}

void ExploreFixture::settle() {
    // The model's own work (the search for the Trash folders after a scan is
    // adopted) runs on the long-work pool.
    longWorkPool().waitForDone();
    // Pools are drained before events, since finished jobs may leave calls in the queue. The
    // second pass handles what the first one posted.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

}  // namespace tarnwick::testing
