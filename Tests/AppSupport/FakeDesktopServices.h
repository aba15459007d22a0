// FakeDesktopServices: records what the application asked the desktop to do
// and answers each call with `succeeds`.
#pragma once

#include "Tarnwick/Services/DesktopServices.h"

#include <string>
#include <vector>

namespace tarnwick::testing {

class FakeDesktopServices final : public DesktopServices {
public:
    // One call: its operation ("showInFileManager", "open", "openInTerminal",
    // "openUrl") and its arguments (paths, or the address as text).
    struct Call {
        std::string operation;
        std::vector<std::string> arguments;
        bool operator==(const Call&) const = default;
    };

    bool succeeds = true;  // the answer of every call
    bool terminalInstalled = true;  // the answer of `canOpenTerminal`
    std::vector<Call> calls;

    bool showInFileManager(const std::vector<std::string>& paths) override {
        calls.push_back({"showInFileManager", paths});
        return succeeds;
    }
    bool open(const std::string& path) override {
        calls.push_back({"open", {path}});
        return succeeds;
    }
    bool openInTerminal(const std::string& folder) override {
        calls.push_back({"openInTerminal", {folder}});
        return succeeds;
    }
    bool canOpenTerminal() const override { return terminalInstalled; }
    bool openUrl(const QUrl& url) override {
        calls.push_back({"openUrl", {url.toString().toStdString()}});
        return succeeds;
    }
};

}  // namespace tarnwick::testing
