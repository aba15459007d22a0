// PathText: a file path on one line in the small monospaced font, elided in
// the middle, with a context menu "Copy Path" and "Show in File Manager".
// The text shown is the path's UTF-8 view; the actions get the raw bytes.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QFontMetrics;
class QMenu;

namespace tarnwick {

class FileActions;
struct AppContext;
struct FileURL;

// A path display. GUI thread.
class PathText : public QWidget {
    Q_OBJECT
  public:
    // What the menu's items do with the path's URL. An empty member leaves
    // its item disabled.
    struct Actions {
        std::function<void(const FileURL&)> copyPath;
        std::function<void(const FileURL&)> showInFileManager;

        // The items of `actions` (which must outlive the text's menus); null:
        // none.
        static Actions of(FileActions* actions);
    };

    // `path` is raw bytes.
    explicit PathText(std::string path, Actions actions = {}, QWidget* parent = nullptr);
    // A path whose items are the context's file actions.
    PathText(std::string path, const AppContext& context, QWidget* parent = nullptr);

    const std::string& path() const { return path_; }
    // Shows `path` (raw bytes) in place of the one shown.
    void setPath(std::string path);
    // The whole text (invalid UTF-8 replaced).
    QString fullText() const;
    // The text as drawn in `width` pixels: the last name whole, the folders
    // before it elided in their middle (`elidedKeepingName`).
    QString shownText(int width) const;
    // `path` in `width` pixels of `metrics`: whole when it fits; else its
    // last name whole and the folders before it cut in the middle; a name
    // that leaves no room for them is cut in the middle with the rest.
    static QString elidedKeepingName(const QString& path, const QFontMetrics& metrics, int width);
    // A new context menu with the two items; the caller owns it.
    QMenu* makeContextMenu(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string path_;
    Actions actions_;
};

}  // namespace tarnwick
