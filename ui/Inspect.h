#pragma once
// JSON descriptions of windows and message boxes for the display's --inspect line. Shared by
// both backends; texts come out as UTF-8.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Application.h"
#include "ui/Components.h"

namespace triage::ui {

// `gbk` as a JSON string literal (quotes included), converted to UTF-8, with '"', '\\' and
// control characters escaped ("\r" as \r).
std::string JsonString(std::string_view gbk);

// The window object W of --inspect:
//   {"window": k, "title": …, "left", "top", "width", "height" (outer), "border":
//    "single"|"none", "visible", "timer": {"enabled", "interval"} (the window's first timer;
//    left out when it has none), "page": … (only when `page_json` is not empty; inserted as
//    given, so it must be a JSON value), "components": [C, …]}
// C, one per control in creation order: {"name", "kind": "panel"|"label"|"richedit"|"image",
// "parent" (left out for the window's own children), "align": "top"|"left"|"fill"|"none",
// "left", "top", "width", "height" (relative to the parent), "color" ("$00BBGGRR"; not for
// images), "caption" and "font": {"family", "size", "bold", "color", "drawn_em"} (labels and rich-text
// areas; "drawn_em", the em in pixels the backend draws the text at, only from a backend that
// draws text), "picture" (images: the loaded path or "")}.
std::string WindowJson(const Window& window, int number, std::string_view page_json = {});

// [B, …] with B = {"caption", "text", "icon": "error"|"warning"|"information"|"none"}.
std::string MessageBoxesJson(const std::vector<MessageBoxRecord>& boxes);

// The name of an icon as in B.
std::string_view IconName(MessageIcon icon);

}  // namespace triage::ui
