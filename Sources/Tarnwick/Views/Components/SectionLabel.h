// SectionLabel: the caption above a group of rows, upper-cased, small and
// semibold in the secondary label colour.
#pragma once

#include "Tarnwick/Views/Components/Style.h"

namespace tarnwick {

// The caption text: `text` upper-cased by the Unicode default case mapping,
// whatever the locale ("straße" reads "STRASSE").
QString sectionLabelText(const QString& text);

// A section caption: 11 px semibold, 0.4 px letter spacing, secondary colour.
class SectionLabel : public style::Label {
    Q_OBJECT
  public:
    explicit SectionLabel(const QString& text, QWidget* parent = nullptr);
};

}  // namespace tarnwick
