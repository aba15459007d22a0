// BenchSession: the application model the benches measure the views over: no
// scan history, no volumes, an empty Trash and no free-space monitor, so that
// nothing but the view under measure does work.
#pragma once

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/IconCache.h"
#include "QuietServices.h"
#include "Tarnwick/Views/Visualizations/VisualizationParts.h"
#include "TarnwickCore/Store/SettingsStore.h"

namespace tarnwick::bench {

// A quiet model with settings in a temporary folder, that adopted `root`, an
// icon cache and the context the views take. The model asks `linkIndexBuilds`
// for the link index (empty: builds of its own).
struct BenchSession {
    QTemporaryDir dir;
    std::unique_ptr<AppModel> model;
    IconCache icons;
    AppContext context;

    explicit BenchSession(const NodeRef& root, std::shared_ptr<LinkIndexBuilds> linkIndexBuilds = {}) {
        AppModel::Services services = quietServices(std::make_shared<SettingsStore>(
            QDir(dir.path()).filePath(QStringLiteral("settings.json")).toStdString()));
        services.linkIndexBuilds = std::move(linkIndexBuilds);
        model = std::make_unique<AppModel>(std::move(services));
        model->scanRoad().adopt(std::make_shared<const ScanResult>(root, ScanStats{}, std::vector<std::string>{},
                                                                   0.0, Date{}, ScanOptions{}));
        context.model = model.get();
        context.icons = &icons;
    }

    // The parts the views read, over the model.
    VisualizationParts parts() const {
        AppModel* app = model.get();
        return {app->navigation(), app->mirrors(), app->cleanup(), app->scanRoad(), app->environment(),
                NodeMeasure(app->mirrors(), app->cleanup(), app->environment()), app->clock(),
                [app](const NodeRef& node) { app->trash(node); }, app->linkIndexBuilds()};
    }
};

}  // namespace tarnwick::bench
