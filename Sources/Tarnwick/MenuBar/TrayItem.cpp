#include "Tarnwick/MenuBar/TrayItem.h"

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include "Tarnwick/Support/ApplicationIcon.h"

#include "Tarnwick/Intents/AppCommands.h"
#include "Tarnwick/MenuBar/MenuBarSummary.h"
#include "Tarnwick/Models/EnvironmentModel.h"
#include "Tarnwick/Views/Components/LiteralText.h"

namespace tarnwick {

TrayItem::TrayItem(EnvironmentModel& environment, AppCommands& commands,
                   std::function<void()> openWindow, QObject* parent)
    : QObject(parent),
      environment_(environment),
      commands_(commands),
      openWindow_(std::move(openWindow)),
      menu_(std::make_unique<QMenu>()),
      icon_(std::make_unique<QSystemTrayIcon>(applicationIcon())) {
    icon_->setContextMenu(menu_.get());
    for (auto signal : {&EnvironmentModel::volumesChanged, &EnvironmentModel::bootVolumeChanged,
                        &EnvironmentModel::trashSummaryChanged}) {
        connect(&environment_, signal, this, &TrayItem::rebuild);
    }
    rebuild();
}

TrayItem::~TrayItem() = default;

QString TrayItem::tooltip() const {
    return QString::fromStdString(MenuBarSummary::label(environment_.bootVolume()));
}

bool TrayItem::setShown(bool wanted) {
    icon_->setVisible(wanted && QSystemTrayIcon::isSystemTrayAvailable());
    return icon_->isVisible();
}

bool TrayItem::isShown() const { return icon_->isVisible(); }

void TrayItem::rebuild() {
    menu_->clear();
    for (const auto& line : MenuBarSummary::volumeLines(environment_.volumes())) {
        // The lines name volumes: shown as written, never as mnemonics.
        menu_->addAction(literalText(QString::fromStdString(line.text)))->setEnabled(false);
    }
    menu_->addAction(QString::fromStdString(MenuBarSummary::trashLine(environment_.trashSummary())))
        ->setEnabled(false);
    menu_->addAction(commands_.action(CommandId::scanHome));
    menu_->addSeparator();
    connect(menu_->addAction(QStringLiteral("Open Tarnwick")), &QAction::triggered, this, [this] {
        if (openWindow_) openWindow_();
    });
    menu_->addAction(commands_.action(CommandId::quit));
    icon_->setToolTip(tooltip());
}

}  // namespace tarnwick
