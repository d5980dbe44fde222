// The display window's rules: room list, queue rows, page choice, period of the day.

#include "display/display_rules.h"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/gbk.h"
#include "base/integer.h"
#include "base/text.h"

namespace triage {

// Computes what a display window shows and where it stands. QueueRules::Of copies the settings the
// rows need, QueueRows turns each queue entry into label texts while counting entries, and
// PageLimit derives from that count the bound ChoosePage takes. Names are GBK bytes, so cutting
// and masking them steps by whole characters.
RoomList ParseRoomList(const std::string& zsbh) {
  RoomList rooms;
  rooms.source = zsbh;
  bool first = true;
  for (const std::string& item : Split(Trim(zsbh), ',')) {
    const std::string trimmed = Trim(item);
    const int32_t number = StrToInt(trimmed);
    // A room named twice matches once: its slot would add nothing but statement length.
    if (std::find(rooms.numbers.begin(), rooms.numbers.end(), number) == rooms.numbers.end()) {
      rooms.numbers.push_back(number);
    }
    // Duplicates stay in the text: "3, 5,3" gives the numbers 3 and 5 but the text "3,5,3".
    if (!first) rooms.text += ',';
    rooms.text += trimmed;
    first = false;
  }
  return rooms;
}

std::string PeriodName(const std::string& t) {
  // Bytewise order equals time order only for zero-padded text: "5:30:00" sorts after every bound
  // and ends as 夜诊, as does an empty time.
  if (t >= "05:00:00" && t < "12:00:00") return GBK("上午");
  if (t >= "12:00:00" && t < "14:30:00") return GBK("午间");
  if (t >= "14:30:00" && t < "17:30:00") return GBK("下午");
  return GBK("夜诊");
}

std::string ShownPatientName(const std::string& name, NameDisplay display, std::string_view mask) {
  if (display == NameDisplay::kHidden) return "";
  if (display == NameDisplay::kFull) return name;
  std::vector<std::string_view> characters;
  // The step reads the character just pushed, so back() never meets an empty vector.
  for (std::size_t at = 0; at < name.size(); at += characters.back().size()) {
    characters.push_back(std::string_view(name).substr(at, GbkCharacterLength(name, at)));
  }
  if (characters.size() < 2) return name;
  std::string shown(characters.front());
  // A two-character name keeps its first character in both forms.
  const bool keep_last = display == NameDisplay::kInnerHidden && characters.size() > 2;
  // Three characters give one mask in kInnerHidden (3 - 1 - 1) and two when only the first is
  // kept.
  for (std::size_t i = characters.size() - 1 - (keep_last ? 1 : 0); i > 0; --i) shown += mask;
  if (keep_last) shown += characters.back();
  return shown;
}

QueueRules QueueRules::Of(const FzSettings& s) {
  // Positional: the values must follow the order of QueueRules' fields.
  return {s.SFXSZS.Get(), s.MODE == LayoutMode::kTiles, Trim(s.JZMC), Trim(s.HZMC), s.YSCH,
          s.XMXS.Get()};
}

QueueRows::QueueRows(QueueRules rules, const DoctorOnDuty& doctor, std::string prefix)
    : rules_(std::move(rules)), doctor_(doctor) {
  // Reads rules_, since the parameter has been moved from.
  if (rules_.show == ShowMode::kRoomHeadline) headline_ = std::move(prefix) + doctor_.CKMC00;
  if (rules_.show == ShowMode::kCombined) {
    headline_ = doctor_.CKMC00 + "\r" + doctor_.ZWXM00 + rules_.title;
  }
}

std::optional<RowTexts> QueueRows::Start() const {
  if (rules_.show != ShowMode::kCombined) return std::nullopt;
  return RowTexts{0, headline_, "", "", std::nullopt, std::nullopt};
}

RowTexts QueueRows::Add(const QueueEntry& entry) {
  ++count_;
  RowTexts row;
  const std::string& no = entry.HZXHMC;
  // The name and the blank before it, or nothing when no name is shown.
  const std::string name = ShownPatientName(entry.BRXM00, rules_.names);
  const std::string spaced = rules_.names == NameDisplay::kHidden ? "" : " " + name;
  if (rules_.show == ShowMode::kCombined) {
    // A later called or consulting entry replaces the call line, while waiting numbers pile up: 12
    // called, then 13 and 14 waiting, leaves 12 in the detail and "13 14 " in the list. Row 0 is
    // rewritten with both each time.
    if (entry.HZZT00 == "4") {
      call_line_ = no + spaced + "\r" + "      " + GBK("请进") + "\r";
    } else if (entry.HZZT00 == "5") {
      call_line_ = no + GBK(" 就诊中") + "\r";
    } else {
      waiting_list_ += no + " ";
    }
    row.headline = doctor_.CKMC00 + "\r" + doctor_.ZWXM00;
    row.detail = call_line_;
    row.status = waiting_list_ + "\r" + "    " + rules_.wait_text;
  } else {
    // Entries 1, 2, 3, 4 go to rows 0, 1, 2, 2.
    row.row = std::min(count_, 3) - 1;  // later entries write over the third row
    if (rules_.show == ShowMode::kRoomHeadline) {
      row.headline = headline_;
      row.detail = no + GBK("号") + spaced;
    } else {
      row.headline = PeriodName(entry.HZQSSJ) + no + GBK("号");
      row.detail = name;
    }
    row.status = entry.HZZT00 == "4" ? rules_.call_text : rules_.wait_text;
  }
  if (rules_.font_rule) {
    auto size = [](const std::string& text, std::size_t longer_than) {
      // A length equal to the bound keeps 95; only a longer one gets 80.
      return GbkLength(Trim(text)) > longer_than ? 80 : 95;
    };
    row.headline_font = size(row.headline, 10);
    row.status_font = size(row.status, 8);
  }
  return row;
}

int QueueRows::PageLimit() const {
  if (rules_.show == ShowMode::kCombined) return count_ > 0 ? 2 : 1;
  // Without entries this is 1, the doctor page alone; five entries give 4.
  return std::min(count_, 3) + 1;
}

PageStep ChoosePage(int current, int page_limit, ShowMode show) {
  const bool combined = show == ShowMode::kCombined;
  int page = current + 1;
  // With limit 4 in a row mode, page 4 steps to 5 and wraps to 1. In the combined mode page 2
  // follows page 1 even at limit 1, and then stays.
  if (page > page_limit) page = page_limit == 0 ? 0 : (combined ? 2 : 1);
  return {page, page <= 1 || (page == 2 && combined)};
}

std::string BoundedName(std::string name) {
  if (name.size() <= kMaxNameBytes) return name;
  std::size_t end = 0;
  while (end < name.size()) {
    const std::size_t next = end + GbkCharacterLength(name, end);
    // At 99 bytes a double-byte character would reach 101, so the name ends at 99.
    if (next > kMaxNameBytes) break;
    end = next;
  }
  name.resize(end);
  return name;
}

void CheckTileSize(FzSettings& settings, const FzKeyErrorHandler& on_error) {
  ForEachFzKey(settings, [&](const SettingKey& key, auto& field) {
    // The fields differ in type; the constexpr test keeps the integer comparison out of the
    // instantiations for the others.
    if constexpr (std::is_same_v<std::decay_t<decltype(field)>, int32_t>) {
      if ((key.name != "FBLX" && key.name != "FBLY") || field <= kMaxTileSide) return;
      const Error error(key.name + "=" + std::to_string(field) + ": more than " +
                        std::to_string(kMaxTileSide) + " pixels, larger than a screen can hold");
      on_error(key, error);
      // Not reached when on_error throws: the field then keeps its value.
      field = StrToInt(key.default_text);
    }
  });
}

WindowPlace PlaceOfSlot(const FzSettings& s, int slot) {
  WindowPlace place;
  // The sums are made in 64 bits and narrowed here, so a far origin plus four tile widths cannot
  // overflow int.
  auto clamp = [](int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  if (s.MODE == LayoutMode::kQuarters) {
    // The size is set even for a slot outside 1 … 4; only the position depends on the slot.
    place = {true, s.FBLX / 2, s.FBLY / 2, slot >= 1 && slot <= 4, 0, 0};
    if (place.placed) {
      place.left = slot == 2 || slot == 4 ? s.FBLX / 2 : 0;
      place.top = slot >= 3 ? s.FBLY / 2 : 0;
    }
  } else if (UsesGridOrigin(s.MODE.Get())) {
    // Indexed by slot - 1, so the placed test must come first. Slot 7 is column 2, row 1: with
    // 1920 x 1080 tiles from 0, 0 it stands at 3840, 1080.
    static constexpr int kColumn[10] = {0, 1, 2, 3, 0, 1, 2, 3, 4, 4};
    static constexpr int kRow[10] = {0, 0, 0, 0, 1, 1, 1, 1, 0, 1};
    place = {true, s.FBLX, s.FBLY, slot >= 1 && slot <= 10, 0, 0};
    if (place.placed) {
      place.left = clamp(int64_t{s.SX} + int64_t{kColumn[slot - 1]} * s.FBLX);
      place.top = clamp(int64_t{s.SY} + int64_t{kRow[slot - 1]} * s.FBLY);
    }
  }
  return place;
}

}  // namespace triage
