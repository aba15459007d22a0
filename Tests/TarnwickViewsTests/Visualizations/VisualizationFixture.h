// VisualizationFixture: a quiet model on a fake clock with a file-action road
// over fakes (presenter, desktop, clipboard, Preview), an icon cache, and the
// context the visualizations are built with; `show` puts a hand-built tree on
// screen as a finished scan.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>

#include <functional>

#include <memory>
#include <string>
#include <vector>

#include "AppSupport/FakeClock.h"
#include "AppSupport/FakeDesktopServices.h"
#include "AppSupport/FakePresenter.h"
#include "Support/TreeBuilder.h"
#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/IconCache.h"
#include "Tarnwick/Models/PreviewController.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Views/Visualizations/VisualizationParts.h"

namespace tarnwick::testing {

class VisualizationFixture : public ::testing::Test {
  protected:
    VisualizationFixture();
    ~VisualizationFixture() override;

    // Shows the builder's tree as a finished scan (focus at its root).
    NodeRef show(TreeBuilder& builder);
    // The node at `relative` below the shown root.
    NodeRef node(const std::string& relative) const;
    // The model's parts the visualizations are built with.
    VisualizationParts parts() const;

    // Moves the pointer (no button) to `point` of `widget`.
    static void hover(QWidget* widget, QPointF point);
    // Runs the event loop until `condition` holds (at most a few seconds).
    static bool waitUntil(const std::function<bool()>& condition);
    // Runs the event loop until every timer already due has fired.
    static void drainDueTimers();

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>();
    std::shared_ptr<FakeDesktopServices> desktop = std::make_shared<FakeDesktopServices>();
    PreviewController preview;
    IconCache icons;
    std::vector<QString> clipboard;
    std::unique_ptr<AppModel> model;
    AppContext context;
    NodeRef root;
};

}  // namespace tarnwick::testing
