// LiveLook: the texts a screen shows with the contrast each reads at, so that
// a screen switched to the other look while it runs can be compared with one
// made afresh in that look.
#pragma once

#include <QColor>
#include <QString>

#include <map>

class QWidget;

namespace tarnwick::testing {

// One text: its colour and the opaque colour it is drawn on.
struct TextLook {
    QColor text;
    QColor background;
    double contrast = 1;
};

// Every text shown below `root` (labels, buttons, fields, and the first row
// of each item view), keyed by its kind, name and text (a repeated key gets
// its count appended).
std::map<QString, TextLook> textLooks(QWidget* root);

// Adds a failure for every text shown in both whose contrast differs: the
// live one kept a colour of the look it was made in.
void expectLooksAlike(const std::map<QString, TextLook>& live, const std::map<QString, TextLook>& fresh);

}  // namespace tarnwick::testing
