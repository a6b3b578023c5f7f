#pragma once
// What the main window's Save, Add New CD/DVD and About commands run. The windows behind them
// live in other libraries, so main() hands them in here; an empty command does nothing.

#include <functional>

namespace velorin {

struct MainCommands {
    std::function<void()> save;
    std::function<void()> addDisc;
    std::function<void()> about;
};

}  // namespace velorin
