// DialogPresenter: the application's Presenter, with Qt's message boxes and
// file dialogs.
#pragma once

#include "Tarnwick/Services/Presenter.h"

namespace tarnwick {

// Shows each request window-modal on the active window, or application-modal
// when no window is active, and answers when the dialog closes. GUI thread only.
class DialogPresenter final : public Presenter {
public:
    void confirm(const Confirmation& confirmation, std::function<void(int)> completion) override;
    void alert(const Alert& alert, std::function<void()> completion) override;
    void chooseFolder(const FolderPanel& panel,
                      std::function<void(std::optional<std::string>)> completion) override;
    void chooseSaveLocation(const SavePanel& panel,
                            std::function<void(std::optional<std::string>)> completion) override;
};

}  // namespace tarnwick
