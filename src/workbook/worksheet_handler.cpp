/*
 * Fills a Worksheet from the tags an XML parse reports. Start tags give the root's data and the
 * offsets where parts of interest begin; end tags complete the spans. When an extension list ends,
 * its bytes are taken from the held text and cut into start tag, content and end tag. If they are
 * no longer held, extLstLost tells the caller to fetch them and call takeExtLst itself.
 */
#include "workbook/worksheet_handler.h"

#include <string>
#include <string_view>
#include <vector>

#include "workbook/cell_reference.h"
#include "workbook/package_names.h"

namespace xs {

void WorksheetHandler::onStart(const XmlTag& tag) {
  lastTagEnd = tag.end;
  switch (tag.depth) {
    case 0:
      sheet_.rootName = std::string_view(tag.name);
      sheet_.spans.rootStartBegin = tag.begin;
      sheet_.spans.rootStartEnd = tag.end;
      sheet_.rootAttributes = tag.attributeList();
      sheet_.spreadsheetPrefix = std::string(splitXmlName(tag.name).prefix);
      break;
    case 1: {
      auto name = tag.localName();
      // Set anew at each child of the root, so that cells are checked only inside sheetData.
      inSheetData_ = name == "sheetData";
      if (inSheetData_ && sheetDataStartEnd == 0) sheetDataStartEnd = tag.end;
      if (name == "extLst") {
        extLstSeen = true;
        extLstStart = tag.begin;
        extLstContentBegin_ = tag.end;
      } else if (name == "sheetPr" || name == "drawing" || name == "hyperlinks" ||
                 name == "picture" || name == "tableParts") {
        sheet_.usesRelationships = true;
      }
      break;
    }
    default:
      break;
  }
}

void WorksheetHandler::onBriefStart(const XmlBriefTag& tag) {
  lastTagEnd = tag.end;
  // Depth 3 is a cell: root 0, sheetData 1, row 2. cellFailure converts to true while no bad
  // reference was found, so the first one is kept.
  if (tag.depth == 3 && tag.hasValue && inSheetData_ && cellFailure && tag.hasLocalName("c")) {
    // Most references have the common form: only the others are parsed and give a Status.
    if (!isPlainGoodCellReference(tag.value)) cellFailure = checkUncommonCellReference(tag.value);
  }
}

void WorksheetHandler::onEnd(const XmlTag& tag) {
  lastTagEnd = tag.end;
  if (tag.depth == 0) {
    sheet_.spans.rootEndBegin = tag.begin;
    // An empty-element tag has an end of no length, begin equal to end.
    sheet_.spans.rootIsEmpty = tag.begin == tag.end;
  } else if (tag.depth == 1 && tag.localName() == "extLst") {
    // The last extLst child is the worksheet's extension list.
    WorksheetSpans& spans = sheet_.spans;
    spans.hasExtLst = true;
    spans.extLstBegin = extLstStart;
    spans.extLstEnd = tag.end;
    // Sizes are relative to the element, which may arrive later as a string of its own. A list at
    // 1000 whose start tag ends at 1008 and end tag begins at 1050 gives 8 and 50.
    extLstStartSize_ = extLstContentBegin_ - extLstStart;
    extLstContentEnd_ = tag.begin - extLstStart;
    extLstEmpty_ = tag.begin == tag.end;
    extLstName_ = std::string(std::string_view(tag.name));
    auto element = held_.get(extLstStart, tag.end);
    extLstLost = !element;
    if (element) takeExtLst(std::string(*element));
  }
}

void WorksheetHandler::takeExtLst(std::string&& element) {
  extLstLost = false;
  // "<extLst/>" becomes "<extLst>" and "</extLst>" with empty content, so that content can be put
  // between them.
  if (extLstEmpty_) {
    std::string_view startTag = std::string_view(element).substr(0, extLstStartSize_);
    startTag.remove_suffix(2);  // "/>"
    sheet_.extLstOpen = std::string(startTag) + ">";
    sheet_.extLstClose = "</" + extLstName_ + ">";
    sheet_.extLstContent = std::string();
    return;
  }
  sheet_.extLstOpen = element.substr(0, extLstStartSize_);
  // The end tag must be copied before resize drops it, and the tail cut before erase shifts the
  // offsets.
  sheet_.extLstClose = element.substr(extLstContentEnd_);
  element.resize(extLstContentEnd_);
  element.erase(0, extLstStartSize_);
  sheet_.extLstContent = std::move(element);
}

void setEmptyWorksheet(Worksheet& sheet) {
  sheet.rootName = "worksheet";
  sheet.spans = WorksheetSpans{};
  sheet.spans.rootIsEmpty = true;
  sheet.rootAttributes = {{"", "xmlns", std::string(kSpreadsheetMainNamespace)}};
}

}  // namespace xs
