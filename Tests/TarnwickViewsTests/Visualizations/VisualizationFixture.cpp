/*
 * Puts a tree into a model as a finished scan and hands out what a visualization needs to run on
 * it, with fakes behind the file actions. `root` is null until `show` is called, so that comes
 * before `node` or building a view. `context` and the callbacks point into the fixture, which has
 * to outlive whatever is built from them.
 */
#include "TarnwickViewsTests/Visualizations/VisualizationFixture.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include "AppSupport/QuietModel.h"

namespace tarnwick::testing {

VisualizationFixture::VisualizationFixture() {
    model = makeQuietModel({}, {}, [this](AppModel::Services& services) { services.clock = clock; });
    // The trees the tests build give logical sizes; a test of another mode sets it.
    model->mirrors().setSizeMode(SizeMode::apparent);
    FileActions::Services services;
    services.presenter = presenter;
    services.desktop = desktop;
    services.preview = [this](const std::vector<FileURL>& urls) { preview.toggle(urls); };
    services.clipboard = [this](const QString& text) { clipboard.push_back(text); };
    context.model = model.get();
    context.fileActions = std::make_shared<FileActions>(services);
    context.icons = &icons;
    context.preview = &preview;
    context.clock = clock;
    context.presenter = presenter;
    context.desktop = desktop;
}

VisualizationFixture::~VisualizationFixture() = default;

NodeRef VisualizationFixture::show(TreeBuilder& builder) {
    model->scanRoad().adopt(std::make_shared<const ScanResult>(builder.buildResult()));
    // Read back from the model, so tests compare against the very nodes the views get.
    root = model->scanRoad().scanRoot();
    return root;
}

NodeRef VisualizationFixture::node(const std::string& relative) const { return nodeAt(root, relative); }

VisualizationParts VisualizationFixture::parts() const {
    AppModel* app = model.get();
    // The callback for trashing holds the bare model pointer, so the parts must not outlive the
    // model.
    return {app->navigation(), app->mirrors(), app->cleanup(), app->scanRoad(), app->environment(),
            NodeMeasure(app->mirrors(), app->cleanup(), app->environment()), app->clock(),
            [app](const NodeRef& node) { app->trash(node); }, app->linkIndexBuilds()};
}

void VisualizationFixture::hover(QWidget* widget, QPointF point) {
    QMouseEvent move(QEvent::MouseMove, point, widget->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // Delivered directly, so the widget has handled the move when this returns.
    QCoreApplication::sendEvent(widget, &move);
}

bool VisualizationFixture::waitUntil(const std::function<bool()>& condition) {
    // At most 500 waits of 10 ms, about five seconds. The condition is tested again at the end, so
    // a timeout returns false.
    for (int i = 0; i < 500 && !condition(); ++i) QTest::qWait(10);
    return condition();
}

void VisualizationFixture::drainDueTimers() {
    // A zero timer made now fires after every zero timer made before it.
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    waitUntil([&fired] { return fired; });
}

}  // namespace tarnwick::testing
