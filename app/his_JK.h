#pragma once
// his_JK: the program's settings (Settings, InstanceName, LoadSettings) and its start-up
// (RunApplication) with the helpers every display window uses (ShowErrorBox, DrawWindowFrame).

#include <string>
#include <utility>
#include <vector>

#include "display/FzSettings.h"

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

// The stored value of every FZ key, in the settings table's order, as (key, GBK value) pairs;
// integers in decimal. What `triage-tool check-config` prints.
std::vector<std::pair<std::string, std::string>> SettingsEntries(const FzSettings& settings);

}  // namespace triage
