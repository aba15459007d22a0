// SettingsMirrors: the stored settings the main window reads on every frame
// (size mode, treemap depth, hidden files, volume crossing, exclusions, theme,
// labels, colour mode), kept as plain fields with a change signal each. Every
// assignment by a setter writes the setting through; reading the stored
// settings (at start-up and after another writer) writes nothing. Only a
// change notifies. Each mirror
// is one row of one table (its key, how the stored value is read and
// normalised, how it is written, its change signal), which loading, the
// re-read after another writer and every setter go through.
//
// Threads: GUI thread only; owned by the application model.
#pragma once

#include <QObject>

#include <functional>
#include <string>
#include <vector>

#include "Tarnwick/Models/ModelTypes.h"
#include "TarnwickCore/Store/AppSettings.h"

namespace tarnwick {

// Names for the property types, so that moc sees one token per type.
using TextList = std::vector<std::string>;

class SettingsMirrors final : public QObject {
    Q_OBJECT
    Q_PROPERTY(tarnwick::SizeMode sizeMode READ sizeMode WRITE setSizeMode NOTIFY sizeModeChanged)
    Q_PROPERTY(qint64 treemapDepth READ treemapDepth WRITE setTreemapDepth NOTIFY treemapDepthChanged)
    Q_PROPERTY(bool includeHidden READ includeHidden WRITE setIncludeHidden NOTIFY includeHiddenChanged)
    Q_PROPERTY(bool crossVolumes READ crossVolumes WRITE setCrossVolumes NOTIFY crossVolumesChanged)
    Q_PROPERTY(tarnwick::TextList exclusions READ exclusions WRITE setExclusions NOTIFY exclusionsChanged)
    Q_PROPERTY(tarnwick::AppTheme theme READ theme WRITE setTheme NOTIFY themeChanged)
    Q_PROPERTY(bool showLabels READ showLabels WRITE setShowLabels NOTIFY showLabelsChanged)
    Q_PROPERTY(tarnwick::ColorMode colorMode READ colorMode WRITE setColorMode NOTIFY colorModeChanged)

  public:
    // Mirrors `settings` (which must outlive this object). Until `load()` the
    // mirrors hold the registered defaults. `themeAssigned` runs after every
    // assignment of the theme, before its change signal.
    SettingsMirrors(AppSettings& settings, std::function<void()> themeAssigned,
                    QObject* parent = nullptr);

    // Assigns every mirror from the stored settings, notifying those that
    // differ from the default they held. Writes nothing: a default stays
    // unwritten and an unreadable stored value stays as it is.
    void load();
    // Re-reads the stored settings and assigns only the mirrors whose value
    // differs. Writes nothing.
    void syncFromDefaults();

    SizeMode sizeMode() const { return sizeMode_; }
    void setSizeMode(SizeMode value);
    // Read from the store raised to at least 1.
    qint64 treemapDepth() const { return treemapDepth_; }
    void setTreemapDepth(qint64 value);
    bool includeHidden() const { return includeHidden_; }
    void setIncludeHidden(bool value);
    bool crossVolumes() const { return crossVolumes_; }
    void setCrossVolumes(bool value);
    const TextList& exclusions() const { return exclusions_; }
    void setExclusions(const TextList& value);
    AppTheme theme() const { return theme_; }
    void setTheme(AppTheme value);
    bool showLabels() const { return showLabels_; }
    void setShowLabels(bool value);
    ColorMode colorMode() const { return colorMode_; }
    void setColorMode(ColorMode value);

  signals:
    void sizeModeChanged();
    // Every assignment of the size mode, changed or not (the Snapshots
    // model recomputes its comparison on each).
    void sizeModeAssigned(tarnwick::SizeMode mode);
    void treemapDepthChanged();
    void includeHiddenChanged();
    void crossVolumesChanged();
    void exclusionsChanged();
    void themeChanged();
    void showLabelsChanged();
    void colorModeChanged();

  private:
    template <typename T>
    struct Row;
    static const auto& rows();
    template <typename T>
    void assign(const Row<T>& row, T value, bool writeThrough);
    template <typename T>
    void reload(const Row<T>& row, bool onlyWhenChanged);
    void reloadAll(bool onlyWhenChanged);

    AppSettings& settings_;
    std::function<void()> themeAssigned_;

    SizeMode sizeMode_ = SizeMode::allocated;
    qint64 treemapDepth_ = 4;
    bool includeHidden_ = true;
    bool crossVolumes_ = false;
    TextList exclusions_;
    AppTheme theme_ = AppTheme::system;
    bool showLabels_ = true;
    ColorMode colorMode_ = ColorMode::category;
};

}  // namespace tarnwick
