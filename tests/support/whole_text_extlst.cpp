/*
 * Decodes a whole worksheet part, parses it in one pass and cuts the raw text of an extension list
 * out of it by the offsets the parser reports. A failure of reading or parsing is returned instead
 * of content.
 */
#include "support/whole_text_extlst.h"

#include <cstddef>
#include <string>
#include <utility>

#include "workbook/part_reader.h"
#include "xml/xml.h"

namespace xs {

namespace {

// The content of a worksheet's extension list (the root's last extLst child), if it has one.
class ExtLstLocator : public XmlHandler {
 public:
  explicit ExtLstLocator(std::string_view xml) : xml_(xml) {}
  std::optional<std::string> content;

  void onStart(const XmlTag& tag) override {
    if (tag.depth == 1 && tag.localName() == "extLst") contentBegin_ = tag.end;
  }
  void onEnd(const XmlTag& tag) override {
    if (tag.depth != 1 || tag.localName() != "extLst") return;
    // Equal offsets mean an empty-element tag, which gives an empty string rather than nullopt. A
    // later list overwrites an earlier one.
    content = tag.begin == tag.end ? std::string()
                                   : std::string(xml_.substr(contentBegin_, tag.begin - contentBegin_));
  }

 private:
  std::string_view xml_;
  std::size_t contentBegin_ = 0;
};

}  // namespace

Result<std::optional<std::string>> wholeTextExtLstContent(const Workbook& workbook,
                                                          std::string_view partName) {
  auto xml = readPartText(workbook, partName);
  if (!xml) return std::unexpected(xml.error());
  // The locator only views the text, so xml must outlive the parse; content is a copy of its own.
  ExtLstLocator locator(*xml);
  if (auto parsed = parsePartText(*xml, locator); !parsed) return std::unexpected(parsed.error());
  return std::move(locator.content);
}

}  // namespace xs
