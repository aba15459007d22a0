// BreadcrumbBar: the path from the scan root down to the focus as a row of
// clickable crumbs in the main toolbar. When the whole path does not fit, the
// bar keeps the last crumbs and gathers the leading ones in a "…" menu.
#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <vector>

#include "TarnwickCore/Scan/ScanTypes.h"

class QHBoxLayout;
class QMenu;
class QToolButton;

namespace tarnwick {

class EnvironmentModel;
class NavigationModel;

// One crumb: the node's display name in 12-pixel text (semibold primary for
// the focus, regular secondary otherwise), on one line, middle-elided to at
// most 120 pixels; its tooltip is the node's full path.
class CrumbButton final : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int kMaximumTextWidth = 120;

    CrumbButton(const QString& text, bool isFocus, QWidget* parent = nullptr);
    // The full (not elided) text.
    const QString& fullText() const { return text_; }
    // The text middle-elided to `kMaximumTextWidth`: what the crumb draws at
    // its full width. A crumb squeezed narrower elides to its own width.
    QString shownText() const;
    bool isFocus() const { return isFocus_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    bool isFocus_;
};

// The bar. Reads `NavigationModel::focus` and rebuilds on its change (and on the
// boot volume's, which names a "/" root); fits a row of 4, 3, 2 or 1 crumbs
// to its width on every resize. GUI thread.
class BreadcrumbBar final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMinimumWidth = 200;
    static constexpr int kIdealWidth = 205;
    static constexpr int kMaximumWidth = 360;
    static constexpr int kHeight = 28;
    // Pixels between the row's items.
    static constexpr int kSpacing = 2;

    BreadcrumbBar(NavigationModel& navigation, EnvironmentModel& environment, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {kIdealWidth, kHeight}; }
    QSize minimumSizeHint() const override { return {kMinimumWidth, kHeight}; }

    // The crumbs: the focus's breadcrumb, root first; empty without a focus.
    const std::vector<NodeRef>& crumbs() const { return crumbs_; }
    // The ideal width of the row that shows at most `visibleCount` crumbs
    // (the "…" menu button and the separators included), measured with the
    // fonts the row draws with.
    int rowWidth(int visibleCount) const;
    // How many crumbs the shown row has (0 without a focus).
    int visibleCount() const { return visibleCount_; }
    // The crumb buttons of the shown row, in path order.
    std::vector<CrumbButton*> crumbButtons() const;
    // The "…" menu, or null when every crumb is shown.
    QMenu* overflowMenu() const { return overflowMenu_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void reload();
    void fit();
    void buildRow(int visibleCount);
    QWidget* separator();
    int menuButtonWidth() const;
    int separatorWidth() const;

    NavigationModel& navigation_;
    EnvironmentModel& environment_;
    std::vector<NodeRef> crumbs_;
    std::vector<QString> names_;
    QWidget* row_ = nullptr;
    QHBoxLayout* layout_ = nullptr;
    QMenu* overflowMenu_ = nullptr;
    int visibleCount_ = 0;
    bool built_ = false;
};

}  // namespace tarnwick
