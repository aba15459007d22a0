/*
 * Lays out a fixed column of icon, name, version, tagline and privacy line, all in the
 * constructor; nothing here changes it afterwards. Equal stretches above and below keep the column
 * in the middle of the tab.
 */
#include "Tarnwick/Views/Settings/AboutSettingsTab.h"

#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include "Tarnwick/Support/ApplicationIcon.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Settings/SettingsValues.h"

namespace tarnwick {

namespace {

constexpr int kAppIconSize = 96;

// Returns the label it was given, so that a new label can be set up inside the call that adds it.
// Word wrap lets a long line break in a narrow tab.
style::Label* centred(style::Label* label) {
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

}  // namespace

AboutSettingsTab::AboutSettingsTab(const QString& projectVersion, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch(1);

    icon_ = new QLabel;
    icon_->setFixedSize(kAppIconSize, kAppIconSize);
    const QIcon icon = applicationIcon();
    // Asks for the picture at the screen's pixel ratio: at a ratio of 2 the 96-unit square is
    // drawn from up to 192 pixels and stays sharp.
    icon_->setPixmap(icon.pixmap(QSize(kAppIconSize, kAppIconSize), devicePixelRatioF()));
    icon_->setScaledContents(true);
    column->addWidget(icon_, 0, Qt::AlignHCenter);

    column->addWidget(centred(new style::Label(QStringLiteral("Tarnwick"), style::font(17, QFont::DemiBold))),
                      0, Qt::AlignHCenter);
    auto* version = centred(new style::Label(aboutVersionLine(projectVersion), style::font(style::TextStyle::caption),
                                             style::Tone::secondary));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    version_ = version;
    column->addWidget(version_);
    tagline_ = centred(new style::Label(tr("Native disk space visualizer for Linux."),
                                        style::font(style::TextStyle::callout)));
    column->addWidget(tagline_);
    privacy_ = centred(new style::Label(tr("Your files never leave this computer. Tarnwick has no accounts and "
                                           "sends no telemetry."),
                                        style::font(style::TextStyle::caption), style::Tone::secondary));
    column->addWidget(privacy_);
    column->addStretch(1);
}

}  // namespace tarnwick
