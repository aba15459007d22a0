// ScreenModels: the table of screen-model factories keyed by workspace tab,
// and the models made from it. The application model keeps one; a screen's
// model is made the first time someone asks for it (its tab shown, or a
// scheduled capture for the Snapshots model) and lives as long as the
// application model. Adding a screen is one row in the table of
// ScreenModels.cpp, which checks that every tab has its row.
#pragma once

#include <QPointer>

#include <array>
#include <functional>

#include "Tarnwick/Models/ModelTypes.h"
#include "Tarnwick/Models/ScreenModel.h"

namespace tarnwick {

class AppModel;

// Makes the model of one screen over the application model (its settings
// store, clock, presenter and Trash actions: `AppModel::services()`). The
// application model becomes the new model's parent.
using ScreenModelFactory = std::function<ScreenModel*(AppModel& app)>;

// One factory per tab, indexed by `WorkspaceTab`; an empty factory: the
// screen has no model of its own (Explore).
using ScreenModelFactories = std::array<ScreenModelFactory, kWorkspaceTabCount>;

// GUI thread only; owned by the application model.
class ScreenModels {
  public:
    ScreenModels(AppModel& app, ScreenModelFactories factories);

    // The application's screen models.
    static ScreenModelFactories standardFactories();

    // Replaces the factory of `tab`; a model made already stays.
    void setFactory(WorkspaceTab tab, ScreenModelFactory factory);
    // Takes `model` as the model of `tab` (the application model becomes its
    // parent); for tests, before first use.
    void install(WorkspaceTab tab, ScreenModel* model);

    // The model of `tab`, made on first use; null when the tab has none.
    ScreenModel* model(WorkspaceTab tab);
    // The model of `tab` without making it: null before first use.
    ScreenModel* existing(WorkspaceTab tab) const;

    // The typed forms, through `T::kTab`.
    template <typename T>
    T* get() {
        return static_cast<T*>(model(T::kTab));
    }
    template <typename T>
    T* find() const {
        return static_cast<T*>(existing(T::kTab));
    }

    // Asks every model made so far to stop its work for `reason`.
    void stopWork(StopReason reason);

  private:
    static std::size_t index(WorkspaceTab tab) { return caseIndex(tab); }

    AppModel& app_;
    ScreenModelFactories factories_;
    std::array<QPointer<ScreenModel>, kWorkspaceTabCount> models_;
};

}  // namespace tarnwick
