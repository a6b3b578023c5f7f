#pragma once
// What the main window's Save, Add New CD/DVD (also with a source dropped or named), Rescan Disc,
// Verify, Open Catalogue and About commands run. The windows behind them live in other libraries, so main() hands them
// in here; an empty command does nothing.

#include <QString>

#include <functional>
#include <optional>

namespace velorin {

struct MainCommands {
    std::function<void()> save;
    std::function<void()> addDisc;
    std::function<void()> about;
    // Rescans the disc of the label given; its label afterwards when it was rescanned.
    std::function<std::optional<QString>(const QString& label)> rescanDisc;
    // Reads the disc of the label given again and shows what differs from the catalogue.
    std::function<void(const QString& label)> verifyDisc;
    // The add window with an image file or a folder already chosen.
    std::function<void(const QString& source)> addSource;
    // Opens the catalogue at the location given (a file or a server) in place of the one open.
    std::function<void(const QString& location)> openCatalogue;
};

}  // namespace velorin
