// The --inspect JSON of windows, their components and message boxes.

#include "ui/Inspect.h"

#include <cstdio>

#include "base/gbk.h"
#include "ui/Backend.h"

namespace triage::ui {
namespace {

// Turns a window, its controls and a list of message boxes into JSON text built by appending to
// one string. WindowJson writes the window's own values, then calls ControlJson for each control
// in creation order; the list is flat, and nesting shows only through each control's parent name.
// Objects are opened and closed by the lifetime of ObjectWriter instances sharing that string, so
// scopes decide where braces land. GBK text passes through JsonString, which yields quoted UTF-8.
std::string_view AlignName(Align align) {
  switch (align) {
    case Align::kTop:
      return "top";
    case Align::kBottom:
      return "bottom";
    case Align::kLeft:
      return "left";
    case Align::kClient:
      return "fill";
    case Align::kNone:
      break;
  }
  return "none";
}

std::string_view KindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::kPanel:
      return "panel";
    case ControlKind::kLabel:
      return "label";
    case ControlKind::kRichEdit:
      return "richedit";
    case ControlKind::kImage:
      break;
  }
  // Reached for kImage and for a value outside the enumerators, so every path returns a view of a
  // literal.
  return "image";
}

// Appends `"key": ` (with a leading comma unless first).
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  ~ObjectWriter() { out_ += '}'; }
  // Returns the shared string so the caller appends the value right after the colon. The key is
  // not escaped, so it must hold no quotes, backslashes or control characters.
  std::string& Key(std::string_view key) {
    if (!first_) out_ += ", ";
    first_ = false;
    out_ += '"';
    out_ += key;
    out_ += "\": ";
    return out_;
  }
  void Int(std::string_view key, long long value) { Key(key) += std::to_string(value); }
  void Bool(std::string_view key, bool value) { Key(key) += value ? "true" : "false"; }
  void Text(std::string_view key, std::string_view gbk) { Key(key) += JsonString(gbk); }
  // The value goes in verbatim and must already be valid JSON, including its quotes if it is a
  // string.
  void Raw(std::string_view key, std::string_view json) { Key(key) += json; }

 private:
  std::string& out_;
  bool first_ = true;
};

void ControlJson(std::string& out, const Control& control) {
  ObjectWriter c(out);
  c.Text("name", control.Name());
  c.Raw("kind", '"' + std::string(KindName(control.Kind())) + '"');
  // A control directly in the client area gets no parent key.
  if (control.Parent()) c.Text("parent", control.Parent()->Name());
  c.Raw("align", '"' + std::string(AlignName(control.GetAlign())) + '"');
  Rect bounds = control.Bounds();
  c.Int("left", bounds.left);
  c.Int("top", bounds.top);
  c.Int("width", bounds.width);
  c.Int("height", bounds.height);
  if (control.Kind() != ControlKind::kImage) c.Text("color", ColorToText(control.GetColor()));
  if (const auto* text = dynamic_cast<const TextControl*>(&control)) {
    c.Text("caption", text->Caption());
    const Font& font = text->GetFont();
    std::string& f = c.Key("font");
    // Writes into the same string as c. It closes at the end of this if block, so the font object
    // is complete before c adds another key.
    ObjectWriter fw(f);
    fw.Text("family", font.family);
    fw.Int("size", font.size);
    fw.Bool("bold", font.bold);
    fw.Text("color", ColorToText(font.color));
    // What a screen backend really draws: the size above, or smaller where it would not fit.
    if (auto drawn = control.OwnerWindow().App().GetBackend().DrawnTextEm(*text)) {
      fw.Int("drawn_em", *drawn);
    }
  }
  if (const auto* image = dynamic_cast<const Image*>(&control)) {
    c.Text("picture", image->PicturePath());
  }
}

}  // namespace

std::string JsonString(std::string_view gbk) {
  // Conversion comes before escaping because the second byte of a GBK character can be 0x5C, the
  // backslash; in UTF-8 such a byte is always a real backslash.
  std::string utf8 = GbkToUtf8(gbk);
  std::string out = "\"";
  for (char ch : utf8) {
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(ch) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(ch));
          out += escaped;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string WindowJson(const Window& window, int number, std::string_view page_json) {
  std::string out;
  {
    // The inner block ends this writer before the return, so the closing brace is in the string
    // when it is handed back.
    ObjectWriter w(out);
    w.Int("window", number);
    w.Text("title", window.Caption());
    w.Int("left", window.Left());
    w.Int("top", window.Top());
    w.Int("width", window.Width());
    w.Int("height", window.Height());
    w.Raw("border", window.GetBorderStyle() == BorderStyle::kNone ? "\"none\"" : "\"single\"");
    w.Bool("visible", window.Visible());
    if (!window.Timers().empty()) {
      // Only the first timer made is reported.
      const Timer& timer = *window.Timers().front();
      std::string& t = w.Key("timer");
      ObjectWriter tw(t);
      tw.Bool("enabled", timer.Enabled());
      tw.Int("interval", timer.Interval());
    }
    if (!page_json.empty()) w.Raw("page", page_json);
    // Refers to the string w writes to, so no key may be added through w until the bracket is
    // closed.
    std::string& list = w.Key("components");
    list += '[';
    bool first = true;
    for (const auto& control : window.Controls()) {
      if (!first) list += ", ";
      first = false;
      ControlJson(list, *control);
    }
    list += ']';
  }
  return out;
}

std::string_view IconName(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kError:
      return "error";
    case MessageIcon::kWarning:
      return "warning";
    case MessageIcon::kInformation:
      return "information";
    case MessageIcon::kNone:
      break;
  }
  return "none";
}

std::string MessageBoxesJson(const std::vector<MessageBoxRecord>& boxes) {
  std::string out = "[";
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (i) out += ", ";
    // Destroyed at the end of each pass, closing its object before the next comma. An empty list
    // gives [].
    ObjectWriter b(out);
    b.Text("caption", boxes[i].caption);
    b.Text("text", boxes[i].text);
    b.Raw("icon", '"' + std::string(IconName(boxes[i].icon)) + '"');
  }
  out += ']';
  return out;
}

}  // namespace triage::ui
