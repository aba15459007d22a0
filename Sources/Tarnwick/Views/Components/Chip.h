// Chip: a selectable capsule button: the accent gradient with white content
// when selected, a faint capsule with primary content otherwise. Pressing it
// calls the caller's action; it never toggles itself.
#pragma once

#include <functional>

#include "Tarnwick/Views/Components/Pill.h"

namespace tarnwick {

// The chip's look for a selection state: 12 px medium, padding 10 × 5,
// symbol 10 px.
PillLook chipLook(bool isSelected);

// A chip. `action` runs once per press, on the GUI thread.
class Chip : public Pill {
    Q_OBJECT
  public:
    Chip(const QString& title, std::string_view symbol, bool isSelected, std::function<void()> action,
         QWidget* parent = nullptr);

    bool isSelected() const { return selected_; }
    // The caller's state changed.
    void setSelected(bool selected);

  private:
    bool selected_;
    std::function<void()> action_;
};

}  // namespace tarnwick
