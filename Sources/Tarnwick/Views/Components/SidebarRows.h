// SidebarRows: the building blocks of the sidebar's list: a row in plain style
// (no button chrome; a hover wash or the selection fill) whose whole rectangle
// is clickable, a row of a symbol and a title, and a disclosure group.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLabel>

#include <string>
#include <string_view>

#include "Tarnwick/Views/Components/Style.h"

class QToolButton;

namespace tarnwick {

class SymbolView;

// A list row in plain style. The caller gives it a layout with its content;
// every child lets the mouse through, so a press anywhere in the row presses
// the row. It draws a faint wash under the pointer and the palette's
// selection fill while highlighted, and looks the same pressed: a press or a
// click repaints it with the window's next paint, never at once. GUI thread.
class SidebarRow : public QAbstractButton {
    Q_OBJECT
  public:
    explicit SidebarRow(QWidget* parent = nullptr);

    // Whether the row is drawn as the list's selected row. Emits
    // `highlightChanged` on a change.
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    // The keyboard modifiers of the last mouse release that pressed the row;
    // none for a press by keyboard.
    Qt::KeyboardModifiers lastClickModifiers() const { return lastModifiers_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    void highlightChanged(bool highlighted);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    bool highlighted_ = false;
    Qt::KeyboardModifiers lastModifiers_;
};

// A row of a symbol (in `symbolColor`, 14 px) and a title in the list's
// standard 13 px font: the scan buttons and the tab rows. Highlighted, both
// take the palette's highlighted-text colour.
class SymbolTitleRow : public SidebarRow {
    Q_OBJECT
  public:
    SymbolTitleRow(const std::string& symbol, const QString& title, const QColor& symbolColor,
                   QWidget* parent = nullptr);

    QString title() const;
    SymbolView* symbolView() const { return symbol_; }
    // Puts a widget at the trailing edge (a badge), replacing an earlier one.
    void setTrailing(QWidget* widget);

  private:
    void applyHighlight(bool highlighted);

    SymbolView* symbol_;
    style::Label* title_;
    QColor symbolColor_;
    QWidget* trailing_ = nullptr;
};

// A disclosure group: a header with a disclosure arrow and the caller's
// label, and the caller's content, shown only while expanded. Collapsed at
// first. A press anywhere on the header toggles it. GUI thread.
class DisclosureGroup : public QWidget {
    Q_OBJECT
  public:
    // Takes ownership of `label` and `content`.
    DisclosureGroup(QWidget* label, QWidget* content, QWidget* parent = nullptr);

    bool isExpanded() const { return expanded_; }
    // Shows or hides the content; emits `expandedChanged` on a change.
    void setExpanded(bool expanded);
    SidebarRow* header() const { return header_; }
    QWidget* content() const { return content_; }

  signals:
    void expandedChanged(bool expanded);

  private:
    SidebarRow* header_;
    QToolButton* arrow_;
    QWidget* content_;
    bool expanded_ = false;
};

}  // namespace tarnwick
