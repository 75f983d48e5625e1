#pragma once
// Where a board message goes and what it sets off, decided from the message text and
// who owns the line at that moment: the loader exchange while the download window is
// shown, the port probe while a scan runs, the main window otherwise. The keywords are
// tried in a fixed order within each owner; the first one found decides.
#include <string_view>

namespace core {

enum class RouteTo {
    Download, // the download window's log
    Probe,    // nowhere: the scan only looks for the board's answer
    Main,     // the main window's log
};

enum class RouteStep {
    None,
    LoaderAnnounced, // erase command, "Download Ready ?", state 2, status text
    EraseProgress,   // status text
    LoaderReady,     // the loader asks for the file
    LoaderError,     // the loader failed
    Ver,
    Out,
    OutMode,
    OutPort,
};

struct Route {
    RouteTo to = RouteTo::Main;
    RouteStep step = RouteStep::None;
    bool responseSeen = false; // the awaited answer arrived (after the step has run)
    bool operator==(const Route&) const = default;
};

Route routeMessage(std::string_view text, bool downloadShown, bool probing);

} // namespace core
