#pragma once
// What the pull reader reports for a document, as one text: the tags, the
// texts of leaf elements, and how it ended (with the error). Two readings of
// the same document must give the same text, however the pieces were cut,
// and whether leaf elements are taken whole (peekLeaf) where they can be.
#include <set>
#include <string>
#include <string_view>

#include "formats/XmlPull.h"

namespace tw::test {

inline std::string pullEvents(plist::XmlPull& x, int limit = 1 << 30, bool wholeLeaves = false) {
  static const std::set<std::string_view> leaf = {"key", "string", "integer", "real", "date", "data", "true", "false"};
  std::string out;
  for (int n = 0; n < limit; ++n) {
    std::string_view leafName, leafText;
    if (wholeLeaves && x.peekLeaf(&leafName, &leafText) && leaf.count(leafName)) {
      out += "<" + std::string(leafName) + ">[" + std::string(leafText) + "]";
      x.takeLeaf();
      continue;
    }
    auto t = x.nextTag();
    if (t == plist::XmlPull::Tag::Done) return out + "|done";
    if (t == plist::XmlPull::Tag::Error) return out + "|" + x.error();
    std::string name(x.name());
    if (t == plist::XmlPull::Tag::End) {
      out += "</" + name + ">";
      continue;
    }
    out += "<" + name + (x.selfClosing() ? "/>" : ">");
    std::string_view text;
    if (leaf.count(name)) {
      if (!x.text(&text)) return out + "|" + x.error();
      out += "[" + std::string(text) + "]";
    }
  }
  return out + "|runaway";
}

}  // namespace tw::test
