#pragma once
// his_JK: the program's settings (Settings, InstanceName, LoadSettings) and its start-up
// (RunApplication) with the helpers every display window uses (ShowErrorBox, DrawWindowFrame).

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "display/FzSettings.h"
#include "ui/Color.h"
#include "ui/Components.h"

namespace triage {

// Section FZ of Login.INI as LoadSettings stored it. Read-only after start-up except JZMC and
// HZMC, which the first display window fills from the HIS when they are empty.
extern FzSettings Settings;

// "显示系统[" + ZSBH1 + "]" (GBK): the single-instance name, the caption of every error box and
// the program tag of the HIS connection log.
extern std::string InstanceName;

// Reads Login.INI from platform::SettingsFolder() into Settings and sets InstanceName. A missing
// or unreadable file is no error: every key takes its default. Raises Error quoting the text of
// the first invalid integer key (in the order of the keys) or of a YCSJ that is no integer, and
// naming the key and text of a colour (ZTYS, BJYS) that is neither a colour name nor a number;
// Settings and InstanceName are then left unchanged.
void LoadSettings();

// What LoadSettings stores for the file `ini`: the FZ keys read and adjusted, FBLX and FBLY the
// primary screen's size when FBLAUTO is "Y". Invalid keys go to `on_error` as ReadFzSettings
// says (LoadSettings raises the first).
FzSettings ReadDisplaySettings(const IniFile& ini, const FzKeyErrorHandler& on_error);

// The one-character password passed to the login component with card "0": it checks no
// password and only digests it into the connection log's note.
inline constexpr char kPlaceholderPassword[] = "*";

// Start-up after LoadSettings: creates the data module frmDB, refuses a second instance for the
// same first room list (unless SFDXTYX is "Y": a box "应用程序正在运行!" captioned "注意", a
// request to the running instance to raise its window, and back without any connection), logs
// in with SystemLogin (system code "Z", caption InstanceName, card "0"), creates and shows
// display window k for every XSPHk above 0 in the order k = 1 … 10, and runs `message_loop`
// (ui::App().Run() when empty). An error raised while creating the data module, checking the
// instance, logging in or showing a window ends start-up silently: the application is asked to
// end and the function returns. Needs ui::App() with its backend chosen.
void RunApplication(const std::function<void()>& message_loop = {});

// A modal error box owned by the application: caption InstanceName, error icon, one OK
// button. Returns when it is closed.
void ShowErrorBox(const std::string& gbk_text);

// The 6-pixel frame of `color` over the window's outline (ui::Window::DrawFrame): half the pen
// falls inside the window and shows, until the window draws it again.
void DrawWindowFrame(ui::Window& window, ui::Color color);

}  // namespace triage
