// KeyboardHint: a key combination ("Ctrl+F") on a faint rounded plate, in the
// small monospaced font.
#pragma once

#include "Tarnwick/Views/Components/Pill.h"

namespace tarnwick {

// The hint's look: 10 px medium monospaced, padding 5 × 2, corner radius 4,
// the primary colour at 8 % behind secondary text.
PillLook keyboardHintLook();

// A key-combination hint.
class KeyboardHint : public Pill {
    Q_OBJECT
  public:
    explicit KeyboardHint(const QString& keys, QWidget* parent = nullptr);
};

}  // namespace tarnwick
